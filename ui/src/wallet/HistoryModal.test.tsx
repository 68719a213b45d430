import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { chainById } from '../chains/registry';
import { HistoryRow } from './HistoryModal';
import type { HistoryEntry } from './history';

const core = chainById('morv')!;
const row = (amount: unknown): HistoryEntry => ({
  hash: 'AB',
  height: 5,
  success: true,
  direction: 'in',
  counterparty: 'morv1x',
  denom: core.denom,
  amount: amount as string,
  kind: 'send',
});

describe('a history row', () => {
  const host = document.createElement('div');
  afterEach(() => render(null, host));

  it.each<[string, unknown, string | null]>([
    ['base units', '1500000', `+1.5 ${core.displayDenom}`],
    ['an exponent', '1e21', null],
    ['an exponent number', String(1e21), null],
    ['an object', String({}), null],
    ['hex', '0x10', null],
  ])('shows %s only when they read', async (_name, amount, want) => {
    await act(async () => render(<HistoryRow chain={core} row={row(amount)} />, host));
    expect(host.querySelector('.hist-amt')?.textContent ?? null).toBe(want);
    expect(host.querySelector('.hist-party')).not.toBeNull();
  });
});
