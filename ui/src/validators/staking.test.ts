import { describe, expect, it } from 'vitest';
import { bech32Encode } from '../native/encoding';
import { STAKING_UNREADABLE, stakingFrom, validatorsFrom } from '../chains/staking';
import { stakeDefaultGas, stakeSignIntent } from '../dialogs/NativeStakeModal';
import { votingShare } from './NativeValidatorsPage';

const valoper = (fill: number, prefix = 'morvvaloper', size = 20) =>
  bech32Encode(prefix, new Uint8Array(size).fill(fill));
const A = valoper(1);
const B = valoper(2);
const delegation = (validator: string, amount: unknown) => ({
  delegation: { validator_address: validator },
  balance: { denom: 'umorv', amount },
});

describe('staking state', () => {
  it('sorts delegations largest first, totals them and attaches whole reward amounts', () => {
    const s = stakingFrom(
      { delegation_responses: [delegation(A, '5'), delegation(B, '10'), { delegation: {} }] },
      {
        rewards: [
          {
            validator_address: A,
            reward: [
              { denom: 'umorv', amount: '12.75' },
              { denom: 'uzid', amount: '0.4' },
              { denom: '', amount: '9' },
            ],
          },
          { validator_address: B, reward: [{ denom: 'umorv', amount: '3.0' }] },
          { validator_address: '', reward: [{ denom: 'umorv', amount: '99' }] },
        ],
      },
    );
    expect(s.rows.map((r) => [r.validator, r.staked, r.rewards])).toEqual([
      [B, '10', [{ denom: 'umorv', amount: '3' }]],
      [A, '5', [{ denom: 'umorv', amount: '12' }]],
    ]);
    expect([s.totalStaked, s.totalRewards, s.validatorsWithRewards, s.hasRewards]).toEqual([
      '15',
      [{ denom: 'umorv', amount: '15' }],
      [A, B],
      true,
    ]);
  });

  // A figure the node gives in a form that does not read makes no position at all, never a smaller one.
  it.each<[string, unknown, unknown]>([
    ['a delegation in hex', '0x10', '1.5'],
    ['a delegation with spaces', ' 12 ', '1.5'],
    ['a negative delegation', '-5', '1.5'],
    ['a delegation without an amount', undefined, '1.5'],
    ['a reward in exponent form', '5', '1e3'],
    ['a negative reward', '5', '-0.5'],
  ])('%s is an error, not a figure', (_name, staked, reward) => {
    const s = stakingFrom(
      {
        delegation_responses: [
          delegation(A, '7'),
          { delegation: { validator_address: B }, balance: { denom: 'umorv', amount: staked } },
        ],
      },
      { rewards: [{ validator_address: A, reward: [{ denom: 'umorv', amount: reward }] }] },
    );
    expect([s.error, s.rows, s.totalStaked]).toEqual([STAKING_UNREADABLE, [], '0']);
  });

  it('a failed rewards read leaves rows without rewards and marks them unavailable', () => {
    const s = stakingFrom({ delegation_responses: [delegation(A, '7')] }, undefined);
    expect([s.rows[0].rewards, s.rewardsUnavailable, s.hasRewards]).toEqual([[], true, false]);
  });
});

describe('validator set', () => {
  const entry = (operator: string, tokens: string, extra: object = {}) => ({
    operator_address: operator,
    tokens,
    status: 'BOND_STATUS_BONDED',
    description: { moniker: ` v${tokens} ` },
    commission: { commission_rates: { rate: '0.050000000000000000' } },
    ...extra,
  });
  it('keeps this chain 20-byte operators, sorts by tokens and sums bonded tokens', () => {
    const { validators, totalBonded } = validatorsFrom(
      { prefix: 'morv' },
      {
        validators: [
          entry(A, '100'),
          entry(B, '900', { status: 'BOND_STATUS_UNBONDED', description: { moniker: '  ' } }),
          entry(valoper(3, 'zidadvaloper'), '5000'),
          entry(valoper(4, 'morvvaloper', 32), '5000'),
          entry(valoper(5), '300', { jailed: true, commission: {} }),
          entry(valoper(6), '0x5000'),
        ],
      },
    );
    expect(validators.map((v) => [v.moniker, v.tokens, v.bonded, v.jailed, v.commission])).toEqual([
      [B, '900', false, false, 0.05],
      ['v300', '300', true, true, 0],
      ['v100', '100', true, false, 0.05],
      ['v0x5000', null, true, false, 0.05],
    ]);
    expect(totalBonded).toBe(400);
    expect(votingShare(null, 400)).toBe('unreadable');
  });
  it.each<[string, number, string]>([
    ['5', 0, '—'],
    ['5', 10000, '<0.1%'],
    ['10', 10000, '0.1%'],
    ['2500', 10000, '25.0%'],
  ])('share of %s in %d is %s', (tokens, total, want) => expect(votingShare(tokens, total)).toBe(want));
});

describe('stake intents', () => {
  it.each<[string, Parameters<typeof stakeDefaultGas>[0], number, object]>([
    [
      'delegate',
      { mode: 'delegate', validator: A, moniker: 'a' },
      250000,
      { kind: 'delegate', validator: A, denom: 'umorv', amount: '7' },
    ],
    [
      'claim from three',
      { mode: 'claim', validators: [A, B, A], rewards: [] },
      360000,
      { kind: 'claim', validators: [A, B, A] },
    ],
    [
      'claim yield of two denoms',
      {
        mode: 'claim-yield',
        pool: [
          { denom: 'ua', amount: '1' },
          { denom: 'ub', amount: '2' },
        ],
      },
      152000,
      { kind: 'claimyield', denoms: ['ua', 'ub'] },
    ],
  ])('%s', (_name, intent, gas, sign) => {
    expect(stakeDefaultGas(intent)).toBe(gas);
    expect(stakeSignIntent({ denom: 'umorv' }, intent, '7')).toEqual(sign);
  });
});
