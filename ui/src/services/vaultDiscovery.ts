// Which of the user's two Cosmos identities (core or bridge address) owns the
// deployed gold vault of an owner on one host: the panels and the swap dialog
// all ask here, so they act on the same vault.
import { ethAccountInfo } from '../native/commands';
import { fetchProvisioning, type ProvisioningPacket } from './vaults';

export interface Candidate {
  identity: string;
  address: string;
}

export interface Found {
  vault: string;
  identity: string;
  /** Known once a deployed candidate answered. */
  balance?: bigint;
  deployed: boolean;
}

/** Candidates in order, empty addresses and repeats (any letter case) dropped. */
export function vaultCandidates(list: readonly Candidate[]): Candidate[] {
  const out: Candidate[] = [];
  for (const c of list) {
    if (!c.address || out.some((o) => o.address.toLowerCase() === c.address.toLowerCase())) continue;
    out.push(c);
  }
  return out;
}

/** The deployed candidate with the largest balance (the first on a tie), else the first candidate as not deployed. */
export function pickVault(
  cands: readonly Candidate[],
  reads: ReadonlyArray<{ deployed: boolean; balance: bigint } | undefined>,
): Found | undefined {
  let best: Found | undefined;
  cands.forEach((c, i) => {
    const r = reads[i];
    if (r?.deployed && (!best || r.balance > (best.balance ?? 0n)))
      best = { vault: c.address, identity: c.identity, balance: r.balance, deployed: true };
  });
  if (best) return best;
  return cands[0] ? { vault: cands[0].address, identity: cands[0].identity, deployed: false } : undefined;
}

/** Reads each candidate's account on the host (a failed read skips it) and picks the vault. */
export async function discoverVault(list: readonly Candidate[], rpc?: string): Promise<Found | undefined> {
  const cands = vaultCandidates(list);
  const reads = await Promise.all(
    cands.map((c) =>
      ethAccountInfo(c.address, rpc).then(
        (a) => ({ deployed: a.code_present === true, balance: BigInt(a.balance_wei || '0') }),
        () => undefined,
      ),
    ),
  );
  return pickVault(cands, reads);
}

/** The packets of both identities (a failed one is absent), core first. */
export async function packetsOf(
  core: string,
  bridge: string,
  owner: string,
  hostId: string,
): Promise<Array<{ identity: string; packet: ProvisioningPacket }>> {
  const ids = [core, bridge].filter((x, i, a) => x && a.indexOf(x) === i);
  const got = await Promise.all(
    ids.map((id) =>
      fetchProvisioning(id, owner, hostId).then(
        (packet) => ({ identity: id, packet }),
        () => undefined,
      ),
    ),
  );
  return got.filter((x): x is { identity: string; packet: ProvisioningPacket } => x !== undefined);
}

/** The vault a swap pays from: discovered among both identities' packets. */
export async function findSwapVault(
  core: string,
  bridge: string,
  owner: string,
  hostId: string,
  rpc?: string,
): Promise<Found | undefined> {
  const packets = await packetsOf(core, bridge, owner, hostId);
  return discoverVault(
    packets.map((p) => ({ identity: p.identity, address: p.packet.predicted_address })),
    rpc,
  );
}
