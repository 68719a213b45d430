import { describe, expect, it } from 'vitest';
import {
  blockAccount,
  formatAge,
  formatHashrate,
  minerEndpoint,
  minerThreads,
  PAYOUT_OPTIONS,
  payoutOption,
  redeemMessage,
} from './figures';
import { startFailureState, watchedState } from './useMinerWorker';

describe('mine figures', () => {
  it.each([
    [undefined, '—'],
    [0, '—'],
    [-5, '—'],
    [999, '999 H/s'],
    [999.6, '1000 H/s'],
    [1000, '1.00 kH/s'],
    [1_234_567, '1.23 MH/s'],
  ])('hashrate %s reads %s', (hs, want) => expect(formatHashrate(hs as number | undefined)).toBe(want));

  it.each([
    ['morv1own', 'morv1own', 'you'],
    ['morv1abcdefghijklmnopqrstuvwxyz', 'morv1own', 'morv1abcde…wxyz'],
    ['sixteen-chars-ok', 'x', 'sixteen-chars-ok'],
  ])('block account %s (page account %s) reads %s', (acct, own, want) => expect(blockAccount(acct, own)).toBe(want));

  const now = 1_700_000_000_000;
  it.each([
    [0, '0s ago'],
    [59, '59s ago'],
    [60, '1m ago'],
    [90, '1m ago'],
    [3599, '59m ago'],
    [3600, '1h ago'],
    [86_399, '23h ago'],
    [86_400, '1d ago'],
  ])('a block %d s old is %s', (age, want) => expect(formatAge(now / 1000 - age, now)).toBe(want));

  it('splits the stratum endpoint, filling in what is missing', () => {
    expect(minerEndpoint()).toEqual({ host: 'mine.morv.example', port: 3333 });
    expect(minerEndpoint(':x')).toEqual({ host: 'mine.morv.example', port: 3333 });
    expect(minerEndpoint('pool.test:4444')).toEqual({ host: 'pool.test', port: 4444 });
  });

  it('runs two threads at every effort', () => {
    expect(['low', 'medium', 'high'].map(minerThreads)).toEqual([2, 2, 2]);
  });

  it('has eleven payout assets, native first and the fallback', () => {
    expect(PAYOUT_OPTIONS.map((o) => o.symbol)).toEqual([
      'ZEPH',
      'PAXG',
      'USDC',
      'BTC',
      'ETH',
      'ATOM',
      'INJ',
      'NTRN',
      'OSMO',
      'POL',
      'MORV',
    ]);
    expect(payoutOption('uusdc').label).toBe('USDC');
    expect(payoutOption('nope')).toBe(PAYOUT_OPTIONS[0]);
  });

  it.each([
    [
      { redeemed_coin: 1.5, asset: 'uusdc', fee_bps: 10, note: 'queued' },
      'Redeem requested: 1.500000000 ZEPH → uusdc (−0.1% bridge fee) · queued',
    ],
    [{ redeemed_coin: 2, asset: 'native', fee_bps: 0 }, 'Redeem requested: 2.000000000 ZEPH → native (no fee)'],
    [{ redeemed_coin: 0.25, asset: 'native' }, 'Redeem requested: 0.250000000 ZEPH → native (no fee)'],
  ])('redeem reply %j reads %s', (r, want) => expect(redeemMessage(r, 'zeph')).toBe(want));
});

describe('worker states', () => {
  it.each([
    ['native miner is not built into this binary', 'this build has no miner — rebuild with native:dev:miner'],
    ['NOT BUILT here', 'this build has no miner — rebuild with native:dev:miner'],
    ['pool refused', 'worker error: pool refused'],
  ])('a start failing with %s shows %s', (msg, want) => expect(startFailureState(msg)).toBe(want));

  it.each([
    ['starting…', true, 'starting…'],
    ['starting…', false, 'starting…'],
    ['worker stopped', true, 'running'],
    ['running', false, 'worker stopped'],
    ['worker error: x', false, 'worker error: x'],
    [
      'this build has no miner — rebuild with native:dev:miner',
      false,
      'this build has no miner — rebuild with native:dev:miner',
    ],
  ])('from %s, running=%s gives %s', (state, running, want) => expect(watchedState(state, running)).toBe(want));
});
