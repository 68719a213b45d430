import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { useQuoteCountdown } from './useCashFunding';

describe("a quote's countdown", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  function mount() {
    const host = document.body.appendChild(document.createElement('div'));
    onTestFinished(() => {
      render(null, host);
      host.remove();
    });
    return host;
  }

  // The order is placed 5 ms before the countdown's next tick, which falls
  // past the quote's expiry: the render that shows "Placing order…" has run,
  // the effects after it have not.
  it('never drops the quote of an order being placed, even on a tick between that render and its effects', async () => {
    vi.useFakeTimers({ now: 0 });
    const expired: number[] = [];
    let countdown = '';
    function Probe({ ordering }: { ordering: boolean }) {
      countdown = useQuoteCountdown(990, ordering, () => expired.push(Date.now()));
      return null;
    }
    const host = mount();
    act(() => render(<Probe ordering={false} />, host));
    expect(countdown).not.toBe('');
    vi.advanceTimersByTime(995);
    render(<Probe ordering />, host);
    vi.advanceTimersByTime(10);
    await act(async () => void (await vi.advanceTimersByTimeAsync(2000)));
    expect(expired).toEqual([]);
    // The desk refused the order: the quote's past expiry drops it now.
    await act(async () => void render(<Probe ordering={false} />, host));
    expect(expired.length).toBe(1);
    expect(countdown).toBe('');
  });
});
