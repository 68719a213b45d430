import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, onTestFinished, vi } from 'vitest';
import type { VaultTxFacts, VaultTxPlan } from '../services/vaultTx';
import { useActivationEstimate } from './useActivationEstimate';

// Each price asked waits until the test answers it.
const asked: { plan: VaultTxPlan; answer: (f: VaultTxFacts) => void; fail: (e: Error) => void }[] = [];
vi.mock('../services/vaultTx', () => ({
  priceVaultTx: (plan: VaultTxPlan) => new Promise((answer, fail) => asked.push({ plan, answer, fail })),
}));

const facts: VaultTxFacts = {
  account: { balance_wei: '5000000' } as VaultTxFacts['account'],
  gas: 100n,
  gasLimit: 120n,
  maxFee: 30n,
  priority: 2n,
};

/** The panel as it calls the hook: a fresh plan at every render, none once the vault is deployed. */
function mount() {
  const host = document.body.appendChild(document.createElement('div'));
  onTestFinished(() => {
    render(null, host);
    host.remove();
    asked.length = 0;
  });
  let shown: ReturnType<typeof useActivationEstimate>;
  function Probe({ deployed, data, refresh }: { deployed: boolean; data: string; refresh: number }) {
    const plan = deployed
      ? undefined
      : { owner: '0xowner', to: '0xintake', data, symbol: 'ETH', refuse: (e: string) => e };
    shown = useActivationEstimate(plan, refresh);
    return null;
  }
  return {
    show: (deployed: boolean, data = '0xcall', refresh = 0) =>
      act(() => render(<Probe deployed={deployed} data={data} refresh={refresh} />, host)),
    shown: () => shown,
  };
}

describe('the activation estimate', () => {
  it('is asked once per call, again on a refresh or another call, not at every render', async () => {
    const m = mount();
    await m.show(false);
    await m.show(false);
    expect(asked).toHaveLength(1);
    await act(async () => asked[0].answer(facts));
    expect(m.shown()).toMatchObject({ maxCost: 3600n, expected: 1600n, balance: 5000000n });
    await m.show(false, '0xcall', 1);
    expect(asked).toHaveLength(2);
    expect(m.shown()).toBeUndefined();
    await m.show(false, '0xother', 1);
    expect(asked.map((a) => a.plan.data)).toEqual(['0xcall', '0xcall', '0xother']);
  });

  it('drops a price that arrives once the vault is found deployed, and shows a failure as its text', async () => {
    const m = mount();
    await m.show(false);
    await m.show(true);
    await act(async () => asked[0].answer(facts));
    expect(m.shown()).toBeUndefined();
    await m.show(false, '0xcall', 1);
    await act(async () => asked[1].fail(new Error('the node is unreachable')));
    expect(m.shown()).toBe('the node is unreachable');
  });
});
