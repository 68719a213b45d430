// One thin wrapper per native command the interface sends. Each is `invoke`
// with the argument object shown; results pass through unchanged and errors
// reach the caller as the command's error text.
import { invoke } from './ipc';
import type {
  AccountView,
  BroadcastResult,
  EthAccountInfo,
  EthSendResult,
  EthSweepResult,
  HeldBlob,
  LiquidIntentReceipt,
  OnboardMaterial,
  SafeAddressView,
  SimulateResult,
  StorageProofRequest,
  SweepLegResult,
  UpdateNotice,
} from './types';

export const vaultStatus = () => invoke<boolean>('vault_status');
export const vaultUnlocked = () => invoke<boolean>('vault_unlocked');
export const vaultImport = (mnemonic: string, password: string) =>
  invoke<void>('vault_import', { mnemonic, password });
export const vaultImportKey = (privateKey: string, password: string) =>
  invoke<void>('vault_import_key', { privateKey, password });
export const vaultUnlock = (password: string) => invoke<void>('vault_unlock', { password });
export const vaultLock = () => invoke<void>('vault_lock');
export const vaultDelete = () => invoke<void>('vault_delete');
export const vaultGenerate = (words: 12 | 24 | number) => invoke<string>('vault_generate', { words });
export const vaultKeepAlive = () => invoke<number>('vault_keep_alive');
export const accountAddress = (prefix: string) => invoke<string>('account_address', { prefix });
export const viewAddress = (prefix: string) => invoke<string>('view_address', { prefix });
export const deviceCanSign = () => invoke<boolean>('device_can_sign');
export const accountsList = () => invoke<AccountView[]>('accounts_list');
export const accountAdd = (label: string) => invoke<AccountView>('account_add', { label });
export const accountSelect = (index: number) => invoke<void>('account_select', { index });
export const accountRetire = (index: number, hidden: boolean) =>
  invoke<void>('account_retire', { index, hidden });
export const basisLoad = (key: string) => invoke<string>('basis_load', { key });
export const basisSave = (key: string, json: string) => invoke<void>('basis_save', { key, json });
export const getSafeAddress = () => invoke<SafeAddressView>('get_safe_address');
/** The caller turns an empty field into null; the values go out unchanged. */
export const setSafeAddress = (cosmos: string | null, eth: string | null, password: string) =>
  invoke<void>('set_safe_address', { req: { cosmos, eth, password } });
export const emergencySweep = (legs: unknown[]) => invoke<SweepLegResult[]>('emergency_sweep', { legs });
/** No endpoint means the default Ethereum endpoints: rpc goes out as null. */
export const emergencySweepEth = (rpc?: string | null) =>
  invoke<EthSweepResult>('emergency_sweep_eth', { rpc: rpc ?? null });
export const signAndBroadcast = (req: unknown) => invoke<BroadcastResult>('sign_and_broadcast', { req });
export const liquidSubmitBondIntent = (intent: unknown) =>
  invoke<LiquidIntentReceipt>('liquid_submit_bond_intent', { req: { intent } });
export const liquidSubmitLpIntent = (intent: unknown) =>
  invoke<LiquidIntentReceipt>('liquid_submit_lp_intent', { req: { intent } });
export const simulateTx = (req: unknown) => invoke<SimulateResult>('simulate', { req });
export const ethAddress = () => invoke<string>('eth_address');
export const appVersion = () => invoke<string>('app_version');
export const updateNotice = () => invoke<UpdateNotice>('update_notice');
/** Without an endpoint the key is left out (the default Ethereum endpoints). */
export const ethAccountInfo = (address: string, rpc?: string) =>
  invoke<EthAccountInfo>('eth_account_info', rpc === undefined ? { address } : { address, rpc });
export const ethEstimateGas = (req: unknown) => invoke<string>('eth_estimate_gas', { req });
export const minerStart = (req: unknown) => invoke<void>('miner_start', { req });
export const minerStop = () => invoke<void>('miner_stop');
export const minerRunning = () => invoke<boolean>('miner_running');
export const providerDir = () => invoke<string>('provider_dir');
export const providerList = (dir: string) => invoke<HeldBlob[]>('provider_list', { req: { blob_dir: dir } });
export const providerIntakeStore = (dir: string, cid: string, dataB64: string) =>
  invoke<number>('provider_intake_store', { req: { blob_dir: dir, cid, data_b64: dataB64 } });
export const providerProve = (dir: string, challenge: object) =>
  invoke<StorageProofRequest>('provider_prove', { req: { blob_dir: dir, challenge } });
export const providerOnboardMaterial = (ts: number) => invoke<OnboardMaterial>('provider_onboard_material', { ts });
/** A credential of the system's credential store, or null when none is kept. */
export const credentialGet = (key: string) => invoke<string | null>('credential_get', { key });
/** Keeps the credential there; the empty text removes it. */
export const credentialSet = (key: string, value: string) => invoke<void>('credential_set', { key, value });

// One send queue per signing account and chain: two panels of one owner never
// have their transactions signed at once, and a transaction read with a nonce
// the queue has already used goes out with the next one instead, so neither
// replaces the other in the node's pool.
const sendQueues = new Map<string, Promise<unknown>>();
const lastNonces = new Map<string, bigint>();

function nonceOf(req: unknown): bigint | undefined {
  const n = (req as { nonce?: unknown } | null)?.nonce;
  if (typeof n !== 'string' && typeof n !== 'number') return undefined;
  try {
    return BigInt(n);
  } catch {
    return undefined;
  }
}

function chainOf(req: unknown): string {
  const id = (req as { chain_id?: unknown } | null)?.chain_id;
  return typeof id === 'string' || typeof id === 'number' ? String(id) : '';
}

/** The request as it goes out of the queue: its nonce raised past the last one this queue sent. */
function queuedRequest(req: unknown, key: string): unknown {
  const nonce = nonceOf(req);
  const last = lastNonces.get(key);
  if (nonce === undefined || last === undefined || nonce > last) return req;
  return { ...(req as object), nonce: (last + 1n).toString() };
}

/**
 * Sends an EVM transaction through its account's queue, then records it with
 * the sent-transaction tracker (loaded on first use) together with the account
 * that signed it: the active Ethereum address read before and after the send,
 * or no sender when the two differ (the account was switched meanwhile) or
 * cannot be read. Tracking is best effort: a tracker that cannot be loaded or
 * fails never changes the command's answer.
 */
export async function ethSignAndSend(req: unknown): Promise<EthSendResult> {
  const sender = () => ethAddress().then(String, () => '');
  const before = await sender();
  const key = `${before.toLowerCase()}|${chainOf(req)}`;
  const ahead = sendQueues.get(key) ?? Promise.resolve();
  const turn = ahead.then(async () => {
    const sent = queuedRequest(req, key);
    const result = await invoke<EthSendResult>('eth_sign_and_send', { req: sent });
    const nonce = nonceOf(sent);
    if (nonce !== undefined && result && typeof result.hash === 'string' && result.hash) lastNonces.set(key, nonce);
    return { sent, result };
  });
  const settled = turn.catch(() => undefined);
  sendQueues.set(key, settled);
  void settled.then(() => {
    if (sendQueues.get(key) === settled) sendQueues.delete(key);
  });
  const { sent, result } = await turn;
  if (result && typeof result.hash === 'string' && result.hash) {
    try {
      const sentAtMs = Date.now();
      const after = await sender();
      const tracker = await import('../eth/tracked');
      await tracker.recordSentTx(sent, result.hash, sentAtMs, before && before === after ? before : '');
    } catch {
      /* tracking is best effort */
    }
  }
  return result;
}
