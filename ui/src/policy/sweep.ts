// The emergency sweep as the policy page runs it: legs built from the Cosmos
// chains' balances, then the Cosmos, Ethereum and Polygon sweeps, each on its
// own so that one failing (no Cosmos safe address, a node error) never keeps
// the others from moving funds.
import { CHAINS, type ChainRecord } from '../chains/registry';
import { errorText } from '../chains/errors';
import { feeAmount } from '../chains/fees';
import { reencodeAddress } from '../chains/address';
import { fetchAccountInfo } from '../native/http';
import { asObject, readUnits } from '../native/json';
import type { EthSweepResult, SweepLeg, SweepLegResult } from '../native/types';

export const SWEEP_GAS_LIMIT = 200_000;

export interface SkippedChain {
  chain: string;
  prefix: string;
  reason: string;
}

export interface SweepNative {
  emergencySweep(legs: SweepLeg[]): Promise<SweepLegResult[]>;
  emergencySweepEth(rpc: string | null): Promise<EthSweepResult>;
}

/** What one sweep run produced; cosmosError is set when the Cosmos sweep as a whole failed. */
export interface SweepOutcome {
  cosmos: SweepLegResult[];
  cosmosError: string;
  eth: { network: string; result: EthSweepResult }[];
  skipped: SkippedChain[];
}

export interface SweepRow {
  label: string;
  /** Which sweep the row belongs to, beside the label. */
  network: string;
  status: string;
  ok: boolean;
}

async function balanceOf(chain: ChainRecord, address: string): Promise<bigint> {
  const base = chain.rest.replace(/\/+$/, '');
  const res = await fetch(`${base}/cosmos/bank/v1beta1/balances/${address}`);
  if (!res.ok) throw new Error(String(res.status));
  const body = asObject(await res.json()) ?? {};
  const balances = Array.isArray(body.balances) ? body.balances : [];
  const entry = balances.map((b) => asObject(b)).find((b) => b?.denom === chain.denom);
  if (!entry) return 0n;
  // Only a plain count of base units is an amount: a hex or padded figure is
  // no balance the plan can move.
  const units = readUnits(entry.amount ?? '0');
  if (units === null) throw new Error('unreadable balance');
  return BigInt(units);
}

/** One leg per signable Cosmos chain holding more than its fee; chains that could not be read come back as skipped. */
export async function buildSweepLegs(
  account: string,
  chains: readonly ChainRecord[] = CHAINS,
): Promise<{ legs: SweepLeg[]; skipped: SkippedChain[] }> {
  const legs: SweepLeg[] = [];
  const skipped: SkippedChain[] = [];
  for (const chain of chains) {
    if (chain.queryMode !== 'rest-bank' || chain.readOnly || !chain.rest) continue;
    try {
      const address = reencodeAddress(account, chain.prefix);
      const balance = await balanceOf(chain, address);
      if (balance <= 0n) continue;
      const token = chain.feeTokens[0];
      const fee = BigInt(feeAmount(chain, token, SWEEP_GAS_LIMIT));
      const amount = balance - fee;
      if (amount <= 0n) continue;
      const info = await fetchAccountInfo(chain.rest, address);
      legs.push({
        prefix: chain.prefix,
        rest: chain.rest,
        chain_id: info.chainId,
        account_number: info.accountNumber,
        sequence: info.sequence,
        denom: chain.denom,
        amount: amount.toString(),
        fee_denom: token.denom,
        fee_amount: fee.toString(),
        gas_limit: String(SWEEP_GAS_LIMIT),
      });
    } catch (e) {
      skipped.push({ chain: chain.name, prefix: chain.prefix, reason: errorText(e) || 'unreachable' });
    }
  }
  return { legs, skipped };
}

const failedEth = (e: unknown, fallback: string): EthSweepResult => ({
  to: '',
  value_wei: '0',
  hash: null,
  error: errorText(e) || fallback,
});

/**
 * Runs the three sweeps one after the other. Each one's failure is kept as
 * its outcome and the next still runs.
 */
export async function runSweeps(
  account: string,
  polygonRpc: string,
  native: SweepNative,
  buildLegs: (account: string) => Promise<{ legs: SweepLeg[]; skipped: SkippedChain[] }> = buildSweepLegs,
): Promise<SweepOutcome> {
  const out: SweepOutcome = { cosmos: [], cosmosError: '', eth: [], skipped: [] };
  try {
    const { legs, skipped } = await buildLegs(account);
    out.skipped = skipped;
    if (legs.length) out.cosmos = await native.emergencySweep(legs);
  } catch (e) {
    out.cosmosError = errorText(e) || 'sweep failed';
  }
  for (const [network, rpc, fallback] of [
    ['Ethereum', null, 'ETH sweep failed'],
    ['Polygon', polygonRpc, 'Polygon sweep failed'],
  ] as const) {
    let result: EthSweepResult;
    try {
      result = await native.emergencySweepEth(rpc);
    } catch (e) {
      result = failedEth(e, fallback);
    }
    out.eth.push({ network, result });
  }
  return out;
}

const unitOf = (denom: string) => denom.replace(/^u/, '').toUpperCase();

/** The results list: Cosmos legs (or the Cosmos failure), the EVM sweeps, then the chains not read. */
export function sweepRows(o: SweepOutcome): SweepRow[] {
  const rows: SweepRow[] = [];
  if (o.cosmosError) rows.push({ label: 'Cosmos chains', network: 'Cosmos', status: o.cosmosError, ok: false });
  for (const r of o.cosmos) {
    const status = r.ok ? (r.pending ? 'pending' : 'swept') : r.error || 'failed';
    rows.push({ label: `${unitOf(r.denom)} · ${r.prefix}`, network: 'Cosmos', status, ok: r.ok });
  }
  for (const { network, result } of o.eth) {
    const status = result.hash ? `swept ${result.value_wei} wei` : result.error || 'nothing to sweep';
    rows.push({ label: 'ETH / EVM', network, status, ok: !!result.hash });
  }
  for (const s of o.skipped)
    rows.push({ label: `${s.chain} · ${s.prefix}`, network: 'Cosmos', status: `not read — ${s.reason}`, ok: false });
  return rows;
}

/** The warning about chains that were not read, or the empty text. */
export function skippedWarning(count: number): string {
  if (count <= 0) return '';
  const head =
    count === 1
      ? '1 chain could not be read, so nothing was swept from it — funds may still be sitting there.'
      : `${count} chains could not be read, so nothing was swept from them — funds may still be sitting there.`;
  return `${head} Fix the connection and run the sweep again.`;
}

/** True when the run found nothing to move anywhere (and nothing failed as a whole). */
export function nothingSwept(o: SweepOutcome): boolean {
  return !o.cosmosError && !o.cosmos.length && !o.skipped.length && !o.eth.some((e) => e.result.hash);
}

/**
 * What a run never moves, said after every run that moved something: only each
 * chain's own coin of the active account is swept.
 */
export function notSweptNote(o: SweepOutcome, otherAccounts: number): string {
  const moved = o.cosmos.some((r) => r.ok) || o.eth.some((e) => e.result.hash);
  if (!moved) return '';
  const others =
    otherAccounts === 1
      ? ' and the 1 other account of this wallet (switch to it and sweep again)'
      : otherAccounts > 1
        ? ` and the ${otherAccounts} other accounts of this wallet (switch to each and sweep again)`
        : '';
  return `Not swept: tokens other than each chain's own coin (IBC tokens, ERC-20 tokens such as USDC), staked, bonded and vault funds${others}.`;
}
