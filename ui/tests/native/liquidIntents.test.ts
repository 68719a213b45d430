// The staking tab's intent builders against the native intent check: every
// asset the page offers for bonding and every open venue leg must give an
// intent the native side accepts for the wallet's liquid address, and an
// asset whose host the native table does not know must not be offered. The
// program named by MORV_LIQUID_INTENT_CHECK reads "kind<TAB>address<TAB>json"
// lines and answers "ok" or the failed check's text for each.
import { spawnSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { reencodeAddress } from '../../src/chains/address';
import { CHAINS } from '../../src/chains/registry';
import { buildBondIntent, buildLpIntent, type LiquidIntent } from '../../src/liquid/intents';
import type { BondSource } from '../../src/liquid/sources';
import { LIQUID_VENUES, venueHostAsset } from '../../src/liquid/venues';
import { BOND_ASSETS, isBondable } from '../../src/services/bondAssets';

const liquidAddress = 'liquid19rl4cm2hmr8afy4kldpxz3fka4jguq0azrmqyv';
const owner = reencodeAddress(liquidAddress, 'morv');
const bridge = CHAINS.find((c) => c.id === 'bridge-1')!;
const core = CHAINS.find((c) => c.id === 'morv')!;
const NOW = Date.UTC(2026, 4, 6, 7, 8, 9, 10);

function nativeCheck(items: { kind: 'bond' | 'lp'; intent: LiquidIntent }[]): string[] {
  const program = process.env.MORV_LIQUID_INTENT_CHECK;
  if (!program) throw new Error('MORV_LIQUID_INTENT_CHECK names the native program');
  // The command channel carries the intent as the JSON text the web view writes.
  const input = items.map((i) => `${i.kind}\t${liquidAddress}\t${JSON.stringify(i.intent)}\n`).join('');
  const done = spawnSync(program, { input, encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`native program failed: ${done.status} ${done.stderr}`);
  return done.stdout.split('\n').slice(0, items.length);
}

const source = (chain: typeof core, denom: string): BondSource => ({
  chain,
  denom,
  amount: '90000000',
  sourceChain: chain === core ? 'core' : 'bridge',
  ingressChain: 'core',
  tracePath: '',
});

function bond(asset: (typeof BOND_ASSETS)[number], src: BondSource) {
  return buildBondIntent({
    asset,
    owner,
    liquidAddress,
    amountUnits: '1234567',
    source: src,
    validator: asset.defaultValidator,
    connectionId: asset.defaultIcaConnectionId,
    configured: true,
    nowMs: NOW,
  });
}

describe('intents the native check accepts', () => {
  it('a bond of every offered asset, from each kind of source', () => {
    const offered = BOND_ASSETS.filter(isBondable);
    const items = offered.flatMap((a) =>
      [core, bridge].map((c) => ({ kind: 'bond' as const, intent: bond(a, source(c, a.denom)) })),
    );
    expect(nativeCheck(items)).toEqual(items.map(() => 'ok'));
  });

  it('an asset outside the native host table is not offered, and its intent would be refused', () => {
    const left = BOND_ASSETS.filter((a) => !isBondable(a));
    expect(left.map((a) => a.hostId)).toEqual(['akashnet-2']);
    const answers = nativeCheck(left.map((a) => ({ kind: 'bond', intent: bond(a, source(core, a.denom)) })));
    expect(answers).toEqual(['HostID akashnet-2 is not a supported bond host']);
  });

  it('an LP intent of every open venue leg', () => {
    const items = LIQUID_VENUES.flatMap((v) =>
      v.legs
        .filter((l) => l.lpEnabled)
        .map((leg) => ({
          kind: 'lp' as const,
          intent: buildLpIntent({
            venueId: v.id,
            hostAsset: venueHostAsset(v),
            leg,
            owner,
            liquidAddress,
            amountUnits: '765432',
            source: source(bridge, leg.assetDenom!),
            nowMs: NOW,
          }),
        })),
    );
    expect(items).toHaveLength(3);
    expect(nativeCheck(items)).toEqual(items.map(() => 'ok'));
  });

  it('a changed term after rooting is refused', () => {
    const intent = bond(BOND_ASSETS[0], source(core, 'uatom'));
    const tampered = {
      ...intent,
      message: { ...intent.message, packet: { ...intent.message.packet, BondUnits: 1234568 } },
    };
    expect(nativeCheck([{ kind: 'bond', intent: tampered }])[0]).not.toBe('ok');
  });
});
