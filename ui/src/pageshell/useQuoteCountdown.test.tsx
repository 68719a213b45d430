import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { useQuoteCountdown } from './useQuoteCountdown';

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

  function probe(expiry: number) {
    const expired: number[] = [];
    let countdown = '';
    function Probe({ holding }: { holding: boolean }) {
      countdown = useQuoteCountdown(expiry, holding, () => expired.push(Date.now()));
      return null;
    }
    return { Probe, expired, countdown: () => countdown };
  }

  it('counts whole seconds and drops the quote once none is left, once', async () => {
    vi.useFakeTimers({ now: 0 });
    const p = probe(62_500);
    await act(() => render(<p.Probe holding={false} />, mount()));
    expect(p.countdown()).toBe('1m 02s');
    await act(async () => void (await vi.advanceTimersByTimeAsync(61_000)));
    expect([p.countdown(), p.expired]).toEqual(['1s', []]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(5_000)));
    expect([p.countdown(), p.expired]).toEqual(['', [62_000]]);
  });

  // The hold begins 5 ms before the countdown's next tick, which falls past
  // the quote's last whole second: the render that shows the signing or the
  // placing has run, the effects after it have not.
  it('never drops a quote being signed or placed, even on a tick between that render and its effects', async () => {
    vi.useFakeTimers({ now: 0 });
    const p = probe(1_990);
    const host = mount();
    await act(() => render(<p.Probe holding={false} />, host));
    expect(p.countdown()).toBe('1s');
    vi.advanceTimersByTime(995);
    render(<p.Probe holding />, host);
    vi.advanceTimersByTime(10);
    await act(async () => void (await vi.advanceTimersByTimeAsync(2_000)));
    expect(p.expired).toEqual([]);
    // The hold ended with the quote still shown (the desk refused the order): its past expiry drops it now.
    await act(async () => void render(<p.Probe holding={false} />, host));
    expect(p.expired).toEqual([3_005]);
    expect(p.countdown()).toBe('');
  });
});
