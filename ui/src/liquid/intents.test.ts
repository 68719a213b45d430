import { describe, expect, it } from 'vitest';
import { reencodeAddress } from '../chains/address';
import { CHAINS } from '../chains/registry';
import { BOND_ASSETS, SETUP_RESERVE_UNITS } from '../services/bondAssets';
import { stableValueJson, textRoot } from './canonicalJson';
import {
  buildBondIntent,
  buildLpIntent,
  lpBondMemo,
  toIntentNumber,
  validPending,
  withPending,
  type LiquidIntent,
} from './intents';
import type { BondSource } from './sources';
import { LIQUID_VENUES, venueHostAsset } from './venues';

const liquidAddress = 'liquid19rl4cm2hmr8afy4kldpxz3fka4jguq0azrmqyv';
const core = reencodeAddress(liquidAddress, 'morv');
const atom = BOND_ASSETS.find((a) => a.key === 'atom')!;
const chain = (id: string) => CHAINS.find((c) => c.id === id)!;
const source = (
  sourceChain: BondSource['sourceChain'],
  ingressChain: BondSource['ingressChain'],
  id: string,
): BondSource => ({
  chain: chain(id),
  denom: 'uatom',
  amount: '5000000',
  sourceChain,
  ingressChain,
  tracePath: '',
});
const NOW = Date.UTC(2026, 0, 2, 3, 4, 5, 678);
const bondInput = {
  asset: atom,
  owner: core,
  liquidAddress,
  amountUnits: '1000000' as string | undefined,
  source: source('core', 'core', 'morv') as BondSource | undefined,
  validator: ` ${atom.defaultValidator} `,
  connectionId: ' connection-1 ',
  configured: true,
  nowMs: NOW,
};

describe('bond intent', () => {
  it('fails on the first missing piece, in order', () => {
    const cases: [Partial<typeof bondInput>, string][] = [
      [{ amountUnits: undefined, source: undefined }, 'enter a ATOM amount to bond'],
      [
        { source: undefined, liquidAddress: '' },
        'one supported ATOM source must cover the bond plus the setup reserve',
      ],
      [{ liquidAddress: '', configured: false }, 'could not derive the Liquid wallet address'],
      [{ configured: false }, 'Liquid staking is not configured yet'],
      [{ amountUnits: '9007199254740992' }, 'bond amount is too large for this browser intent'],
      [{ amountUnits: '9007199254740991' }, 'gross bond deposit is too large for this browser intent'],
    ];
    for (const [change, text] of cases) expect(() => buildBondIntent({ ...bondInput, ...change }), text).toThrow(text);
  });

  it('carries the packet terms and roots of its canonical text', () => {
    const intent = buildBondIntent(bondInput);
    const p = intent.message.packet;
    const id = `${liquidAddress.slice(0, 12)}-${NOW.toString(36)}`;
    expect(intent.createdAt).toBe('2026-01-02T03:04:05.678Z');
    expect(p).toMatchObject({
      PacketID: `bond-ica-${id}`,
      GasEscrowReceiptID: `gas-escrow-${id}`,
      TimerActivationReceiptID: `timer-${id}`,
      BondUnits: 1_000_000,
      GrossDepositUnits: 1_000_000 + SETUP_RESERVE_UNITS,
      ICAPrincipalUnits: 1_000_000,
      HandshakeGasUnits: 50_000,
      EnteringRelayerGasUnits: 25_000,
      LiquidRelayerGasUnits: 25_000,
      SourceChain: 'core',
      IngressChain: 'core',
      ValidatorAddress: atom.defaultValidator,
      ICAConnectionID: 'connection-1',
      HostID: 'cosmoshub-4',
      WalletDerivationID: `${liquidAddress}/cosmoshub-4/0`,
      InterchainAccountID: `ica-${liquidAddress}-cosmoshub-4-0`,
    });
    expect(intent.packetRoot).toBe(textRoot(stableValueJson(p)));
    expect(intent.messageRoot).toBe(textRoot(stableValueJson(intent.message)));
    // Bond keys sort by bytes: BondUnits before BondingIntentID.
    const text = stableValueJson(p);
    expect(text.indexOf('"BondUnits"')).toBeLessThan(text.indexOf('"BondingIntentID"'));
  });

  it('pays the liquid relayer alone when the funds enter on the liquid chain', () => {
    const p = buildBondIntent({ ...bondInput, source: source('liquid', 'liquid', 'liquid-1') }).message.packet;
    expect([p.EnteringRelayerGasUnits, p.LiquidRelayerGasUnits]).toEqual([0, 50_000]);
  });
});

describe('LP intent', () => {
  const venue = LIQUID_VENUES[0];
  const lp = (symbol: string) => ({
    venueId: venue.id,
    hostAsset: venueHostAsset(venue),
    leg: venue.legs.find((l) => l.symbol === symbol)!,
    owner: core,
    liquidAddress,
    amountUnits: '2000000',
    source: source('bridge', 'core', 'bridge-1'),
    nowMs: NOW,
  });

  it('joins without a swap and names no validator', () => {
    const intent = buildLpIntent(lp('OSMO'));
    const p = intent.message.packet;
    expect(p.AddToPoolNoSwap).toBe(true);
    expect('ValidatorAddress' in p).toBe(false);
    expect(p).toMatchObject({
      PacketID: `lp-ica-${liquidAddress.slice(-8)}-${NOW}`,
      HostID: 'osmosis-1',
      AssetDenom: 'uosmo',
      CoreForwardRouteID: 'osmosis-lp-route',
      ICAConnectionID: 'connection-8',
    });
    expect(intent.message.type).toBe('liquid.venue.v1.RecordVenueLPBondIntent');
  });

  it('cannot be built for a leg that is not open', () => {
    expect(() => buildLpIntent(lp('USDC'))).toThrow('USDC liquidity is not enabled yet');
  });

  it('memo keeps its key order', () => {
    expect(lpBondMemo({ messageRoot: 'ab', icaPort: 'p', venueId: 'v', ingressChain: 'core' })).toBe(
      '{"type":"liquid_venue_lp_bond","message_root":"ab","ica_port":"p","venue_id":"v","ingress_chain":"core"}',
    );
  });
});

describe('numbers and the pending list', () => {
  it('intent numbers are positive safe integers', () => {
    expect(toIntentNumber('9007199254740991', 'x')).toBe(9007199254740991);
    expect(() => toIntentNumber(0n, 'ICA principal')).toThrow('ICA principal must be positive');
  });

  it('a ninth pending intent pushes out the oldest; a repeated root moves to the end', () => {
    const mk = (n: number) => ({ messageRoot: `r${n}` }) as LiquidIntent;
    let list: LiquidIntent[] = [];
    for (let n = 1; n <= 9; n++) list = withPending(list, mk(n));
    expect(list.map((i) => i.messageRoot)).toEqual(['r2', 'r3', 'r4', 'r5', 'r6', 'r7', 'r8', 'r9']);
    expect(
      withPending(list, mk(4))
        .map((i) => i.messageRoot)
        .slice(-2),
    ).toEqual(['r9', 'r4']);
    expect(validPending([{ messageRoot: 1 }, null, { messageRoot: 'x' }, 'y'])).toEqual([{ messageRoot: 'x' }]);
  });
});
