import { describe, expect, it } from 'vitest';
import { BOND_ASSETS } from '../services/bondAssets';
import { previewText, withdrawableYield, withdrawMode } from './vaultYield';

const atom = BOND_ASSETS[0];

describe('withdraw preview', () => {
  it.each([
    [{ spendable: '1500', reserved_principal: 1000, floor_to_fire: 400 }, '500', 'sendhome'],
    [{ spendable: '1500', reserved_principal: 1000, floor_to_fire: 600 }, '500', 'claim'],
    [{ spendable: '1500', floor_to_fire: 1 }, '', 'claim'],
    [{ spendable: '1000', reserved_principal: '1000', floor_to_fire: 0 }, '', 'claim'],
    [{ spendable: '-5', reserved_principal: '-10', floor_to_fire: 0 }, '', 'claim'],
    [{ spendable: '1500', reserved_principal: '1000', floor_to_fire: 'x' }, '500', 'claim'],
    [{ spendable: ' 1500 ', reserved_principal: '1000', floor_to_fire: 0 }, '', 'claim'],
    [{ spendable: '0x5dc', reserved_principal: '1000', floor_to_fire: 0 }, '', 'claim'],
    [{ spendable: '1500', reserved_principal: '1000', floor_to_fire: '1e2' }, '500', 'claim'],
  ])('%j → yield %j, mode %s', (p, y, mode) => {
    expect(withdrawableYield(p)).toBe(y);
    expect(withdrawMode(p)).toBe(mode);
  });

  it.each([
    [null, 'Reading your withdrawable yield…'],
    [{ reason: 'below_floor', floor_to_fire: '2500000' }, 'worth more than the round trip (needs 2.5 ATOM).'],
    [{ reason: 'below_floor', floor_to_fire: 0 }, 'worth more than the round trip.'],
    [{ reason: 'authorization_unavailable' }, "Can't read Cosmos Hub right now"],
    [{ reason: 'weird' }, 'Withdrawal unavailable (weird).'],
  ])('%j reads %s', (p, text) => {
    expect(previewText(p, atom)).toContain(text);
  });
});
