import { afterEach, describe, expect, it } from 'vitest';
import { CHAINS } from '../chains/registry';
import { BOND_ASSETS } from '../services/bondAssets';
import {
  bondReadiness,
  chooseSource,
  covers,
  ibcVoucherDenom,
  maxUnits,
  ownChainSources,
  shortRef,
  sourceFeeUnits,
  stakeValidator,
  type BondSource,
} from './sources';

const chain = (id: string) => CHAINS.find((c) => c.id === id)!;
const src = (id: string, key: BondSource['sourceChain'], amount: string, denom = 'uatom'): BondSource => ({
  chain: chain(id),
  denom,
  amount,
  sourceChain: key,
  ingressChain: key === 'bridge' ? 'core' : key,
  tracePath: '',
});
const routable = (s: BondSource, yes = true) => ({ ...s, routable: yes });

describe('sources', () => {
  it('1 ATOM needs a source of at least 1,050,001 units', () => {
    const need = 1_000_000n + 50_000n;
    expect(covers({ amount: '1050000' }, need)).toBe(false);
    expect(covers({ amount: '1050001' }, need)).toBe(true);
  });

  it('readiness of the examples', () => {
    const need = 1_050_000n;
    const split = bondReadiness(
      [routable(src('morv', 'core', '600000')), routable(src('bridge-1', 'bridge', '600000'))],
      need,
    );
    expect(split).toMatchObject({ kind: 'split', largest: 600_000n, total: 1_200_000n });
    const zidad = bondReadiness([routable(src('zidad', 'zidad', '700000'), false)], need);
    expect(zidad).toEqual({ kind: 'no_route', stranded: { units: 700_000n, chainIds: ['zidad'] } });
    expect(bondReadiness([routable(src('morv', 'core', '2000000'))], need).kind).toBe('ready');
    expect(bondReadiness([routable(src('morv', 'core', '900000'))], need).kind).toBe('short');
    expect(bondReadiness([], need).kind).toBe('no_balance');
  });

  it('the maximum is always a bond some source covers', () => {
    // The core chain pays fees in its own coin; zidad in its own, not in ATOM vouchers (fee 0).
    for (const s of [src('morv', 'core', '3000000', 'umorv'), src('zidad', 'zidad', '3000000')]) {
      const max = maxUnits(s)!;
      expect(chooseSource([s], max + 50_000n)).toBe(s);
      expect(chooseSource([s], max + 1n + 50_000n + sourceFeeUnits(s.chain, s.denom))).toBeUndefined();
    }
    expect(maxUnits(src('morv', 'core', '50001'))).toBeUndefined();
  });

  it('a chosen source is the largest that covers; ties go by chain id', () => {
    const a = src('zidad', 'zidad', '2000000');
    const b = src('morv', 'core', '2000000');
    expect(chooseSource([a, b, src('morv', 'core', '1100000')], 1_050_000n)).toBe(b);
    expect(chooseSource([a, b], 1_050_000n, 'list order')).toBe(a);
  });

  it('own-chain sources count vouchers by their label and skip the bridge chain', () => {
    const zidad = chain('zidad');
    const atomVoucher = zidad.feeTokens.find((t) => t.displayDenom === 'ATOM')!.denom;
    const atom = BOND_ASSETS[0];
    expect(
      ownChainSources(
        zidad,
        [
          { denom: atomVoucher, amount: '5' },
          { denom: 'ukelv', amount: '9' },
          { denom: atomVoucher, amount: '0' },
        ],
        atom,
      ),
    ).toHaveLength(1);
    expect(ownChainSources(chain('bridge-1'), [{ denom: 'uatom', amount: '5' }], atom)).toEqual([]);
  });

  it('the voucher denomination of a one-hop transfer', () => {
    expect(ibcVoucherDenom('channel-0', 'uatom')).toBe(
      'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2',
    );
  });

  it('formatters', () => {
    expect(shortRef('abcdefghijklmnopqrstuvwxyz0123456789')).toBe('abcdefghijkl...23456789');
    expect(shortRef('')).toBe('');
  });
});

describe('the validator of a bond and of a self-stake', () => {
  afterEach(() => localStorage.clear());
  const axl = BOND_ASSETS.find((a) => a.key === 'axl')!;
  it('the configured default wins over a stored choice', () => {
    localStorage.setItem(axl.validatorStorageKey, 'axelarvaloper1someoneelse');
    expect(stakeValidator(axl)).toBe(axl.defaultValidator);
  });
  it('a stored choice serves only an asset without a default, and only with the validator prefix', () => {
    const bare = { ...axl, defaultValidator: '' };
    localStorage.setItem(axl.validatorStorageKey, ' cosmosvaloper1wrongchain ');
    expect(stakeValidator(bare)).toBe('');
    localStorage.setItem(axl.validatorStorageKey, ' axelarvaloper1mine ');
    expect(stakeValidator(bare)).toBe('axelarvaloper1mine');
  });
});
