// The wallet's own chains, their fee tokens and the routes between them.
// Host names come from the hosts configuration; the paths are fixed here:
// the core chain serves REST under /api, the others under /rest, and every
// chain serves Tendermint RPC under /rpc.
import { HOSTS, httpsOrigin } from '../config/hosts';

export interface FeeToken {
  denom: string;
  displayDenom: string;
  /** Base units per unit of gas, as decimal text. */
  gasPrice: string;
  /** A fixed fee in base units used in place of gas times gasPrice. */
  flatFee?: string;
  decimals?: number;
}

export interface ChainRecord {
  id: string;
  name: string;
  economy: string;
  rpc: string;
  rest: string;
  prefix: string;
  coinType: number;
  denom: string;
  displayDenom: string;
  decimals: number;
  accent: string;
  logo?: string;
  status: string;
  statusLabel: string;
  queryMode: string;
  readOnly?: boolean;
  noTxHistory?: boolean;
  deliveryHistory?: boolean;
  zeroFee?: boolean;
  feeTokens: FeeToken[];
  feeParamsAbci?: string;
  notes: string;
  explorerAccount?: string;
}

export interface IbcRoute {
  fromChainId: string;
  toChainId: string;
  sourceChannel: string;
  live: boolean;
}

export interface MintRoute {
  fromChainId: string;
  toChainId: string;
  sourceDenom: string;
  mintDisplayDenom: string;
  sourceChannel: string;
  intakeAddress: string;
  statusPath: string;
  live: boolean;
  liquidLive: boolean;
}

const core = httpsOrigin(HOSTS.core_host);
const zidad = httpsOrigin(HOSTS.zidad_host);
const bridge = httpsOrigin(HOSTS.bridge_host);
const liquid = httpsOrigin(HOSTS.liquid_host);

const REACHABLE = 'Public chain metadata, REST, and RPC are reachable.';
const BRIDGE_REST = `${bridge}/rest`;

const zidadFee = (denom: string, displayDenom: string, flatFee = '2000', decimals?: number): FeeToken =>
  decimals === undefined
    ? { denom, displayDenom, gasPrice: '0.025', flatFee }
    : { denom, displayDenom, gasPrice: '0.025', flatFee, decimals };

export const CHAINS: readonly ChainRecord[] = [
  {
    id: 'morv',
    name: 'MORV Core',
    economy: 'sovereign economic core',
    rpc: `${core}/rpc`,
    rest: `${core}/api`,
    prefix: 'morv',
    coinType: 118,
    denom: 'umorv',
    displayDenom: 'MORV',
    decimals: 6,
    accent: '#d4af37',
    logo: `${core}/assets/morv.png`,
    status: 'live',
    statusLabel: 'live read',
    queryMode: 'rest-bank',
    feeTokens: [{ denom: 'umorv', displayDenom: 'MORV', gasPrice: '0.025', flatFee: '2000' }],
    feeParamsAbci: '/morv.fee.v1.Query/Params',
    notes: REACHABLE,
  },
  {
    id: 'zidad',
    name: 'Zidad',
    economy: 'provable memory layer',
    rpc: `${zidad}/rpc`,
    rest: `${zidad}/rest`,
    prefix: 'zidad',
    coinType: 118,
    denom: 'ukelv',
    displayDenom: 'KELV',
    decimals: 6,
    accent: '#3aa0ff',
    logo: `${zidad}/assets/kelv.png`,
    status: 'live',
    statusLabel: 'live read',
    queryMode: 'rest-bank',
    feeTokens: [
      zidadFee('ukelv', 'KELV'),
      zidadFee('ibc/6490A7EAB61059BFC1CDDEB05917DD70BDF3A611654162A1A47DB930D40D8AF4', 'USDC', '2000', 6),
      zidadFee('ibc/C4CFF46FD6DE35CA4CF4CE031E643C8FDC9BA4B99AE598E9B0ED98FE3A2319F9', 'ATOM', '2000', 6),
      zidadFee('ibc/7C6B4066160D40A22A86C0ECCB57C5905A98329CF6E290A6FC3F8A051EF4A84D', 'TIA', '2000', 6),
      zidadFee('ibc/13B2C536BB057AC79D5616B8EA1B9540EC1F2170718CAFF6F0083C966FFFED0B', 'OSMO', '2000', 6),
      zidadFee('ibc/67C46B523AC8BD0C496D0B7AC92E67C5E078E6F695D58EA0C80871872DA3BDFE', 'AKT', '2000', 6),
      zidadFee('ibc/9C1C354992EF4B1813FE520EA3E35CC60D64B4080254446C506D9917568EF247', 'LAVA', '2000', 6),
      zidadFee('ibc/A784046C156E7C7D7BA7C996A8B4811306A7190DBCAFBDD3625CA9413CD60731', 'DYDX', '2000000000000000', 18),
    ],
    notes: REACHABLE,
  },
  {
    id: 'bridge-1',
    name: 'Bridge',
    economy: 'outside-asset border and routing chain',
    rpc: `${bridge}/rpc`,
    rest: BRIDGE_REST,
    prefix: 'bridge',
    coinType: 118,
    denom: 'uvask',
    displayDenom: 'VASK',
    decimals: 6,
    accent: '#6ee7b7',
    status: 'live',
    statusLabel: 'live read',
    queryMode: 'rest-bank',
    readOnly: true,
    noTxHistory: true,
    deliveryHistory: true,
    zeroFee: true,
    feeTokens: [{ denom: 'uvask', displayDenom: 'VASK', gasPrice: '0.025' }],
    notes:
      `VASK = account fee_balance via the wallet LCD adapter at ${BRIDGE_REST} (chain-id bridge-1). ` +
      'Read-only: Bridge is a read_only transport node, so no send.',
  },
  {
    id: 'liquid-1',
    name: 'Liquid',
    economy: 'fast liquidity and wrapper surface',
    rpc: `${liquid}/rpc`,
    rest: `${liquid}/rest`,
    prefix: 'liquid',
    coinType: 118,
    denom: 'uvask',
    displayDenom: 'VASK',
    decimals: 6,
    accent: '#f472b6',
    status: 'live',
    statusLabel: 'live read',
    queryMode: 'rest-bank',
    readOnly: true,
    noTxHistory: true,
    zeroFee: true,
    feeTokens: [{ denom: 'uvask', displayDenom: 'VASK', gasPrice: '0.025' }],
    notes:
      'Public RPC and read-only REST are reachable for wallet balance/staking reads. ' +
      "Liquid's unit is TOLK; the chain currently issues uvask (the Bridge's unit) as its native denom, " +
      'which is a known mismatch pending a chain-level correction. ' +
      'No send or tx history until Liquid opens a proved execution surface.',
  },
];

export const MINT_ROUTES: readonly MintRoute[] = [
  {
    fromChainId: 'morv',
    toChainId: 'zidad',
    sourceDenom: 'umorv',
    mintDisplayDenom: 'KELV',
    sourceChannel: 'channel-4',
    intakeAddress: '',
    statusPath: '',
    live: false,
    liquidLive: false,
  },
];

export const IBC_ROUTES: readonly IbcRoute[] = [
  { fromChainId: 'morv', toChainId: 'zidad', sourceChannel: 'channel-4', live: true },
  { fromChainId: 'zidad', toChainId: 'morv', sourceChannel: 'channel-17', live: true },
];

export function chainById(id: string): ChainRecord | undefined {
  return CHAINS.find((c) => c.id === id);
}

export function mintRouteFor(chainId: string): MintRoute | undefined {
  return MINT_ROUTES.find((r) => r.fromChainId === chainId);
}

export function liveIbcRoutesFrom(chainId: string): IbcRoute[] {
  return IBC_ROUTES.filter((r) => r.live && r.fromChainId === chainId);
}

export function ibcSourceChains(): string[] {
  const out: string[] = [];
  for (const r of IBC_ROUTES) if (r.live && !out.includes(r.fromChainId)) out.push(r.fromChainId);
  return out;
}
