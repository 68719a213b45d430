// The calls a user's gold vault and the delegation registry take, built by
// hand (selector and 32-byte words), the check of the activation call the
// host-vault service hands out, and the fee, gas and amount rules every vault
// transaction follows. Plain functions: no request is sent from here.
import { FIXED6, formatUnits, shortenMiddle } from '../chains/format';
import { SERVICE_ADDRESSES } from '../config/deployment';
import { bytesToHex, hexToBytes, utf8Bytes, utf8Text } from '../native/encoding';
import { USER_WITHDRAW_SELECTOR } from './vaults';

export const REDELEGATE_SELECTOR = '5e9cca2c';
export const UNDELEGATE_SELECTOR = 'f6b69d6f';
export const CLAIM_SELECTOR = 'c8622c24';
/** Takes redelegate, undelegate and claim calls for user vaults. */
export const DELEGATION_REGISTRY_ADDRESS = SERVICE_ADDRESSES.delegation_registry_address;

export const MIN_PRIORITY_WEI_ETH = '100000000';
export const MIN_PRIORITY_WEI_ETH_PROVISIONING_QUOTE = '1000000000';
export const MIN_PRIORITY_WEI_POL = 30000000000;
export const EXTRA_VAULT_DUST_WEI = 100000000000000n;
const WEI = 10n ** 18n;

/** A 32-byte word: the hex text without "0x", lower case, zero-padded on the left. */
export function abiWord(hex: string): string {
  return hex.replace(/^0x/i, '').toLowerCase().padStart(64, '0');
}

/** The first 32 characters of the text as ASCII bytes, zero-filled on the right. */
export function tagWord(text: string): string {
  return bytesToHex(utf8Bytes(text.slice(0, 32)))
    .slice(0, 64)
    .padEnd(64, '0');
}

const amountWord = (wei: bigint) => abiWord(wei.toString(16));
const call = (selector: string, ...words: string[]) => `0x${selector}${words.join('')}`;

/** Moves value out of the vault to `to`; sent to the vault. */
export const userWithdrawCall = (to: string, amountWei: bigint) =>
  call(USER_WITHDRAW_SELECTOR, abiWord(to), amountWord(amountWei), tagWord('morv-wallet-userwithdraw'));
export const redelegateCall = (vault: string, operator: string) =>
  call(REDELEGATE_SELECTOR, abiWord(vault), abiWord(operator), tagWord('morv-wallet-redelegate'));
export const undelegateCall = (vault: string, amountWei: bigint) =>
  call(UNDELEGATE_SELECTOR, abiWord(vault), amountWord(amountWei), tagWord('morv-wallet-undelegate'));
export const claimCall = (vault: string) => call(CLAIM_SELECTOR, abiWord(vault), tagWord('morv-wallet-claim'));

// Activation: the intake's assignUserHostAccount(address owner, string cosmosHolder).

export const INTAKE_FUNCTION = 'assignUserHostAccount(address,string)';
/** The intake contract each host's activation must go to, pinned by the build settings. */
export const INTAKE_CONTRACTS: Readonly<Record<string, string>> = SERVICE_ADDRESSES.vault_intake_contracts;
export const INTAKE_SELECTOR = SERVICE_ADDRESSES.vault_intake_selector;

export interface ActivationCall {
  /** The pinned intake contract. */
  to: string;
  owner: string;
  cosmos: string;
  /** How the call reads: function name and its arguments. */
  decoded: string;
}

/** The activation call for an owner and Cosmos identity, as the intake expects it. */
export function activationCalldata(owner: string, cosmos: string): string {
  const bytes = utf8Bytes(cosmos);
  const hex = bytesToHex(bytes);
  const padded = hex.padEnd(Math.ceil(hex.length / 64) * 64, '0');
  return call(INTAKE_SELECTOR, abiWord(owner), abiWord('40'), abiWord(bytes.length.toString(16)), padded);
}

const sameAddress = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/**
 * Checks the activation a provisioning packet asks the device to sign: it must
 * go to the host's pinned intake contract, start with the intake's selector and
 * carry this device's owner and the asked-for Cosmos identity. Returns the
 * decoded call, or throws the refusal.
 */
export function checkActivation(
  packet: { intake_contract: string; calldata: string },
  hostChain: string,
  owner: string,
  cosmos: string,
): ActivationCall {
  const pinned = INTAKE_CONTRACTS[hostChain];
  if (!pinned) throw new Error(`No intake contract is configured for ${hostChain}; nothing was signed.`);
  if (!sameAddress(packet.intake_contract, pinned)) {
    throw new Error(
      `The service asked to send the activation to ${packet.intake_contract || 'no contract'}, not the vault intake ${pinned}. Nothing was signed.`,
    );
  }
  const data = packet.calldata.trim().toLowerCase();
  if (!/^0x[0-9a-f]*$/.test(data) || (data.length - 10) % 64 !== 0 || data.length < 10 + 3 * 64) {
    throw new Error('The activation calldata is not a well-formed contract call. Nothing was signed.');
  }
  if (data.slice(2, 10) !== INTAKE_SELECTOR) {
    throw new Error(
      `The activation calldata calls function 0x${data.slice(2, 10)}, not ${INTAKE_FUNCTION}. Nothing was signed.`,
    );
  }
  const word = (i: number) => data.slice(10 + i * 64, 10 + (i + 1) * 64);
  if (word(0) !== abiWord(owner)) {
    throw new Error(
      `The activation calldata names the owner 0x${word(0).slice(24)}, not this device's ${owner}. Nothing was signed.`,
    );
  }
  const offset = Number.parseInt(word(1), 16);
  const length = Number.parseInt(word(2), 16);
  const text = offset === 64 && length <= 256 ? data.slice(10 + 3 * 64, 10 + 3 * 64 + length * 2) : '';
  const holder = text.length === length * 2 ? utf8Text(hexToBytes(text)) : '';
  if (holder !== cosmos.trim() || data !== activationCalldata(owner.trim().toLowerCase(), holder)) {
    throw new Error(
      `The activation calldata binds the vault to ${holder || 'another identity'}, not ${cosmos.trim()}. Nothing was signed.`,
    );
  }
  return { to: pinned, owner, cosmos: holder, decoded: `assignUserHostAccount(owner ${owner}, cosmos ${holder})` };
}

// Amounts and fees.

/**
 * Whole ETH (or POL) text as wei: digits with at most one point; throws
 * "invalid amount", or the reason the gold-vault swap gives for more than 18
 * decimals (a wei amount has no 19th decimal, and cutting it would sign
 * another amount than the one typed).
 */
export function parseEthAmount(text: string): bigint {
  const t = text.trim();
  const m = /^(\d*)(?:\.(\d*))?$/.exec(t);
  if (!m) throw new Error('invalid amount');
  if ((m[2] ?? '').length > 18) throw new Error('amount has more than 18 decimal places');
  const fraction = (m[2] ?? '').padEnd(18, '0');
  return BigInt(m[1] || '0') * WEI + BigInt(fraction);
}

/** Why a typed amount cannot be signed, or '' when it reads (an empty field is no problem yet). */
export function ethAmountProblem(text: string): string {
  try {
    parseEthAmount(text);
    return '';
  } catch (e) {
    return e instanceof Error ? e.message : String(e);
  }
}

/** The wei of a typed amount when it reads and is above zero, else nothing: no value-moving call is made for 0. */
export function positiveWei(text: string): bigint | undefined {
  try {
    const w = parseEthAmount(text);
    return w > 0n ? w : undefined;
  } catch {
    return undefined;
  }
}

const bigOr = (text: string | undefined, fallback: bigint): bigint => {
  try {
    return text ? BigInt(text) : fallback;
  } catch {
    return fallback;
  }
};

export const ethPriorityWei = (suggested: string | undefined): bigint =>
  suggested && suggested !== '0' ? bigOr(suggested, BigInt(MIN_PRIORITY_WEI_ETH)) : BigInt(MIN_PRIORITY_WEI_ETH);

export function polPriorityWei(suggested: string | undefined): bigint {
  const s = bigOr(suggested, 0n);
  const floor = BigInt(MIN_PRIORITY_WEI_POL);
  return s > floor ? s : floor;
}

export const maxFeeWei = (baseFee: string | undefined, priority: bigint): bigint => 2n * bigOr(baseFee, 0n) + priority;
export const gasLimitOf = (gas: bigint): bigint => (gas * 130n) / 100n;

/** Empty when the balance covers gas limit x max fee; else the refusal. */
export function gasReserveShortfall(
  balanceWei: string,
  gasLimit: bigint,
  maxFee: bigint,
  payer: string,
  symbol: string,
): string {
  const balance = bigOr(balanceWei, 0n);
  const reserve = gasLimit * maxFee;
  if (balance >= reserve) return '';
  return `The address that pays gas (${shortenMiddle(payer, 6, 4)}) holds ${formatUnits(balance, 18, FIXED6)} ${symbol}, but this reserves ${formatUnits(reserve, 18, FIXED6)} ${symbol} for gas. Send a little ${symbol} to that address and try again.`;
}

/** Whether a failed estimate says the call would revert. */
export const isRevert = (error: string) => error.toLowerCase().includes('revert');

export const ETH_STAKING_VENUES: ReadonlyArray<{ name: string; address: string }> = [
  { name: 'Lido (stETH)', address: '0xae7ab96520DE3A18E5e111B5EaAb095312D7fE84' },
  { name: 'Rocket Pool (rETH)', address: '0xae78736Cd615f374D3085123A210448E74Fc6393' },
  { name: 'Ether.fi (weETH)', address: '0xCd5fE23C85820F7B72D0926FC9b05b43E359b7ee' },
];
const ETH_VENUE_KEYS = ['lido', 'rp', 'etherfi'];
export function ethVenueKey(address: string): string {
  const i = ETH_STAKING_VENUES.findIndex((v) => sameAddress(v.address, address));
  return i < 0 ? '' : ETH_VENUE_KEYS[i];
}

export interface PolVenue {
  name: string;
  address: string;
  type: 'lst' | 'direct';
  live: boolean;
  note: string;
}
export const POL_STAKING_VENUES: readonly PolVenue[] = [
  {
    name: 'Stader · MaticX',
    address: '0xfa68fb4628dff1028cfec22b4162fccd0d45efb6',
    type: 'lst',
    live: false,
    note: 'paused — Stader Polygon instant-pool liquidity is drained; native POL staking unavailable until it refills.',
  },
  {
    name: 'Ankr · ankrPOL',
    address: '0x26dcfbfa8bc267b250432c01c982eaf81cc5480c',
    type: 'lst',
    live: false,
    note: 'Ethereum L1-side (no native-137 staking contract) — would need a cross-chain rail, deferred.',
  },
  {
    name: 'Direct validator',
    address: '',
    type: 'direct',
    live: false,
    note: 'L1-only by Polygon design — validators stake via the Ethereum StakeManager (cross-chain), not on 137.',
  },
];
export const polVenueKey = (address: string) =>
  address && sameAddress(address, POL_STAKING_VENUES[0].address) ? 'maticx' : '';
