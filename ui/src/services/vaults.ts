// Client of the maker's host-vault service: plain request functions over
// JSON-over-HTTPS from the web view (the page's hooks read through them), the fixed host-chain records,
// the gold-floor table, the constants vault calls are built from, and the
// label tables of vault grades and deliveries.
import { SERVICE_ADDRESSES } from '../config/deployment';
import { HOSTS, httpsOrigin } from '../config/hosts';
import { httpStatusText, pathSegment } from '../native/http';
import { asObject, at, readList, readRecord, type RecordOf } from '../native/json';
import { formatUnits } from '../chains/format';

export const NATIVE_VAULT_BASE = `${httpsOrigin(HOSTS.bridge_host)}/native-vault`;

export interface HostRecord {
  /** The service's host identifier; empty for Ethereum mainnet. */
  hostID: string;
  label: string;
  /** Decimal text. */
  chainId: string;
  /** HTTPS JSON-RPC URL; empty means the native side's default Ethereum endpoints. */
  rpc: string;
  /** Prefix of a transaction page; the hash is appended. */
  explorerTx: string;
  /** Prefix of an address page; the address is appended. */
  explorerAddr: string;
  gasAsset: string;
}

const explorer = (host: string) => ({ explorerTx: `https://${host}/tx/`, explorerAddr: `https://${host}/address/` });

export const ETHEREUM_HOST: HostRecord = {
  hostID: '',
  label: 'Ethereum',
  chainId: '1',
  rpc: '',
  ...explorer(HOSTS.eth_explorer_host),
  gasAsset: 'ETH',
};
export const POLYGON_HOST: HostRecord = {
  hostID: 'polygon-pos-mainnet',
  label: 'Polygon PoS',
  chainId: '137',
  rpc: httpsOrigin(HOSTS.polygon_rpc_host),
  ...explorer(HOSTS.polygon_explorer_host),
  gasAsset: 'POL',
};

export interface GoldHostAsset {
  denom: string;
  symbol: string;
  host: HostRecord;
  provisionPoolPath: string;
  flipPath: string;
  /** The pooled claim needed before a flip to gold, in the host asset's smallest unit. */
  goldFloorWei: string;
}

export const GOLD_HOST_ASSETS: Readonly<Record<string, GoldHostAsset>> = {
  ueth: {
    denom: 'ueth',
    symbol: 'ETH',
    host: ETHEREUM_HOST,
    provisionPoolPath: '/eth-user-provision-via-pool',
    flipPath: '/eth-user-flip-fund',
    goldFloorWei: '10000000000000000',
  },
  upol: {
    denom: 'upol',
    symbol: 'POL',
    host: POLYGON_HOST,
    provisionPoolPath: '/pol-user-provision-via-pool',
    flipPath: '/pol-user-flip-fund',
    goldFloorWei: '10000000000000000000',
  },
};

/** Selector (hex, no "0x") of a user vault's userWithdraw call. */
export const USER_WITHDRAW_SELECTOR = 'f4c6d9e0';
/** The Bridge pool on Ethereum and Polygon; a vault pays it by a userWithdraw to this address. */
export const BRIDGE_POOL_EVM_ADDRESS = SERVICE_ADDRESSES.bridge_pool_evm_address;

// Reply records: the members the interface reads, nothing else. Integer
// amounts are read by `readUnits` ('units'): null when they do not read.

/** Why a preview of the service is not offered: one of its amounts does not read. */
export const PREVIEW_UNREADABLE =
  "The host-vault service's preview has an amount that does not read, so nothing was done. Try again in a moment.";

export const CONTROL_SURFACE_ENTRY = {
  Kind: 'text',
  EntryID: 'text',
  HostID: 'text',
  HostChainID: 'text',
  UserVaultID: 'text',
  UserVaultAddress: 'text',
  AssetDenom: 'text',
  CosmosAddress: 'text',
  SettledDenom: 'text',
  SettledAmount: 'units?',
  SettledReceiptRef: 'text',
  SettledSourceRouteID: 'text',
} as const;
/** "cosmos_native_settled" marks a settled silver claim pooled on the Cosmos side; any other Kind a recorded host vault. */
export type ControlSurfaceEntry = RecordOf<typeof CONTROL_SURFACE_ENTRY>;

export interface ControlSurface {
  CosmosAddress: string;
  Entries: ControlSurfaceEntry[];
  VaultCount: number;
}

const WALLET_VIEW = {
  native_asset: 'text',
  asset_denom: 'text',
  host_chain_id: 'text',
  asset_grade: 'text',
  silver_denom: 'text',
  host_vault_address: 'text',
  cosmos_address: 'text',
  status: 'text',
  finalized_height: 'number',
  confirming_blocks_left: 'number',
  no_bridge_sell_redeem_wrap: 'bool',
  query_reads_admitted_cache_only: 'bool',
  zidad_metadata_required: 'bool',
} as const;
const BTC_UTXOS = {
  spendable_sats: 'units?',
  spendable_outpoints: 'number',
  pending_sats: 'units?',
  pending_outpoints: 'number',
  dust_sats: 'units?',
  dust_outpoints: 'number',
} as const;
const READER_WORDING = { custody_line: 'text', metadata_line: 'text' } as const;
export type WalletView = RecordOf<typeof WALLET_VIEW> & {
  btc_utxos?: RecordOf<typeof BTC_UTXOS>;
  reader_wording?: RecordOf<typeof READER_WORDING>;
};

const PROVISIONING = {
  predicted_address: 'text',
  account_user_owner: 'text',
  cosmos_holder_address: 'text',
  intake_contract: 'text',
  function_selector: 'text',
  calldata: 'text',
  user_controls_withdrawal: 'bool',
  protocol_cannot_seize: 'bool',
  permissionless: 'bool',
  pool_gas_sponsorship_optional: 'bool',
  additional_assigned_vaults: 'texts?',
} as const;
export type ProvisioningPacket = RecordOf<typeof PROVISIONING>;

const ZEPH_GOLD_VAULT_STATUS = {
  cosmos: 'text',
  has_vault: 'bool',
  vault_subaddress: 'text',
  balance_atomic: 'units?',
  unlocked_atomic: 'units?',
  locked_atomic: 'units?',
  blocks_to_unlock: 'number',
  pending: 'bool',
  settled: 'bool',
  block_time_seconds: 'number',
  est_seconds_to_unlock: 'number',
} as const;
/** Atomic units: 10^12 per ZEPH. */
export type ZephGoldVaultStatus = RecordOf<typeof ZEPH_GOLD_VAULT_STATUS>;

const SWAP_PAIR = {
  source_asset: 'text',
  target_asset: 'text',
  available: 'bool',
  source_family: 'text',
  output_delivery: 'text',
} as const;
const SWAP_DETAIL = { delivery: 'text', deliverable: 'bool' } as const;
export interface SwapCapability {
  pairs: RecordOf<typeof SWAP_PAIR>[];
  /** By target symbol. */
  detail: Record<string, RecordOf<typeof SWAP_DETAIL>>;
}

const ETH_BOND = {
  venue: 'text',
  current_value_wei: 'units?',
  accrued_wei: 'signed?',
  principal_wei: 'units?',
  stake_tx: 'text',
  deposit_tx: 'text',
} as const;
export type EthBond = RecordOf<typeof ETH_BOND>;
export interface EthDelegations {
  bonds: EthBond[];
  /** False: the accrued values are not live. */
  value_live: boolean;
}

const VAULT_SWAP_REPLY = {
  status: 'text',
  target_denom: 'text',
  output_base: 'units?',
  delivery_form: 'text',
} as const;
export type VaultSwapReply = RecordOf<typeof VAULT_SWAP_REPLY>;
const POOL_PROVISIONING_REPLY = { status: 'text', est_gas_fee_wei: 'units?', tx_hash: 'text' } as const;
export type PoolProvisioningReply = RecordOf<typeof POOL_PROVISIONING_REPLY>;
const SILVER_FLIP_REPLY = {
  amount_wei: 'units?',
  gas_reserve_wei: 'units?',
  provisioning_gas_debit_wei: 'units?',
  vault: 'text',
  affordable: 'bool',
  tx_hash: 'text',
} as const;
export type SilverToGoldFlipReply = RecordOf<typeof SILVER_FLIP_REPLY>;
const ZEPH_FLIP_REPLY = {
  amount_atomic: 'units?',
  fee_atomic: 'units?',
  vault_subaddress: 'text',
  affordable: 'bool',
  host_txid: 'text',
} as const;
export type ZephGoldVaultFlipReply = RecordOf<typeof ZEPH_FLIP_REPLY>;
const ZEPH_SWAP_REPLY = {
  status: 'text',
  detail: 'text',
  blocks_to_unlock: 'number',
  est_seconds_to_unlock: 'number',
  target_asset: 'text',
  target_denom: 'text',
  output_base: 'units?',
  net_atomic: 'units?',
  swap_amount_atomic: 'units?',
  whole_vault: 'bool',
  sweep_txid: 'text',
} as const;
/** status begins "refused" or "disabled" when nothing was done. */
export type ZephVaultSwapReply = RecordOf<typeof ZEPH_SWAP_REPLY>;
const DELEGATE_REPLY = { lst_token: 'text', stake_tx: 'text' } as const;
export type DelegateReply = RecordOf<typeof DELEGATE_REPLY>;
const USDC_QUOTE = { usdc_amount: 'text' } as const;
export type EthUsdcQuote = RecordOf<typeof USDC_QUOTE>;
const USDC_DELIVERY = { usdc_amount: 'text', deliver_tx: 'text' } as const;
export type EthUsdcDelivery = RecordOf<typeof USDC_DELIVERY>;
const USDC_BALANCE = { balance: 'text', balance_base_units: 'units?' } as const;
/** balance in whole USDC (display text), balance_base_units with 6 decimals. */
export type EthUsdcBalance = RecordOf<typeof USDC_BALANCE>;

function readWalletView(value: unknown): WalletView | undefined {
  const obj = asObject(value);
  if (!obj) return undefined;
  const view: WalletView = readRecord(obj, WALLET_VIEW);
  if (asObject(obj.btc_utxos)) view.btc_utxos = readRecord(obj.btc_utxos, BTC_UTXOS);
  if (asObject(obj.reader_wording)) view.reader_wording = readRecord(obj.reader_wording, READER_WORDING);
  return view;
}

function readSwapCapability(value: unknown): SwapCapability {
  const detail: SwapCapability['detail'] = {};
  for (const [symbol, d] of Object.entries(asObject(at(value, 'detail')) ?? {}))
    detail[symbol] = readRecord(d, SWAP_DETAIL);
  return { pairs: readList(at(value, 'pairs'), SWAP_PAIR), detail };
}

// Requests.

const route = (...segments: string[]) => `${NATIVE_VAULT_BASE}/${segments.map(pathSegment).join('/')}`;

/** GET: a 2xx or 404 body as parsed JSON (a 404 is read like any other); any other status throws "code text". */
export async function fetchVaultJson(url: string): Promise<unknown> {
  const res = await fetch(url);
  if (res.ok || res.status === 404) return res.json();
  throw new Error(httpStatusText(res.status, res.statusText, ''));
}

/** A failed reply's own message, or the route's fallback text; the error carries the reply's HTTP status. */
async function failure(res: Response, fallback: string): Promise<Error> {
  let message = '';
  try {
    const m = asObject(await res.json())?.message;
    if (typeof m === 'string') message = m;
  } catch {
    /* a body that is not JSON has no message */
  }
  return Object.assign(new Error(message || fallback.replace('{status}', String(res.status))), { status: res.status });
}

async function postVaultJson(path: string, body: object, fallback: string): Promise<unknown> {
  const res = await fetch(`${NATIVE_VAULT_BASE}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw await failure(res, fallback);
  return res.json();
}

/** POST to a route whose failure text is "request failed ({status})". */
export const postVaultService = (path: string, body: object) => postVaultJson(path, body, 'request failed ({status})');

/** The trimmed text is "0x" and 40 hexadecimal digits. */
export const isEthAddress = (text: string): boolean => /^0x[0-9a-fA-F]{40}$/.test(text.trim());

function holderAndOwner(cosmos: string, owner: string): [string, string] {
  const [c, o] = [cosmos.trim(), owner.trim()];
  if (!c) throw new Error('cosmos holder required');
  if (!isEthAddress(o)) throw new Error('eth owner required');
  return [c, o];
}

const provisioningRoute = (cosmos: string, owner: string, hostId: string) =>
  hostId ? route('eth-user-provision', cosmos, owner, hostId) : route('eth-user-provision', cosmos, owner);

/** The provisioning packet of an owner's vault (not validated here); throws "no provisioning packet for this vault" without one. */
export async function fetchProvisioning(cosmos: string, owner: string, hostId: string): Promise<ProvisioningPacket> {
  const packet = asObject(
    at(await fetchVaultJson(provisioningRoute(cosmos.trim(), owner.trim(), hostId.trim())), 'provisioning'),
  );
  if (!packet) throw new Error('no provisioning packet for this vault');
  return readRecord(packet, PROVISIONING);
}

export async function fetchZephGoldVaultStatus(cosmos: string): Promise<ZephGoldVaultStatus> {
  const c = cosmos.trim();
  if (!c) throw new Error('cosmos holder required');
  const res = await fetch(route('zeph-user-gold-vault-status', c));
  if (!res.ok) throw new Error(`ZEPH gold-vault status unavailable (${res.status})`);
  return readRecord(await res.json(), ZEPH_GOLD_VAULT_STATUS);
}

export async function fetchEthDelegations(owner: string): Promise<EthDelegations> {
  const res = await fetch(route('eth-delegations', owner.trim()));
  if (!res.ok) throw await failure(res, 'delegations read failed ({status})');
  const body = await res.json();
  return { bonds: readList(at(body, 'bonds'), ETH_BOND), value_live: at(body, 'value_live') === true };
}

export async function fetchEthUsdcBalance(owner: string): Promise<EthUsdcBalance> {
  const res = await fetch(route('eth-usdc-balance', owner.trim()));
  if (!res.ok) throw new Error(`usdc balance read failed (${res.status})`);
  return readRecord(await res.json(), USDC_BALANCE);
}

/** Pool-funded creation of the owner's gold vault; broadcast false asks for a preview. */
export async function requestPoolProvisioning(
  path: string,
  cosmos: string,
  owner: string,
  broadcast = false,
): Promise<PoolProvisioningReply> {
  const [c, o] = holderAndOwner(cosmos, owner);
  const reply = await postVaultJson(
    path,
    { cosmos: c, eth_owner: o, broadcast },
    'pool-funded provisioning unavailable ({status})',
  );
  return readRecord(reply, POOL_PROVISIONING_REPLY);
}

export async function requestSilverToGoldFlip(
  path: string,
  cosmos: string,
  owner: string,
  amountWei: string,
  broadcast = false,
): Promise<SilverToGoldFlipReply> {
  const [c, o] = holderAndOwner(cosmos, owner);
  const reply = await postVaultJson(
    path,
    { cosmos: c, eth_owner: o, amount_wei: amountWei, broadcast },
    'silver-to-gold flip unavailable ({status})',
  );
  return readRecord(reply, SILVER_FLIP_REPLY);
}

export async function requestZephGoldVaultFlip(
  cosmos: string,
  amountAtomic = '',
  broadcast = false,
): Promise<ZephGoldVaultFlipReply> {
  const c = cosmos.trim();
  if (!c) throw new Error('cosmos holder required');
  const reply = await postVaultJson(
    '/zeph-user-gold-vault-flip',
    { cosmos: c, amount_atomic: amountAtomic, broadcast },
    'ZEPH gold-vault flip unavailable ({status})',
  );
  return readRecord(reply, ZEPH_FLIP_REPLY);
}

export async function zephVaultSwapToCosmos(
  cosmos: string,
  targetAsset: string,
  amountAtomic = '',
  broadcast = false,
): Promise<ZephVaultSwapReply> {
  const body = {
    cosmos: cosmos.trim(),
    target_asset: targetAsset.trim(),
    amount_atomic: amountAtomic.trim(),
    broadcast,
  };
  return readRecord(await postVaultService('/zeph-vault-swap-to-cosmos', body), ZEPH_SWAP_REPLY);
}

export async function ethDelegateOneStep(
  cosmos: string,
  owner: string,
  venue: string,
  amountEth: string,
  depositTx: string,
): Promise<DelegateReply> {
  const body = { cosmos: cosmos.trim(), eth_owner: owner.trim(), venue, amount_eth: amountEth, deposit_tx: depositTx };
  return readRecord(
    await postVaultJson('/eth-delegate-onestep', body, 'delegate staking failed ({status})'),
    DELEGATE_REPLY,
  );
}

export async function polDelegateOneStep(
  cosmos: string,
  owner: string,
  venue: string,
  amountPol: string,
  depositTx: string,
): Promise<DelegateReply> {
  const body = { cosmos, eth_owner: owner, venue, amount_pol: amountPol, deposit_tx: depositTx };
  return readRecord(
    await postVaultJson('/pol-delegate-onestep', body, 'POL delegate staking failed ({status})'),
    DELEGATE_REPLY,
  );
}

export async function fetchSwapCapability(assets: readonly string[], recipient: string): Promise<SwapCapability> {
  return readSwapCapability(await postVaultService('/swap-capability', { assets, recipient: recipient.trim() }));
}

export async function quoteEthUsdc(amountWei: string): Promise<EthUsdcQuote> {
  return readRecord(await postVaultService('/eth-usdc-quote-eth', { amount_wei: amountWei }), USDC_QUOTE);
}

export async function deliverEthUsdc(owner: string, payTx: string): Promise<EthUsdcDelivery> {
  return readRecord(
    await postVaultService('/eth-usdc-deliver', { eth_owner: owner.trim(), pay_tx: payTx, dry_run: false }),
    USDC_DELIVERY,
  );
}

async function vaultSwap(path: string, body: object): Promise<VaultSwapReply> {
  return readRecord(await postVaultService(path, body), VAULT_SWAP_REPLY);
}

const toCosmosBody = (owner: string, recipient: string, targetAsset: string, payTx: string, broadcast: boolean) => ({
  eth_owner: owner.trim(),
  recipient: recipient.trim(),
  target_asset: targetAsset.trim(),
  pay_tx: payTx.trim(),
  broadcast,
});
const betweenHostsBody = (owner: string, recipient: string, payTx: string, broadcast: boolean) => ({
  eth_owner: owner.trim(),
  recipient: recipient.trim(),
  pay_tx: payTx.trim(),
  broadcast,
});

export const ethVaultSwapToCosmos = (
  owner: string,
  recipient: string,
  targetAsset: string,
  payTx: string,
  broadcast: boolean,
) => vaultSwap('/eth-vault-swap-to-cosmos', toCosmosBody(owner, recipient, targetAsset, payTx, broadcast));
export const polVaultSwapToCosmos = (
  owner: string,
  recipient: string,
  targetAsset: string,
  payTx: string,
  broadcast: boolean,
) => vaultSwap('/pol-vault-swap-to-cosmos', toCosmosBody(owner, recipient, targetAsset, payTx, broadcast));
export const polVaultSwapToEth = (owner: string, recipient: string, payTx: string, broadcast: boolean) =>
  vaultSwap('/pol-vault-swap-to-eth', betweenHostsBody(owner, recipient, payTx, broadcast));
export const ethVaultSwapToPol = (owner: string, recipient: string, payTx: string, broadcast: boolean) =>
  vaultSwap('/eth-vault-swap-to-pol', betweenHostsBody(owner, recipient, payTx, broadcast));

// Reads behind the page's hooks: each answers the state to show, the result or why there is none.

export interface LoadState<T> {
  loading: boolean;
  data?: T;
  error?: string;
  /** Inspections only. */
  notFound?: boolean;
}

/** The demo vault's detail view. */
export async function readDemoVaultView(): Promise<LoadState<WalletView>> {
  const view = readWalletView(at(await fetchVaultJson(route('demo')), 'report', 'wallet_view'));
  return view ? { loading: false, data: view } : { loading: false, error: 'no demo view' };
}

/** What the service keeps for a Cosmos identity (trimmed); a reply without a control surface is an empty one. */
export async function readControlSurface(c: string): Promise<LoadState<ControlSurface>> {
  const surface = asObject(at(await fetchVaultJson(route('control-surface', c)), 'control_surface'));
  const data: ControlSurface = surface
    ? {
        CosmosAddress: typeof surface.CosmosAddress === 'string' ? surface.CosmosAddress : c,
        Entries: readList(surface.Entries, CONTROL_SURFACE_ENTRY),
        VaultCount: typeof surface.VaultCount === 'number' ? surface.VaultCount : 0,
      }
    : { CosmosAddress: c, Entries: [], VaultCount: 0 };
  return { loading: false, data };
}

/** One recorded vault's detail view (holder, host and user vault id, trimmed), or notFound. */
export async function readVaultInspection(args: string[]): Promise<LoadState<WalletView>> {
  const view = readWalletView(
    at(await fetchVaultJson(route('wallet', ...args)), 'record', 'inspection', 'wallet_view'),
  );
  return view ? { loading: false, data: view } : { loading: false, notFound: true };
}

/** The provisioning packet of an owner's EVM vault (holder and owner trimmed). */
export async function readEthProvisioning(
  c: string,
  o: string,
  hostId: string,
): Promise<LoadState<ProvisioningPacket>> {
  const packet = asObject(at(await fetchVaultJson(provisioningRoute(c, o, hostId)), 'provisioning'));
  return packet
    ? { loading: false, data: readRecord(packet, PROVISIONING) }
    : { loading: false, error: 'no provisioning packet' };
}

// Helpers.

/** The reply says the output was delivered. */
export const isDelivered = (reply: { status?: unknown } | null | undefined): boolean => reply?.status === 'delivered';

const DELIVERY_FAILURES: Readonly<Record<string, string>> = {
  refused_insufficient_inventory: 'the Bridge does not hold enough of that asset to deliver right now',
  refused_target_not_held_in_inventory: 'the Bridge does not hold enough of that asset to deliver right now',
  refused_zero_output: 'the amount was too small to deliver once the route fee was taken',
  refused_zero_net_source: 'the amount was too small to deliver once the route fee was taken',
  deferred_below_min_output: 'the amount was below the minimum for this route',
  vask_build_failed: 'the Bridge could not build the credit',
  quoted: 'the Bridge planned the credit but did not execute it',
  dry_run_planned: 'the Bridge planned the credit but did not execute it',
};

/** Why a vault swap did not deliver, in words. */
export function deliveryFailureText(status: string | null | undefined): string {
  if (!status) return 'the Bridge did not confirm delivery';
  if (Object.prototype.hasOwnProperty.call(DELIVERY_FAILURES, status)) return DELIVERY_FAILURES[status];
  return `the Bridge answered "${status.replace(/_/g, ' ')}"`;
}

const GRADE_LABELS: Readonly<Record<string, string>> = {
  gold_backed: 'Gold · backed',
  pending_host_finality: 'Pending finality',
  externalized_native_control: 'Externalized',
  quarantined: 'Quarantined',
  closed: 'Closed',
};

export function vaultGradeLabel(grade: string | null | undefined): string {
  if (!grade) return 'unknown';
  return Object.prototype.hasOwnProperty.call(GRADE_LABELS, grade) ? GRADE_LABELS[grade] : grade;
}

/** The symbol of a vault's asset: after "native_", else the denomination without one leading "u". */
export function vaultAssetSymbol(view: Pick<WalletView, 'native_asset' | 'asset_denom'>): string {
  const native = view.native_asset ?? '';
  if (native.toLowerCase().startsWith('native_')) return native.slice('native_'.length).toUpperCase();
  return (view.asset_denom.replace(/^u/, '') || native || '?').toUpperCase();
}

/** Satoshis (decimal digits) as whole BTC, every significant digit and no trailing zeros (150000 is 0.0015), grouped like every other amount. */
export function formatSats(sats: string): string {
  return formatUnits(sats, 8);
}
