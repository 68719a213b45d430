// Small readers of chain nodes for the signing screens: fee parameters and
// the yield distributor over Tendermint ABCI queries (protobuf read by hand),
// and the status poll of a mint intake. Each answers undefined instead of
// throwing; the callers read undefined as "unknown".
import { fetchJson, joinUrl } from './http';
import { asObject, asText, at } from './json';
import { base64ToBytes, bech32Decode, bytesToHex, utf8Bytes, utf8Text } from './encoding';
import { fieldText, scanProtoFields } from './proto';

export interface FeeParams {
  enabled: boolean;
  nativeDenom: string;
  /** A decimal fraction such as 0.5. */
  burnShare: string;
}

export interface Coin {
  denom: string;
  amount: string;
}

/** The ABCI query of a path with empty request data; the path goes in as it is, between encoded quotes. */
export function abciQueryUrl(rpc: string, path: string): string {
  return joinUrl(rpc, `abci_query?path=%22${path}%22&data=%22%22`);
}

/** The response bytes of an ABCI reply: result.response with code 0 (absent counts as 0) and a non-empty value; else undefined. */
export function abciReplyBytes(reply: unknown): Uint8Array | undefined {
  const response = asObject(at(reply, 'result', 'response'));
  if (!response) return undefined;
  const code = response.code ?? 0;
  if (Number(code) !== 0) return undefined;
  const value = response.value;
  if (typeof value !== 'string' || value === '') return undefined;
  try {
    return base64ToBytes(value);
  } catch {
    return undefined;
  }
}

async function abciQuery(rpc: string, path: string): Promise<Uint8Array | undefined> {
  return abciReplyBytes(await fetchJson(abciQueryUrl(rpc, path)));
}

/** The state of a mint intake for a recipient ("state", else "status"), or undefined on any failure. */
export async function pollStatusUrl(url: string, recipient: string): Promise<string | undefined> {
  try {
    const u = new URL(url);
    u.searchParams.set('recipient_address', recipient);
    const body = asObject(await fetchJson(u.toString()));
    const state = body?.state ?? body?.status;
    return state === undefined || state === null ? undefined : asText(state);
  } catch {
    return undefined;
  }
}

/** The chain's fee parameters from its ABCI path, or undefined. */
export async function fetchFeeParams(rpc: string, path: string): Promise<FeeParams | undefined> {
  try {
    const bytes = await abciQuery(rpc, path);
    if (!bytes) return undefined;
    const params = scanProtoFields(bytes).get(1);
    if (!params || params.wire !== 2) return undefined;
    const inner = bytes.subarray(params.start, params.end);
    const fields = scanProtoFields(inner);
    const text = (n: number) => {
      const f = fields.get(n);
      return f && f.wire === 2 ? fieldText(inner, f) : '';
    };
    const nativeDenom = text(2);
    if (!nativeDenom) return undefined;
    const enabled = fields.get(1);
    return { enabled: enabled?.wire === 0 && enabled.val === 1, nativeDenom, burnShare: text(3) };
  } catch {
    return undefined;
  }
}

/** Coins of a Cosmos coin-list text ("15uatom,7ibc/…"); unreadable parts and zero amounts dropped. */
export function parseCoinsText(text: string): Coin[] {
  const out: Coin[] = [];
  for (const part of text.split(',')) {
    const m = /^(\d+)(\D.*)$/.exec(part.trim());
    if (m && /[1-9]/.test(m[1])) out.push({ denom: m[2], amount: m[1] });
  }
  return out;
}

/** The yield distributor's coin list: a list, an empty list when it names none, or undefined. */
export async function fetchDistributorState(rpc: string): Promise<Coin[] | undefined> {
  try {
    const bytes = await abciQuery(rpc, '/morv.distributor.v1.Query/State');
    if (!bytes) return undefined;
    const coins = scanProtoFields(bytes).get(6);
    if (!coins || coins.wire !== 2) return [];
    return parseCoinsText(fieldText(bytes, coins));
  } catch {
    return undefined;
  }
}

const DEC18 = 10n ** 18n;

/** A decimal text as a fixed-point integer with 18 decimals; throws "bad dec". */
export function parseDec18(text: string): bigint {
  const m = /^(\d+)(?:\.(\d+))?$/.exec(text.trim());
  if (!m) throw new Error('bad dec');
  return BigInt(m[1]) * DEC18 + BigInt((m[2] ?? '').padEnd(18, '0').slice(0, 18));
}

/** The UTF-8 text stored under a key of a module store, or undefined when absent or refused; network failures throw. */
export async function abciStoreValue(rpc: string, store: string, keyHex: string): Promise<string | undefined> {
  const res = await fetch(joinUrl(rpc, `abci_query?path=%22/store/${store}/key%22&data=0x${keyHex}`));
  if (!res.ok) return undefined;
  const bytes = abciReplyBytes(await res.json());
  return bytes ? utf8Text(bytes) : undefined;
}

const decOfIndex = (text: string) => parseDec18(asText(asObject(JSON.parse(text))?.value));

/**
 * The yield an address can claim for a stake: the kept coins (an empty list
 * when nothing is claimable), or undefined when no index could be read.
 */
export async function distributorClaimable(
  rpc: string,
  address: string,
  denoms: readonly string[],
  stake: string,
): Promise<Coin[] | undefined> {
  try {
    const stakeText = stake.trim() || '0';
    if (!/^-?\d+$/.test(stakeText)) return undefined;
    const staked = BigInt(stakeText);
    if (staked <= 0n) return [];
    const addressHex = bytesToHex(bech32Decode(address.trim()).data);
    const out: Coin[] = [];
    let found = false;
    for (const denom of denoms) {
      const denomHex = bytesToHex(utf8Bytes(denom));
      const global = await abciStoreValue(rpc, 'distributor', `07${denomHex}`);
      if (global === undefined) continue;
      found = true;
      const user = await abciStoreValue(rpc, 'distributor', `08${addressHex}00${denomHex}`);
      let diff: bigint;
      try {
        diff = decOfIndex(global) - (user === undefined ? 0n : decOfIndex(user));
      } catch {
        continue;
      }
      const claimable = ((diff > 0n ? diff : 0n) * staked) / DEC18;
      if (claimable > 0n) out.push({ denom, amount: claimable.toString() });
    }
    return found || denoms.length === 0 ? out : undefined;
  } catch {
    return undefined;
  }
}
