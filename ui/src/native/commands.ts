// One thin wrapper per native command the interface sends. Each is `invoke`
// with the argument object shown; results pass through unchanged and errors
// reach the caller as the command's error text.
import { invoke, secretText, type WithSecrets } from './ipc';
import type {
  AccountsListRequest,
  AccountView,
  BasisLoadRequest,
  BasisSaveRequest,
  BasisSlice,
  BroadcastResult,
  Challenge,
  EthAccountInfo,
  EthEstimateRequest,
  EthSendResult,
  EthTxStatus,
  EthSweepResult,
  EthTxRequest,
  HeldBlob,
  LiquidBondIntentSubmitRequest,
  LiquidIntentReceipt,
  MinerStartReq,
  OnboardMaterial,
  ProviderListReq,
  ProviderProveReq,
  ProviderStoreReq,
  SafeAddressView,
  SetSafeRequest,
  SignRequest,
  SimulateRequest,
  SimulateResult,
  StorageProofRequest,
  SweepLeg,
  SweepLegResult,
  UpdateNotice,
} from './types';

// The one upward import: EVM sends go through the per-owner send queue,
// loaded with the first send so it stays out of the start-up script.
type BeforeSend = (sent: EthTxRequest, hash: string) => void | Promise<void>;
const queuedEthSend = async (
  req: EthTxRequest,
  rule: 'next' | 'exact',
  beforeSend?: BeforeSend,
): Promise<EthSendResult> => (await import('../eth/sendQueue')).queuedEthSend(req, rule, ethChainReads, beforeSend);

export const vaultStatus = () => invoke<boolean>('vault_status');
export const vaultUnlocked = () => invoke<boolean>('vault_unlocked');
export const vaultImport = (mnemonic: string, password: string) =>
  invoke<void>('vault_import', { mnemonic: secretText(mnemonic), password: secretText(password) });
export const vaultImportKey = (privateKey: string, password: string) =>
  invoke<void>('vault_import_key', { privateKey: secretText(privateKey), password: secretText(password) });
export const vaultUnlock = (password: string) => invoke<void>('vault_unlock', { password: secretText(password) });
export const vaultLock = () => invoke<void>('vault_lock');
export const vaultDelete = () => invoke<void>('vault_delete');
export const vaultGenerate = (words: 12 | 24 | number) => invoke<string>('vault_generate', { words });
export const vaultKeepAlive = () => invoke<number>('vault_keep_alive');
export const accountAddress = (prefix: string) => invoke<string>('account_address', { prefix });
export const viewAddress = (prefix: string) => invoke<string>('view_address', { prefix });
export const deviceCanSign = () => invoke<boolean>('device_can_sign');
export const accountsList = () => invoke<AccountView[]>('accounts_list');
/** The `size` accounts around the active one (in the middle of them where the list allows). */
export const accountsAround = (size: number) =>
  invoke<AccountView[]>('accounts_list', { size } satisfies AccountsListRequest);
/** At most `size` accounts, from the one at position `from` of the list. */
export const accountsFrom = (from: number, size: number) =>
  invoke<AccountView[]>('accounts_list', { from, size } satisfies AccountsListRequest);
export const accountAdd = (label: string) => invoke<AccountView>('account_add', { label });
export const accountSelect = (index: number) => invoke<void>('account_select', { index });
export const accountRetire = (index: number, hidden: boolean) => invoke<void>('account_retire', { index, hidden });
/** The slice of the stored text from the byte `from`; past the first slice, `chain` is the one the slice before gave. */
export const basisLoadSlice = (key: string, from: number, chain?: string, kept?: boolean) =>
  invoke<BasisSlice>('basis_load', {
    key,
    from,
    ...(chain === undefined ? {} : { chain }),
    ...(kept ? { kept } : {}),
  } satisfies BasisLoadRequest);
/** Replaces the stored text only while it is the one `replaces` names; answers the stamp written (null only from a save without one). */
export const basisReplace = (key: string, json: string, replaces: string) =>
  invoke<string | null>('basis_save', { key, json, replaces } satisfies BasisSaveRequest);
/** Adds `entries` at the end of the stored array only while it is the text `base` names; answers the stamp written. */
export const basisAppend = (key: string, entries: string, base: string) =>
  invoke<string | null>('basis_save', { key, json: entries, base } satisfies BasisSaveRequest);
export const getSafeAddress = () => invoke<SafeAddressView>('get_safe_address');
/** The caller turns an empty field into null; the values go out unchanged. */
export const setSafeAddress = (cosmos: string | null, eth: string | null, password: string) =>
  invoke<void>('set_safe_address', {
    req: { cosmos, eth, password: secretText(password) } satisfies WithSecrets<SetSafeRequest, 'password'>,
  });
export const emergencySweep = (legs: SweepLeg[]) => invoke<SweepLegResult[]>('emergency_sweep', { legs });
/** No endpoint means the default Ethereum endpoints: rpc goes out as null. */
export const emergencySweepEth = (rpc?: string | null) =>
  invoke<EthSweepResult>('emergency_sweep_eth', { rpc: rpc ?? null });
export const signAndBroadcast = (req: SignRequest) => invoke<BroadcastResult>('sign_and_broadcast', { req });
export const liquidSubmitBondIntent = (intent: unknown) =>
  invoke<LiquidIntentReceipt>('liquid_submit_bond_intent', { req: { intent } satisfies LiquidBondIntentSubmitRequest });
export const liquidSubmitLpIntent = (intent: unknown) =>
  invoke<LiquidIntentReceipt>('liquid_submit_lp_intent', { req: { intent } satisfies LiquidBondIntentSubmitRequest });
export const simulateTx = (req: SimulateRequest) => invoke<SimulateResult>('simulate', { req });
export const ethAddress = () => invoke<string>('eth_address');
export const appVersion = () => invoke<string>('app_version');
export const updateNotice = () => invoke<UpdateNotice>('update_notice');
/** Without an endpoint the key is left out (the default Ethereum endpoints). */
export const ethAccountInfo = (address: string, rpc?: string) =>
  invoke<EthAccountInfo>('eth_account_info', rpc === undefined ? { address } : { address, rpc });
export const ethEstimateGas = (req: EthEstimateRequest) => invoke<string>('eth_estimate_gas', { req });
export const minerStart = (req: MinerStartReq) => invoke<void>('miner_start', { req });
export const minerStop = () => invoke<void>('miner_stop');
export const minerRunning = () => invoke<boolean>('miner_running');
export const providerDir = () => invoke<string>('provider_dir');
export const providerList = (dir: string) =>
  invoke<HeldBlob[]>('provider_list', { req: { blob_dir: dir } satisfies ProviderListReq });
export const providerIntakeStore = (dir: string, cid: string, dataB64: string) =>
  invoke<number>('provider_intake_store', {
    req: { blob_dir: dir, cid, data_b64: dataB64 } satisfies ProviderStoreReq,
  });
export const providerProve = (dir: string, challenge: Challenge) =>
  invoke<StorageProofRequest>('provider_prove', { req: { blob_dir: dir, challenge } satisfies ProviderProveReq });
export const providerOnboardMaterial = (ts: number) => invoke<OnboardMaterial>('provider_onboard_material', { ts });
/** A credential of the system's credential store, or null when none is kept. */
export const credentialGet = (key: string) => invoke<string | null>('credential_get', { key });
/** Keeps the credential there; the empty text removes it. */
export const credentialSet = (key: string, value: string) =>
  invoke<void>('credential_set', { key, value: secretText(value) });

/** A new EVM send: signed through its account's queue at exactly the nonce it carries, while that is the account's next, then tracked. */
export const ethSignAndSend = (req: EthTxRequest): Promise<EthSendResult> => queuedEthSend(req, 'next');
/** A fee replacement: signed through the same queue at exactly the nonce it carries. */
export const ethReplaceTx = (req: EthTxRequest, beforeSend?: BeforeSend): Promise<EthSendResult> =>
  queuedEthSend(req, 'exact', beforeSend);
/** A new send whose record is written by `beforeSend`, in the queue's turn, with the nonce and hash it goes out with. */
export const ethSendRecorded = (req: EthTxRequest, beforeSend: BeforeSend): Promise<EthSendResult> =>
  queuedEthSend(req, 'next', beforeSend);
/** What the node knows of a sent transaction. */
export const ethTxStatus = (hash: string, rpc?: string) =>
  invoke<EthTxStatus>('eth_tx_status', rpc === undefined ? { hash } : { hash, rpc });
/** The node reads a payment's fate and the account's next nonce are told from. */
export const ethChainReads = { status: ethTxStatus, account: ethAccountInfo };
