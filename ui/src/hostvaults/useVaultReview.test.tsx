import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, onTestFinished, vi } from 'vitest';
import { ReviewOutdated } from '../chains/errors';
import type { ReviewBasis } from '../dialogs/useSigning';
import type { VaultTxPlan } from '../services/vaultTx';
import { useVaultReview, type FrozenTx, type VaultReview } from './useVaultReview';

// Pricing is the node's business; here a plan freezes as its own call.
vi.mock('../services/vaultTx', () => ({
  priceChecked: async (p: VaultTxPlan) => ({
    chain_id: '1',
    nonce: '0',
    max_priority_fee_per_gas: '1',
    max_fee_per_gas: '2',
    gas_limit: '21000',
    to: p.to,
    value: '0',
    data: p.data,
  }),
}));

const plan = (to: string) => (): VaultTxPlan => ({ owner: '0xowner', to, data: '0x', symbol: 'ETH', refuse: (e) => e });

/** A card with two reviews as the vault panels have them: actions `r`, activation `ra` writing the card's line. */
function mountCard(after: () => void) {
  const host = document.body.appendChild(document.createElement('div'));
  onTestFinished(() => {
    render(null, host);
    host.remove();
  });
  let card: { r: VaultReview; ra: VaultReview } | undefined;
  function Probe({ amount }: { amount: string }) {
    const basis: ReviewBasis = {
      account: 'core 0xowner',
      chain: 'ethereum-mainnet',
      target: 'send 0xvault',
      inputs: [amount],
    };
    const r = useVaultReview(basis, { after });
    const ra = useVaultReview({ ...basis, target: '0xintake', inputs: [] }, { line: r, after });
    card = { r, ra };
    return null;
  }
  return {
    show: (amount: string) => act(() => render(<Probe amount={amount} />, host)),
    get: () => card!,
    busy: () => card!.r.sending || card!.ra.sending,
  };
}

async function reviewed(m: ReturnType<typeof mountCard>, which: 'r' | 'ra') {
  await act(() => m.get()[which].review(plan(which), which));
  expect(m.get()[which].reviewed?.req.to).toBe(which);
}

describe("a vault card's line and busy flag", () => {
  it('a failure thrown after the transaction went out keeps its hash; the card is busy until then and is read again after', async () => {
    const after = vi.fn();
    const m = mountCard(after);
    await m.show('1');
    await reviewed(m, 'r');
    let fail: (e: Error) => void = () => undefined;
    const running = m.get().r.confirm(async () => {
      m.get().r.setResult({ ok: true, txHash: '0xsent', text: 'Moved 1 ETH to the pool' });
      await new Promise<void>((_ok, no) => (fail = no));
    });
    await act(async () => undefined);
    expect(m.busy()).toBe(true);
    expect(after).not.toHaveBeenCalled();
    await act(async () => {
      fail(new Error('the pool is unreachable'));
      await running;
    });
    expect(m.busy()).toBe(false);
    expect(m.get().r.result).toEqual({ ok: false, txHash: '0xsent', text: 'the pool is unreachable' });
    expect(after).toHaveBeenCalledTimes(1);
  });

  it('a failure before anything went out has no hash, and stays through an edit and a new review', async () => {
    const m = mountCard(() => undefined);
    await m.show('1');
    await reviewed(m, 'r');
    await act(() =>
      m.get().r.confirm(async (_tx: FrozenTx) => Promise.reject(new Error('the device refused to sign'))),
    );
    expect(m.get().r.result).toEqual({ ok: false, text: 'the device refused to sign' });
    await m.show('2');
    await reviewed(m, 'r');
    expect(m.get().r.result).toEqual({ ok: false, text: 'the device refused to sign' });
  });

  it('a confirm whose review no longer holds is that review step’s error, with a fresh review to make, and leaves no line', async () => {
    const moved =
      "This account's next nonce is 6 now, not 5 as reviewed — another transaction went out or was dropped since the review. Nothing was signed; review again.";
    const m = mountCard(() => undefined);
    await m.show('1');
    for (const which of ['r', 'ra'] as const) {
      await reviewed(m, which);
      await act(() => m.get()[which].confirm(async () => Promise.reject(new ReviewOutdated(moved))));
      expect(m.get()[which].error).toBe(moved);
      expect(m.get()[which].reviewed).toBeUndefined();
      expect(m.get().r.result).toBeUndefined();
      // The fresh review is made as any other, and clears the error.
      await reviewed(m, which);
      expect(m.get()[which].error).toBe('');
    }
  });

  it('the card shows the line of the action that ran last, whichever review it came from', async () => {
    const m = mountCard(() => undefined);
    await m.show('1');
    await reviewed(m, 'r');
    await act(() =>
      m.get().r.confirm(async () => m.get().r.setResult({ ok: true, txHash: '0xa', text: 'Sent 1 ETH' })),
    );
    await reviewed(m, 'ra');
    let finish: () => void = () => undefined;
    const running = m.get().ra.confirm(() => new Promise<void>((ok) => (finish = ok)));
    await act(async () => undefined);
    // The activation is under way: the send's line is gone and the whole card waits.
    expect(m.get().r.result).toBeUndefined();
    expect(m.busy()).toBe(true);
    await act(async () => {
      m.get().r.setResult({ ok: true, txHash: '0xb', text: 'Provisioning broadcast' });
      finish();
      await running;
    });
    expect(m.get().r.result?.text).toBe('Provisioning broadcast');
    expect(m.get().ra.result).toBeUndefined();
    expect(m.busy()).toBe(false);
  });
});
