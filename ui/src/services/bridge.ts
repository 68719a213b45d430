// Client of the maker's bridge service and of the bridge chain's Tendermint
// RPC: the Bridge pool's inventory, swap quotes and the route manifest,
// balances of one base denomination on any Cosmos chain (following IBC
// traces), and the memos that bind a payment to its request. Pool, quote and
// manifest reads never reject; balance reads reject only on network failure.
import { SERVICE_ADDRESSES } from '../config/deployment';
import { HOSTS, httpsOrigin } from '../config/hosts';
import { abciReplyBytes } from '../native/chainReads';
import { fetchJson, joinUrl } from '../native/http';
import { asObject, asText, at, readRecord, readUnits, type JsonObject, type RecordOf } from '../native/json';
import { fieldText, stringField1Hex, walkProto, type ProtoField } from '../native/proto';

export const BRIDGE_API_BASE = httpsOrigin(HOSTS.bridge_host);
export const BRIDGE_RPC = `${BRIDGE_API_BASE}/rpc`;
/** Receives swap payments on the bridge chain; each payment's memo binds it to its swap. */
export const BRIDGE_SWAP_ADDRESS = SERVICE_ADDRESSES.bridge_swap_address;
export const BRIDGE_DEPOSIT_ADDRESSES: Readonly<Record<string, string>> = {
  core: SERVICE_ADDRESSES.bridge_deposit_core_address,
  bridge: SERVICE_ADDRESSES.bridge_deposit_bridge_address,
  zidad: '',
  liquid: '',
};
/** Base denominations that name the same asset. */
export const DENOM_ALIASES: Readonly<Record<string, string>> = { inj: 'uinj' };

export interface PoolAsset {
  pool: string;
  /** Upper-case symbol. */
  asset: string;
  chain: string;
  /** Whole tokens, decimal text. */
  displayAmount: string;
  amountBaseUnits: string;
  baseUnit: string;
  status: string;
  /** From the live ledger (true) or the published snapshot (false). */
  fresh: boolean;
}

export interface BridgeQuoteRequest {
  sourceAsset: string;
  targetAsset: string;
  /** Whole source tokens as typed. */
  amount: string;
  recipient: string;
  sourceAddress?: string;
  /** "bridge_stack" when the source asset is held on the bridge chain. */
  sourceCustody?: string;
}

const PAYMENT_INSTRUCTION = {
  send_to_address: 'text',
  bridge_intake_address: 'text',
  memo: 'text',
  amount_to_send_base_units: 'text',
} as const;
const QUOTE = {
  public_status: 'text',
  quote_id: 'text',
  message: 'text',
  reason_code: 'text',
  source_denom: 'text',
  source_amount_base_units: 'text',
  net_output_tokens: 'text',
  bridge_fee_source_tokens: 'text',
  expires_at: 'text',
} as const;
/** The intake's quote: payable only when public_status begins "quote_ready"; a refusal says why in message or reason_code. */
export type BridgeQuote = RecordOf<typeof QUOTE> & { payment_instruction: RecordOf<typeof PAYMENT_INSTRUCTION> };

export interface BridgeRoute {
  route_id: string;
  source_asset: string;
  target_asset: string;
  [key: string]: unknown;
}

export interface BridgeBalance {
  /** As held, possibly "ibc/" and a hash. */
  denom: string;
  amount: string;
  baseDenom: string;
  /** Empty for a native holding. */
  tracePath: string;
}

const nonEmpty = (...values: unknown[]): unknown => values.find((x) => x !== undefined && x !== null && x !== '');
const given = (...values: unknown[]): unknown => values.find((x) => x !== undefined && x !== null);
const rows = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** JSON of a GET; a status outside 200-299 or any failure gives undefined. */
const quietGet = (url: string): Promise<unknown> => fetchJson(url).catch(() => undefined);

/** The live ledger's rows, first row of each asset; empty unless the reply says "live". */
export async function fetchLivePool(base = BRIDGE_API_BASE): Promise<PoolAsset[]> {
  const reply = asObject(await quietGet(`${base}/api/bridge/intake/pool`));
  if (reply?.status !== 'live') return [];
  const out: PoolAsset[] = [];
  for (const item of [...rows(reply.assets), ...rows(reply.source_inventory_assets)]) {
    const row = asObject(item) ?? {};
    const asset = asText(row.asset).toUpperCase();
    if (!asset || out.some((a) => a.asset === asset)) continue;
    out.push({
      pool: `${asset} pool`,
      asset,
      chain: asText(given(row.provider, row.source), 'live'),
      displayAmount: asText(nonEmpty(row.available_source_amount, row.balance_tokens, row.display_amount), '0'),
      amountBaseUnits: asText(row.balance_base_units, '0'),
      baseUnit: asText(row.denom),
      status: asText(given(row.status, row.source)),
      fresh: true,
    });
  }
  return out;
}

/** The published snapshot's rows, none dropped. */
export async function fetchPoolValueSnapshot(base = BRIDGE_API_BASE): Promise<PoolAsset[]> {
  const reply = await quietGet(`${base}/data/bridge-pool-value.json`);
  return rows(at(reply, 'pool_assets')).map((item) => {
    const row = asObject(item) ?? {};
    return {
      pool: asText(row.pool),
      asset: asText(row.asset).toUpperCase(),
      chain: asText(row.chain),
      displayAmount: asText(row.display_amount, '0'),
      amountBaseUnits: asText(row.amount_base_units, '0'),
      baseUnit: asText(row.base_unit),
      status: asText(row.status),
      fresh: false,
    };
  });
}

/** The live rows, then the snapshot rows of assets the live ledger lacks; the snapshot alone when the ledger gives nothing. */
export async function fetchPoolAssets(base = BRIDGE_API_BASE): Promise<PoolAsset[]> {
  const [live, snapshot] = await Promise.all([fetchLivePool(base), fetchPoolValueSnapshot(base)]);
  if (live.length === 0) return snapshot;
  return [...live, ...snapshot.filter((s) => !live.some((l) => l.asset === s.asset))];
}

function readQuote(reply: JsonObject): BridgeQuote {
  return {
    ...readRecord(reply, QUOTE),
    payment_instruction: readRecord(reply.payment_instruction, PAYMENT_INSTRUCTION),
  };
}

/** The intake's quote, refusals included, or null when it cannot be read. */
export async function requestBridgeQuote(
  request: BridgeQuoteRequest,
  base = BRIDGE_API_BASE,
): Promise<BridgeQuote | null> {
  const body: Record<string, string> = {
    source_asset: request.sourceAsset,
    target_asset: request.targetAsset,
    amount: request.amount,
    recipient: request.recipient,
  };
  if (request.sourceAddress) body.source_address = request.sourceAddress;
  if (request.sourceCustody) body.source_custody = request.sourceCustody;
  try {
    const res = await fetch(`${base}/api/bridge/intake/quote`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    const reply = asObject(await res.json());
    if (!reply || (!res.ok && typeof reply.public_status !== 'string')) return null;
    return readQuote(reply);
  } catch {
    return null;
  }
}

export function isQuoteReady(quote: BridgeQuote | null | undefined): boolean {
  return !!quote && quote.public_status.startsWith('quote_ready') && quote.quote_id !== '';
}

/** The intake's routes with a route id and both assets; other members passed through unread. */
export async function fetchBridgeManifest(base = BRIDGE_API_BASE): Promise<BridgeRoute[]> {
  const reply = asObject(await quietGet(`${base}/api/bridge/intake/manifest`));
  if (!reply) return [];
  const list = Array.isArray(reply.supported_routes) ? reply.supported_routes : rows(reply.routes);
  const out: BridgeRoute[] = [];
  for (const item of list) {
    const r = asObject(item);
    if (r && [r.route_id, r.source_asset, r.target_asset].every((x) => typeof x === 'string' && x !== '')) {
      out.push({
        ...r,
        route_id: r.route_id as string,
        source_asset: r.source_asset as string,
        target_asset: r.target_asset as string,
      });
    }
  }
  return out;
}

/** An ABCI query whose request is one string field: the response bytes, or undefined when refused or unreadable; network failures and bodies that are not JSON reject. */
async function abciQuery(rpc: string, path: string, text: string): Promise<Uint8Array | undefined> {
  const res = await fetch(joinUrl(rpc, `abci_query?path=%22${path}%22&data=0x${stringField1Hex(text)}`));
  if (!res.ok) return undefined;
  return abciReplyBytes(await res.json());
}

/** Fields in order up to the first that is neither a varint nor length-delimited. */
function plainFields(bytes: Uint8Array): ProtoField[] {
  const { fields } = walkProto(bytes);
  const end = fields.findIndex((f) => f.wire !== 0 && f.wire !== 2);
  return end < 0 ? fields : fields.slice(0, end);
}

/** The coins of a bank AllBalances response, in order. */
export function decodeAllBalances(bytes: Uint8Array): { denom: string; amount: string }[] {
  const out: { denom: string; amount: string }[] = [];
  for (const f of plainFields(bytes)) {
    if (f.field !== 1 || f.wire !== 2) continue;
    const coin = bytes.subarray(f.start, f.end);
    let denom = '';
    let amount = '';
    for (const c of plainFields(coin)) {
      if (c.wire !== 2) continue;
      if (c.field === 1) denom = fieldText(coin, c);
      else if (c.field === 2) amount = fieldText(coin, c);
    }
    if (denom && amount) out.push({ denom, amount });
  }
  return out;
}

/** {path, baseDenom} of a transfer DenomTrace response, or null; every field must be length-delimited. */
export function decodeDenomTrace(bytes: Uint8Array): { path: string; baseDenom: string } | null {
  const outer = walkProto(bytes);
  if (outer.stopped || outer.fields.some((f) => f.wire !== 2)) return null;
  const traceField = outer.fields.find((f) => f.field === 1);
  if (!traceField) return null;
  const trace = bytes.subarray(traceField.start, traceField.end);
  const inner = walkProto(trace);
  if (inner.stopped || inner.fields.some((f) => f.wire !== 2)) return null;
  const text = (n: number) => {
    const f = inner.fields.find((x) => x.field === n);
    return f ? fieldText(trace, f) : '';
  };
  const baseDenom = text(2);
  return baseDenom ? { path: text(1), baseDenom } : null;
}

/** All balances of an address (the node's first page), or null when the query is refused. */
export async function queryAllBalances(
  address: string,
  rpc = BRIDGE_RPC,
): Promise<{ denom: string; amount: string }[] | null> {
  const bytes = await abciQuery(rpc, '/cosmos.bank.v1beta1.Query/AllBalances', address);
  return bytes ? decodeAllBalances(bytes) : null;
}

/** The trace of an "ibc/" denomination of 64 hex digits, or null (without a request for any other text). */
export async function queryDenomTrace(
  denom: string,
  rpc = BRIDGE_RPC,
): Promise<{ path: string; baseDenom: string } | null> {
  const hash = denom.replace(/^ibc\//i, '').toUpperCase();
  if (!/^[0-9A-F]{64}$/.test(hash)) return null;
  const bytes = await abciQuery(rpc, '/ibc.applications.transfer.v1.Query/DenomTrace', hash);
  return bytes ? decodeDenomTrace(bytes) : null;
}

const aliasOf = (denom: string) =>
  Object.prototype.hasOwnProperty.call(DENOM_ALIASES, denom) ? DENOM_ALIASES[denom] : denom;

/** The address's holdings of a base denomination on the chain of rpc: the denomination itself or an IBC voucher of it, in reply order. */
export async function bridgeBalancesFor(
  address: string,
  baseDenom: string,
  rpc = BRIDGE_RPC,
): Promise<BridgeBalance[]> {
  // A holding whose amount does not read is none the wallet can pay from.
  const coins = ((await queryAllBalances(address, rpc)) ?? []).filter((c) => readUnits(c.amount) !== null);
  const found = await Promise.all(
    coins.map(async ({ denom, amount }): Promise<BridgeBalance | null> => {
      if (denom === baseDenom || aliasOf(denom) === baseDenom) return { denom, amount, baseDenom, tracePath: '' };
      if (!denom.startsWith('ibc/')) return null;
      const trace = await queryDenomTrace(denom, rpc);
      if (!trace || aliasOf(trace.baseDenom) !== baseDenom) return null;
      return { denom, amount, baseDenom, tracePath: trace.path };
    }),
  );
  return found.filter((b): b is BridgeBalance => b !== null);
}

/** The largest holding of the base denomination, or null. */
export async function largestBridgeBalance(
  address: string,
  baseDenom: string,
  rpc = BRIDGE_RPC,
): Promise<{ denom: string; amount: string } | null> {
  const held = await bridgeBalancesFor(address, baseDenom, rpc);
  const sorted = [...held].sort((a, b) => {
    const [x, y] = [BigInt(a.amount), BigInt(b.amount)];
    return x === y ? 0 : x > y ? -1 : 1;
  });
  return sorted.length ? { denom: sorted[0].denom, amount: sorted[0].amount } : null;
}

export interface SwapPaymentMemoFields {
  requestId: string;
  targetAsset: string;
  recipient: string;
  minOutput?: string;
  ethOwner?: string;
}

/** The memo a swap payment carries: compact JSON with its keys in this order. */
export function swapPaymentMemo({
  requestId,
  targetAsset,
  recipient,
  minOutput,
  ethOwner,
}: SwapPaymentMemoFields): string {
  return JSON.stringify({
    type: 'bridge_user_swap_payment',
    request_id: requestId,
    target_asset: targetAsset,
    recipient,
    min_output: minOutput || '0',
    ...(ethOwner ? { eth_owner: ethOwner } : {}),
  });
}

/** The deposit address of a source chain key, or the empty text. */
export const bridgeDepositAddress = (key: string): string =>
  Object.prototype.hasOwnProperty.call(BRIDGE_DEPOSIT_ADDRESSES, key) ? BRIDGE_DEPOSIT_ADDRESSES[key] : '';

export interface LiquidBondMemoFields {
  messageRoot: string;
  icaPort: string;
  ingressChain: string;
}

/** The memo that binds a bond deposit to its signed intent: compact JSON, keys in this order. */
export function liquidBondMemo({ messageRoot, icaPort, ingressChain }: LiquidBondMemoFields): string {
  return JSON.stringify({
    type: 'liquid_native_yield_bond',
    message_root: messageRoot,
    ica_port: icaPort,
    ingress_chain: ingressChain,
  });
}
