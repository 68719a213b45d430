import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, onTestFinished, vi } from 'vitest';
import { REVIEW_EXPIRED, type ResultLine } from './signing';
import {
  ACCOUNT_CHANGED,
  CHAIN_CHANGED,
  INPUT_CHANGED,
  TARGET_CHANGED,
  useSigning,
  type ReviewBasis,
} from './useSigning';

type Hook = ReturnType<typeof useSigning<{ frozen: ReviewBasis }>>;

function mount() {
  const host = document.body.appendChild(document.createElement('div'));
  onTestFinished(() => {
    render(null, host);
    host.remove();
  });
  let hook: Hook | undefined;
  function Probe({ basis }: { basis: ReviewBasis }) {
    hook = useSigning<{ frozen: ReviewBasis }>(basis);
    return null;
  }
  return {
    show: (basis: ReviewBasis) => act(() => render(<Probe basis={basis} />, host)),
    get: () => hook!,
  };
}

const BASE: ReviewBasis = { account: 'morv1alpha', chain: 'morv', target: 'morvvaloper1alpha', inputs: ['5', '', ''] };

describe('a review belongs to the account, chain, target and inputs it was made from', () => {
  it.each([
    ['account', { ...BASE, account: 'morv1beta' }, ACCOUNT_CHANGED],
    ['chain', { ...BASE, chain: 'zidad' }, CHAIN_CHANGED],
    ['target', { ...BASE, target: 'morvvaloper1beta' }, TARGET_CHANGED],
    ['amount', { ...BASE, inputs: ['6', '', ''] }, INPUT_CHANGED],
    ['manual gas', { ...BASE, inputs: ['5', '90000', ''] }, INPUT_CHANGED],
    ['manual fee', { ...BASE, inputs: ['5', '', '10'] }, INPUT_CHANGED],
  ])('a change of the %s after the review signs nothing and says why', async (_what, changed, reason) => {
    const m = mount();
    await m.show(BASE);
    await act(() => m.get().runReview(async () => ({ frozen: BASE })));
    expect(m.get().reviewed?.frozen).toEqual(BASE);
    await m.show(changed);
    expect(m.get().reviewed).toBeUndefined();
    expect(m.get().error).toBe(reason);
    // Undoing the change does not bring the old review back.
    await m.show(BASE);
    expect(m.get().reviewed).toBeUndefined();
    const step = vi.fn(async () => ({ ok: true, text: 'signed' }));
    await act(() => m.get().runConfirm(step));
    expect(step).not.toHaveBeenCalled();
  });

  it('a change while the review is being made leaves no review to confirm', async () => {
    const m = mount();
    await m.show(BASE);
    let finish: (v: { frozen: ReviewBasis }) => void = () => undefined;
    const pending = m.get().runReview(() => new Promise((ok) => (finish = ok)));
    await m.show({ ...BASE, account: 'morv1beta' });
    await act(async () => {
      finish({ frozen: BASE });
      await pending;
    });
    expect(m.get().reviewed).toBeUndefined();
    expect(m.get().error).toBe(ACCOUNT_CHANGED);
  });

  it('an unchanged basis confirms the frozen review once', async () => {
    const m = mount();
    await m.show(BASE);
    await act(() => m.get().runReview(async () => ({ frozen: BASE })));
    await m.show({ ...BASE, inputs: [...BASE.inputs] });
    const step = vi.fn(async (r: { frozen: ReviewBasis }) => ({ ok: true, text: r.frozen.target ?? '' }));
    await act(() => m.get().runConfirm(step));
    await act(() => m.get().runConfirm(step));
    expect(step).toHaveBeenCalledTimes(1);
    expect(m.get().result?.text).toBe('morvvaloper1alpha');
  });

  it('a failed review says why until the request changes, and then says nothing', async () => {
    const m = mount();
    await m.show(BASE);
    await act(() => m.get().runReview(() => Promise.reject(new Error('insufficient funds'))));
    const refused = m.get().error;
    expect(refused).not.toBe('');
    // The same request shown again keeps the refusal.
    await m.show({ ...BASE, inputs: [...BASE.inputs] });
    expect(m.get().error).toBe(refused);
    // An amount held by the opener (no edit() wrapper) changed.
    await m.show({ ...BASE, inputs: ['4', '', ''] });
    expect(m.get().error).toBe('');
    await m.show(BASE);
    expect(m.get().error).toBe('');
  });

  it('a refused confirm says why until an input changes; a line about a sent transaction stays', async () => {
    const m = mount();
    await m.show(BASE);
    await act(() => m.get().runReview(async () => ({ frozen: BASE })));
    await act(() => m.get().runConfirm(async () => ({ ok: false, text: 'Not enough balance to cover that amount.' })));
    expect(m.get().result?.text).toBe('Not enough balance to cover that amount.');
    await m.show({ ...BASE, inputs: [...BASE.inputs] });
    expect(m.get().result?.text).toBe('Not enough balance to cover that amount.');
    await m.show({ ...BASE, inputs: ['4', '', ''] });
    expect(m.get().result).toBeUndefined();

    await act(() => m.get().runReview(async () => ({ frozen: BASE })));
    const failedOnChain = { ok: false, text: 'Executed but failed on-chain (code 5)', txHash: 'AB'.repeat(32) };
    await act(() => m.get().runConfirm(async () => failedOnChain));
    await m.show({ ...BASE, inputs: ['3', '', ''] });
    expect(m.get().result).toEqual(failedOnChain);
  });
});

describe('a review with its own end', () => {
  type Timed = { frozen: ReviewBasis; expiresAt: number };

  function mountTimed() {
    const host = document.body.appendChild(document.createElement('div'));
    onTestFinished(() => {
      render(null, host);
      host.remove();
      vi.useRealTimers();
    });
    let hook: ReturnType<typeof useSigning<Timed>> | undefined;
    function Probe() {
      hook = useSigning<Timed>(BASE);
      return null;
    }
    return { show: () => act(() => render(<Probe />, host)), get: () => hook! };
  }

  it('is dropped with the reason when its end comes', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'], now: 0 });
    const m = mountTimed();
    await m.show();
    await act(() => m.get().runReview(async () => ({ frozen: BASE, expiresAt: 1_000 })));
    await act(() => void vi.advanceTimersByTime(999));
    expect(m.get().reviewed?.expiresAt).toBe(1_000);
    await act(() => void vi.advanceTimersByTime(1));
    expect([m.get().reviewed, m.get().error]).toEqual([undefined, REVIEW_EXPIRED]);
  });

  // Confirm is pressed 5 ms before the review's end: the render that shows
  // the signing has run, the effects after it (which stop the timer) have not
  // when the end comes.
  it('being signed is never said to have expired, even when its end falls before the effects after the confirm', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'], now: 0 });
    const m = mountTimed();
    await m.show();
    await act(() => m.get().runReview(async () => ({ frozen: BASE, expiresAt: 1_000 })));
    await act(() => void vi.advanceTimersByTime(995));
    let signed: (line: ResultLine) => void = () => undefined;
    const step = vi.fn(() => new Promise<ResultLine>((ok) => (signed = ok)));
    const confirming = m.get().runConfirm(step);
    for (let i = 0; i < 20 && m.get().busy !== 'broadcast'; i++) await Promise.resolve();
    expect(m.get().busy).toBe('broadcast');
    vi.advanceTimersByTime(10);
    await act(async () => {
      signed({ ok: true, text: 'sent', txHash: 'AB'.repeat(32) });
      await confirming;
    });
    expect(step).toHaveBeenCalledTimes(1);
    expect([m.get().error, m.get().result?.text]).toEqual(['', 'sent']);
  });
});
