import { render } from 'preact';
import { useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { within } from '../native/wait';
import { useClearOnEdit } from './useClearOnEdit';
import { useWaitBound } from './useWaitBound';

function mountForm() {
  const host = document.body.appendChild(document.createElement('div'));
  onTestFinished(() => {
    render(null, host);
    host.remove();
  });
  let api: { message: string; field: string; setMessage(m: string): void; setField(f: string): void } | undefined;
  function Form() {
    const [message, setMessage] = useState('');
    const [field, setField] = useState('a');
    useClearOnEdit(message, () => setMessage(''), [field]);
    api = { message, field, setMessage, setField };
    return null;
  }
  act(() => render(<Form />, host));
  return {
    get: () => api!,
    run: (f: () => void) => act(f),
  };
}

describe('a message belongs to the inputs it is about', () => {
  it('stays while they stay, and clears once one is edited', () => {
    const f = mountForm();
    f.run(() => f.get().setMessage('saved'));
    f.run(() => f.get().setField('a'));
    expect(f.get().message).toBe('saved');
    f.run(() => f.get().setField('b'));
    expect(f.get().message).toBe('');
    // Going back does not bring it back.
    f.run(() => f.get().setField('a'));
    expect(f.get().message).toBe('');
  });

  it('set together with a reset of the field it belongs to the new value', () => {
    const f = mountForm();
    f.run(() => {
      f.get().setField('');
      f.get().setMessage('wrong password');
    });
    expect(f.get().message).toBe('wrong password');
    f.run(() => f.get().setField('x'));
    expect(f.get().message).toBe('');
    // The same text again after a new attempt shows again.
    f.run(() => f.get().setMessage('wrong password'));
    expect(f.get().message).toBe('wrong password');
  });
});

describe('waits with a bound', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('within: the outcome when it comes in time, else the late value, and a later outcome is dropped', async () => {
    vi.useFakeTimers();
    let finish: (v: string) => void = () => undefined;
    const slow = within(new Promise<string>((ok) => (finish = ok)), 1000, () => 'late');
    await vi.advanceTimersByTimeAsync(999);
    const fast = within(Promise.resolve('answer'), 1000, () => 'late');
    await expect(fast).resolves.toBe('answer');
    await vi.advanceTimersByTimeAsync(1);
    finish('too late');
    await expect(slow).resolves.toBe('late');
    await expect(within(Promise.reject(new Error('refused')), 1000, () => 'late')).rejects.toThrow('refused');
    const silent = within(new Promise<string>(() => undefined), 1000, () => {
      throw new Error('did not answer');
    });
    const failed = expect(silent).rejects.toThrow('did not answer');
    await vi.advanceTimersByTimeAsync(1000);
    await failed;
  });

  it('useWaitBound turns true only after the bound, and a new key counts again', async () => {
    vi.useFakeTimers();
    const host = document.body.appendChild(document.createElement('div'));
    onTestFinished(() => {
      render(null, host);
      host.remove();
    });
    let over = false;
    function Probe({ waiting, k }: { waiting: boolean; k: string }) {
      over = useWaitBound(waiting, 5000, k);
      return null;
    }
    act(() => render(<Probe waiting k="1" />, host));
    await act(async () => void (await vi.advanceTimersByTimeAsync(4999)));
    expect(over).toBe(false);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(over).toBe(true);
    act(() => render(<Probe waiting k="2" />, host));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(over).toBe(false);
    act(() => render(<Probe waiting={false} k="2" />, host));
    await act(async () => void (await vi.advanceTimersByTimeAsync(6000)));
    expect(over).toBe(false);
  });
});
