// The host-chain assets the wallet can bond through the liquid chain's
// interchain accounts, with each host chain's read-only chain record.
import type { ChainRecord } from '../chains/registry';
import { DEFAULT_VALIDATORS } from '../config/deployment';
import { HOSTS, httpsOrigin } from '../config/hosts';

export interface BondAsset {
  /** Short identifier, also the suffix of per-asset storage keys. */
  key: string;
  label: string;
  hostName: string;
  accent: string;
  tokenLetter: string;
  decimals: number;
  denom: string;
  /** The intent's HostID. */
  hostId: string;
  /** Bech32 prefix of validator operator addresses, with the separator "1". */
  validatorPrefix: string;
  defaultValidator: string;
  defaultIcaConnectionId: string;
  /** Carried; no operation reads it. */
  coreToBridgeTrace: string;
  /** Bech32 prefix of host-chain accounts, with "1". */
  icaPrefix: string;
  read: ChainRecord;
  validatorStorageKey: string;
  icaConnectionStorageKey: string;
  /** Present while bonding is paused: "{label} bonding is paused {disabledReason}". */
  disabledReason?: string;
  /** The wallet holds the host-chain key and stakes from its own address. */
  nativeSelfStake?: boolean;
  /** Carried; no operation reads it. */
  bridgeDirectChannel?: string;
  /** Fee in base units of a self-stake delegation. */
  selfStakeFeeAmount?: string;
}

/** Added to every bond or liquidity deposit and signed as the intent's HandshakeGasUnits. */
export const SETUP_RESERVE_UNITS = 50_000;
/** The intent's TimerDurationHours. */
export const TIMER_DURATION_HOURS = 24;

/**
 * A build option of the interface (VITE_BOND_…), trimmed, in place of the
 * table value. The default validators are not among them: they come from
 * config/validators.json, which the native intent checks read too.
 */
function option(name: string, value: string): string {
  const set: unknown = import.meta.env[`VITE_BOND_${name}`];
  return typeof set === 'string' && set.trim() ? set.trim() : value;
}

const own = (name: string) =>
  `Your own ${name} account — this wallet holds the ${name.toLowerCase()} key, like it does for ETH and BTC.`;
const ica = (name: string) => `Read-only view of the per-wallet interchain account on ${name}.`;

function hostChain(
  id: string,
  name: string,
  prefix: string,
  denom: string,
  displayDenom: string,
  accent: string,
  rest: string,
  rpc: string,
  notes: string,
): ChainRecord {
  return {
    id,
    name,
    economy: 'host chain (read-only)',
    rpc: httpsOrigin(rpc),
    rest: httpsOrigin(rest),
    prefix,
    coinType: 118,
    denom,
    displayDenom,
    decimals: 6,
    accent,
    status: 'live',
    statusLabel: 'live read',
    queryMode: 'rest-bank',
    readOnly: true,
    feeTokens: [],
    notes,
  };
}

interface Row {
  key: string;
  label: string;
  hostName: string;
  accent: string;
  tokenLetter: string;
  denom: string;
  hostId: string;
  validatorPrefix: string;
  connection: string;
  trace: string;
  icaPrefix: string;
  storage: string;
  read: ChainRecord;
  extra?: Partial<BondAsset>;
}

const ROWS: Row[] = [
  {
    key: 'atom',
    label: 'ATOM',
    hostName: 'Cosmos Hub',
    accent: '#4fd1c5',
    tokenLetter: 'A',
    denom: 'uatom',
    hostId: 'cosmoshub-4',
    validatorPrefix: 'cosmosvaloper1',
    connection: 'connection-1',
    trace: 'transfer/channel-0/transfer/channel-0',
    icaPrefix: 'cosmos1',
    storage: 'cosmosHub',
    read: hostChain(
      'cosmoshub-4',
      'Cosmos Hub',
      'cosmos',
      'uatom',
      'ATOM',
      '#4fd1c5',
      HOSTS.cosmoshub_rest_host,
      HOSTS.cosmoshub_rpc_host,
      ica('the Cosmos Hub'),
    ),
  },
  {
    key: 'tia',
    label: 'TIA',
    hostName: 'Celestia',
    accent: '#8c65f6',
    tokenLetter: 'T',
    denom: 'utia',
    hostId: 'celestia',
    validatorPrefix: 'celestiavaloper1',
    connection: 'connection-6',
    trace: 'transfer/channel-0/transfer/channel-3',
    icaPrefix: 'celestia1',
    storage: 'celestia',
    read: hostChain(
      'celestia',
      'Celestia',
      'celestia',
      'utia',
      'TIA',
      '#8c65f6',
      HOSTS.celestia_rest_host,
      HOSTS.celestia_rpc_host,
      ica('Celestia'),
    ),
    extra: { disabledReason: 'until TIA gov reopens relayer' },
  },
  {
    key: 'lava',
    label: 'LAVA',
    hostName: 'Lava',
    accent: '#ff5c5c',
    tokenLetter: 'L',
    denom: 'ulava',
    hostId: 'lava-mainnet-1',
    validatorPrefix: 'lava@valoper1',
    connection: 'connection-7',
    trace: option('LAVA_TRACE', 'transfer/channel-6'),
    icaPrefix: 'lava@1',
    storage: 'lava',
    read: hostChain(
      'lava-mainnet-1',
      'Lava',
      'lava@',
      'ulava',
      'LAVA',
      '#ff5c5c',
      HOSTS.lava_rest_host,
      HOSTS.lava_rpc_host,
      ica('Lava'),
    ),
  },
  {
    key: 'osmo',
    label: 'OSMO',
    hostName: 'Osmosis',
    accent: '#a45cff',
    tokenLetter: 'O',
    denom: 'uosmo',
    hostId: 'osmosis-1',
    validatorPrefix: 'osmovaloper1',
    connection: 'connection-8',
    trace: option('OSMO_TRACE', 'transfer/channel-5'),
    icaPrefix: 'osmo1',
    storage: 'osmosis',
    read: hostChain(
      'osmosis-1',
      'Osmosis',
      'osmo',
      'uosmo',
      'OSMO',
      '#a45cff',
      HOSTS.osmosis_rest_host,
      HOSTS.osmosis_rpc_host,
      ica('Osmosis'),
    ),
  },
  {
    key: 'axl',
    label: 'AXL',
    hostName: 'Axelar',
    accent: '#f5b642',
    tokenLetter: 'X',
    denom: 'uaxl',
    hostId: 'axelar-dojo-1',
    validatorPrefix: 'axelarvaloper1',
    connection: 'connection-10',
    trace: option('AXL_TRACE', 'transfer/channel-10'),
    icaPrefix: 'axelar1',
    storage: 'axelar',
    read: hostChain(
      'axelar-dojo-1',
      'Axelar',
      'axelar',
      'uaxl',
      'AXL',
      '#f5b642',
      HOSTS.axelar_rest_host,
      HOSTS.axelar_rpc_host,
      own('Axelar'),
    ),
    extra: {
      nativeSelfStake: true,
      bridgeDirectChannel: option('AXL_CHANNEL', 'channel-10'),
      selfStakeFeeAmount: '2100',
    },
  },
  {
    key: 'akt',
    label: 'AKT',
    hostName: 'Akash',
    accent: '#e0402f',
    tokenLetter: 'A',
    denom: 'uakt',
    hostId: 'akashnet-2',
    validatorPrefix: 'akashvaloper1',
    connection: 'connection-1',
    trace: option('AKT_TRACE', 'transfer/channel-7'),
    icaPrefix: 'akash1',
    storage: 'akash',
    read: hostChain(
      'akashnet-2',
      'Akash',
      'akash',
      'uakt',
      'AKT',
      '#e0402f',
      HOSTS.akash_rest_host,
      HOSTS.akash_rpc_host,
      own('Akash'),
    ),
    extra: {
      nativeSelfStake: true,
      bridgeDirectChannel: option('AKT_CHANNEL', 'channel-7'),
      selfStakeFeeAmount: '7500',
    },
  },
];

/** The six bondable assets, in the order of their chips. */
export const BOND_ASSETS: readonly BondAsset[] = ROWS.map((r) => ({
  key: r.key,
  label: r.label,
  hostName: r.hostName,
  accent: r.accent,
  tokenLetter: r.tokenLetter,
  decimals: 6,
  denom: r.denom,
  hostId: r.hostId,
  validatorPrefix: r.validatorPrefix,
  defaultValidator: (DEFAULT_VALIDATORS[r.hostId] ?? '').trim(),
  defaultIcaConnectionId: option(`${r.key.toUpperCase()}_CONNECTION`, r.connection),
  coreToBridgeTrace: r.trace,
  icaPrefix: r.icaPrefix,
  read: r.read,
  validatorStorageKey: `liquid.${r.storage}ValidatorAddress`,
  icaConnectionStorageKey: `liquid.${r.storage}IcaConnectionId`,
  ...r.extra,
}));

export const isBondAssetPaused = (asset: BondAsset): boolean => asset.disabledReason !== undefined;

/**
 * The hosts whose bond intents the wallet's native check signs (its bond host
 * table; a native test holds the two together). An asset of another host is
 * never offered for bonding: its intent could never be admitted.
 */
export const INTAKE_BOND_HOSTS: readonly string[] = [
  'celestia',
  'osmosis-1',
  'cosmoshub-4',
  'axelar-dojo-1',
  'lava-mainnet-1',
];

export const isBondable = (asset: Pick<BondAsset, 'hostId'>): boolean => INTAKE_BOND_HOSTS.includes(asset.hostId);

/** The asset of that key unless paused; else the first not paused; else the first. */
export function bondAssetOrDefault(key: string): BondAsset {
  const asked = BOND_ASSETS.find((a) => a.key === key);
  if (asked && !isBondAssetPaused(asked)) return asked;
  return BOND_ASSETS.find((a) => !isBondAssetPaused(a)) ?? BOND_ASSETS[0];
}

/** Accepts the asset's account prefix and at least 38 characters of 0-9 and a-z, and nothing else. */
export function icaAddressPattern(asset: Pick<BondAsset, 'icaPrefix'>): RegExp {
  return new RegExp(`^${asset.icaPrefix.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}[0-9a-z]{38,}$`);
}

/** The trimmed text starts with the validator prefix and is longer than it (a prefix check only). */
export function isValidatorAddress(asset: Pick<BondAsset, 'validatorPrefix'>, text: string): boolean {
  const t = text.trim();
  return t.startsWith(asset.validatorPrefix) && t.length > asset.validatorPrefix.length;
}
