// What every known denomination is called, how many decimals it has, and the
// IBC denominations of the own chains with the base each one carries.
import { HOSTS, httpsOrigin } from '../config/hosts';
import { cached } from '../native/cache';
import { joinUrl, pathSegment } from '../native/http';
import { CHAINS, type ChainRecord } from './registry';

export interface DenomInfo {
  label: string;
  decimals: number;
  name?: string;
  logo?: string;
}

const REGISTRY_IMAGES = `${httpsOrigin(HOSTS.raw_file_host)}/cosmos/chain-registry/master`;
const img = (path: string) => `${REGISTRY_IMAGES}${path}`;

export const DENOM_METADATA: Readonly<Record<string, DenomInfo>> = {
  uatom: { label: 'ATOM', name: 'Cosmos Hub', decimals: 6, logo: img('/cosmoshub/images/atom.png') },
  uosmo: { label: 'OSMO', name: 'Osmosis', decimals: 6, logo: img('/osmosis/images/osmo.png') },
  uusdc: { label: 'USDC', name: 'USD Coin', decimals: 6, logo: img('/_non-cosmos/ethereum/images/usdc.png') },
  uinj: { label: 'INJ', name: 'Injective', decimals: 18, logo: img('/injective/images/inj.png') },
  ueth: { label: 'ETH', name: 'Ethereum', decimals: 18, logo: img('/_non-cosmos/ethereum/images/eth-white.svg') },
  upol: { label: 'POL', name: 'Polygon Ecosystem Token', decimals: 18 },
  ubtc: { label: 'BTC', name: 'Bitcoin', decimals: 8, logo: img('/_non-cosmos/bitcoin/images/btc.png') },
  upaxg: { label: 'PAXG', name: 'Pax Gold', decimals: 18, logo: img('/_non-cosmos/ethereum/images/paxg.png') },
  untrn: { label: 'NTRN', name: 'Neutron', decimals: 6, logo: img('/neutron/images/ntrn.png') },
  adydx: { label: 'DYDX', name: 'dYdX', decimals: 18, logo: img('/dydx/images/dydx.png') },
  uakt: { label: 'AKT', name: 'Akash', decimals: 6, logo: img('/akash/images/akt.png') },
  ustrd: { label: 'STRD', name: 'Stride', decimals: 6, logo: img('/stride/images/strd.png') },
  uzeph: { label: 'ZEPH', name: 'Zephyr', decimals: 12, logo: '' },
  utia: { label: 'TIA', name: 'Celestia', decimals: 6, logo: img('/celestia/images/celestia.png') },
  ulava: { label: 'LAVA', name: 'Lava', decimals: 6, logo: img('/lava/images/lava.png') },
  uaxl: { label: 'AXL', name: 'Axelar', decimals: 6, logo: img('/axelar/images/axl.png') },
  umorv: { label: 'MORV', name: 'MORV', decimals: 6, logo: '' },
};

const IBC_ROWS: ReadonlyArray<readonly [string, string]> = [
  ['C4CFF46FD6DE35CA4CF4CE031E643C8FDC9BA4B99AE598E9B0ED98FE3A2319F9', 'uatom'],
  ['13B2C536BB057AC79D5616B8EA1B9540EC1F2170718CAFF6F0083C966FFFED0B', 'uosmo'],
  ['479485276084552FE738ECD35F6D914E5866C59FDD18CD243D9872FEE597D8BB', 'uosmo'],
  ['6490A7EAB61059BFC1CDDEB05917DD70BDF3A611654162A1A47DB930D40D8AF4', 'uusdc'],
  ['A784046C156E7C7D7BA7C996A8B4811306A7190DBCAFBDD3625CA9413CD60731', 'adydx'],
  ['67C46B523AC8BD0C496D0B7AC92E67C5E078E6F695D58EA0C80871872DA3BDFE', 'uakt'],
  ['7C6B4066160D40A22A86C0ECCB57C5905A98329CF6E290A6FC3F8A051EF4A84D', 'utia'],
  ['9C1C354992EF4B1813FE520EA3E35CC60D64B4080254446C506D9917568EF247', 'ulava'],
  ['AD496495DFEA0EB22500AEF515DD8F5249F16F9711E57FE236099BCAE9364172', 'ulava'],
  ['6B4F4D3938CB83786736371D5BDA1E2A3F478812405EE4C7DA205CAFB1F7C039', 'uaxl'],
  ['27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2', 'uatom'],
  ['1480B8FD20AD5FCAE81EA87584D269547DD4D436843C1D20F15E00EB64743EF4', 'uakt'],
  ['64FA16099B90915C5A5DE0FE7AB4E52535D76EA2107DA68143B99B0BEB567791', 'ustrd'],
  ['BF28D9C17E0306B194D50F51C3B2590BEAD15E04E03ADD34C3A26E62D85C9676', 'utia'],
  ['9C4DCD21B48231D0BC2AC3D1B74A864746B37E4292694C93C617324250D002FC', 'uosmo'],
  ['43C92566AEA8C100CF924DB324BD8F699B6374CA5B93BF6BCFEC4777B62D50D1', 'untrn'],
  ['E3B72C5B59E2E0D7F97B4BDF930EF4D60C6365788D6AA35404AE3DC714B755C7', 'ustrd'],
  ['5DE99441F504310F9B380C7373487602871D0F69DACF69664245781F71ABD0C9', 'untrn'],
  ['3EE3DB685516287A5E2D5E95C97370B47325C0B5264029EA990DA41A5499342F', 'uatom'],
  ['E1F2CA2C6F68108A7232528A2E25126061BAF02B0A1E8956471EC84276C9C5E1', 'uusdc'],
  ['4F9BFE4F1919009E01C5D5960E35D15EFF330B846ADC4B2BECE5170E1AAEC0CE', 'uinj'],
  ['6CDD4663F2F09CD62285E2D45891FC149A3568E316CE3EBBE201A71A78A69388', 'uatom'],
  ['9117A26BA81E29FA4F78F57DC2BD90CD3D26848101BA880445F119B22A1E254E', 'uatom'],
  ['ADC63C00000CA75F909D2BE3ACB5A9980BED3A73B92746E0FCE6C67414055459', 'uakt'],
  ['803149BD11C14BFCF976C0A60E24ED074C0E0B905405ED2641F1C7CF1E840548', 'uosmo'],
  ['D24B4564BCD51D3D02D9987D92571EAC5915676A9BD6D9B0C1D0254CB8A5EA34', 'uosmo'],
  ['78D68D115F82B07641269501FEFE2DA9C39F724698D4DD44F43E821CA581BBD3', 'ustrd'],
  ['482B91A5315D8CD3A074D710396F4E5589967716089CBCAC37E64728E7223458', 'ustrd'],
  ['F16E938B7C3940CEFE114DD43F80BAEBB0AB264F51D65DEFE387837915D0D44B', 'ustrd'],
  ['EDA88AC339276EE2D5055A41CCA352D43E9D652702CC05C169CADCF10B38147A', 'utia'],
  ['C6B2B60086AE4AF77660B0AF7AC45E02BA5D6609F59F119FFB6A452395ACE1E6', 'uinj'],
  ['6E4F7AC11F4EA9923438CF4A282B56EF96B8D4E052D6D360D53CEBC5114E5E77', 'untrn'],
  ['20E0B02EAE31B00FE166E9BAF026906C8527F5636149DD5D1AC1B2359B70F5D1', 'ulava'],
  ['6F8E6FDF589E95A555946A94C409539B00AC66D84C0B6B575DE8B41D88E3E014', 'uaxl'],
  ['3BD3FD9D70AD95D4E90BCE45B3374834AEF2EEB6AEFB73B673913C19701E1025', 'umorv'],
];

/** Known IBC denomination -> the base denomination it carries, in table order. */
export const IBC_DENOM_MAP: ReadonlyMap<string, string> = new Map(
  IBC_ROWS.map(([hash, base]) => [`ibc/${hash}`, base] as const),
);

export const IBC_TICKERS: ReadonlyArray<{ ticker: string; denom: string }> = IBC_ROWS.map(([hash, base]) => ({
  ticker: DENOM_METADATA[base]?.label ?? base.toUpperCase(),
  denom: `ibc/${hash}`,
}));

export const OWN_DENOMS: ReadonlySet<string> = new Set([
  ...CHAINS.map((c) => c.denom),
  ...CHAINS.flatMap((c) => c.feeTokens.map((f) => f.denom)),
  'utolk',
]);

export type ChainLike = Pick<ChainRecord, 'denom' | 'displayDenom' | 'decimals' | 'name'> & { rest?: string };

export function denomMetadata(base: string): DenomInfo | undefined {
  return Object.prototype.hasOwnProperty.call(DENOM_METADATA, base) ? DENOM_METADATA[base] : undefined;
}

export const withoutU = (denom: string) => (denom.startsWith('u') ? denom.slice(1) : denom).toUpperCase();

export function knownInfo(chain: ChainLike, denom: string): DenomInfo | undefined {
  if (denom === chain.denom) return { label: chain.displayDenom, decimals: chain.decimals, name: chain.name };
  const mapped = IBC_DENOM_MAP.get(denom);
  if (mapped !== undefined) {
    const meta = denomMetadata(mapped);
    if (meta) return meta;
  }
  return denomMetadata(denom);
}

export function denomInfo(chain: ChainLike, denom: string): DenomInfo {
  const known = knownInfo(chain, denom);
  if (known) return known;
  if (denom.startsWith('ibc/')) return { label: 'IBC token', decimals: 0 };
  return { label: withoutU(denom), decimals: 0 };
}

export function baseDenomOf(chain: Pick<ChainRecord, 'denom'>, denom: string): string {
  if (denom === chain.denom) return chain.denom;
  return IBC_DENOM_MAP.get(denom) ?? denom;
}

export function hasDenomMetadata(chain: ChainLike, denom: string): boolean {
  return knownInfo(chain, denom) !== undefined;
}

// Trace resolution of IBC denominations nobody listed, kept for the page.
const resolved = new Map<string, DenomInfo>();
const resolving = new Map<string, Promise<DenomInfo>>();

/** DenomInfo of a base denomination read from a denomination trace. */
export function infoOfTracedBase(base: string): DenomInfo {
  const meta = denomMetadata(base);
  if (meta) return meta;
  let label = /^[unpa]/.test(base) ? base.slice(1).toUpperCase() : base.toUpperCase();
  if (label.length < 2) label = base.toUpperCase();
  const decimals = base.startsWith('a') ? 18 : base.startsWith('p') ? 12 : base.startsWith('n') ? 9 : 6;
  return { label, decimals };
}

/** The DenomInfo an earlier trace read gave this denomination, if any. */
export const tracedInfo = (denom: string): DenomInfo | undefined => resolved.get(denom);

export function resolveIbcDenom(rest: string, denom: string): Promise<DenomInfo> {
  const done = resolved.get(denom);
  if (done) return Promise.resolve(done);
  const running = resolving.get(denom);
  if (running) return running;
  const hash = denom.slice('ibc/'.length);
  const job = cached(`denom-trace:${rest}:${hash}`, 300_000, async () => {
    const res = await fetch(joinUrl(rest, `/ibc/apps/transfer/v1/denom_traces/${pathSegment(hash)}`));
    if (!res.ok) throw new Error(String(res.status));
    return res.json() as Promise<unknown>;
  })
    .then((body) => {
      const base = (body as { denom_trace?: { base_denom?: unknown } } | null)?.denom_trace?.base_denom;
      if (typeof base !== 'string' || !base) throw new Error('no base_denom');
      const info = infoOfTracedBase(base);
      resolved.set(denom, info);
      return info;
    })
    .finally(() => resolving.delete(denom));
  resolving.set(denom, job);
  return job;
}

export const denomTraceForTests = {
  reset: () => {
    resolved.clear();
    resolving.clear();
  },
};
