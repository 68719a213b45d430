import { describe, expect, it } from 'vitest';
import { followBond, type BondRecord } from './bondRecord';

describe('bond follow-up', () => {
  const record: BondRecord = { amount: '1000000', validator: 'v', createdAt: 'c', txHash: 'h', pending: false };
  it('settles only once the stake grew by the whole principal since the baseline', () => {
    const first = followBond(record, '5000000', 'T1');
    expect(first.delegatedBaseline).toBe('5000000');
    expect(followBond(first, '5999999', 'T2')).toBe(first);
    expect(followBond(first, '6000000', 'T3').settledAt).toBe('T3');
  });
});
