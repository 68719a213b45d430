// The automatic provider cycle, held by the shell so it keeps running
// whichever tab is shown. The cycle itself is loaded only once it is switched
// on or run by hand.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { ProviderActivity, ProviderLoop } from './cycle';

export interface ProviderLoopView {
  activity: ProviderActivity | undefined;
  runOnce(): void;
}

export function useProviderLoop(enabled: boolean, base: string, providerId: string, token: string): ProviderLoopView {
  const [activity, setActivity] = useState<ProviderActivity | undefined>(undefined);
  const [loop, setLoop] = useState<ProviderLoop | null>(null);
  const loading = useRef<Promise<ProviderLoop> | null>(null);
  const latest = useRef({ base, providerId, token });
  latest.current = { base, providerId, token };
  const load = useCallback(() => {
    loading.current ??= import('./nativeLoop').then(
      (m) => {
        const made = m.createNativeLoop(setActivity);
        setLoop(made);
        return made;
      },
      (e: unknown) => {
        loading.current = null;
        throw e;
      },
    );
    return loading.current;
  }, []);
  // A click right after an edit runs with the edited settings, before the
  // effect below has restarted the timer.
  loop?.use({ base, providerId, token });
  useEffect(() => {
    if (enabled) load().catch(() => undefined);
  }, [enabled, load]);
  useEffect(() => {
    loop?.configure(enabled, { base, providerId, token });
  }, [loop, enabled, base, providerId, token]);
  useEffect(() => () => loop?.stop(), [loop]);
  const runOnce = () => {
    if (loop) {
      loop.runOnce();
      return;
    }
    load().then(
      (l) => {
        l.use(latest.current);
        l.runOnce();
      },
      () => undefined,
    );
  };
  return { activity, runOnce };
}
