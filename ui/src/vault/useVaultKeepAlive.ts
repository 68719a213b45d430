// Keeps an unlocked vault open while the user works and follows a native auto-lock.
import { useEffect, useRef } from 'preact/hooks';
import { vaultKeepAlive, vaultUnlocked } from '../native/commands';
import { inNativeShell } from '../native/ipc';
import type { VaultSession } from './session';

const KEEP_ALIVE_EVERY_MS = 15_000;
const LOCK_CHECK_EVERY_MS = 30_000;

/**
 * While unlocked in the native window: a keep-alive on user input at most
 * every 15 s, and a lock check every 30 s that follows a native auto-lock.
 */
export function useVaultKeepAlive(session: VaultSession): void {
  const lockRef = useRef(session.lock);
  lockRef.current = session.lock;
  const active = inNativeShell() && session.state === 'unlocked';

  useEffect(() => {
    if (!active) return;
    let lastSent = 0;
    let stopped = false;
    const onInput = () => {
      const now = Date.now();
      if (now - lastSent < KEEP_ALIVE_EVERY_MS) return;
      lastSent = now;
      vaultKeepAlive().catch(() => undefined);
    };
    const events = ['mousedown', 'keydown', 'wheel', 'touchstart'] as const;
    for (const e of events) window.addEventListener(e, onInput, { passive: true });
    const timer = window.setInterval(() => {
      vaultUnlocked().then(
        (unlocked) => {
          if (!unlocked && !stopped) void lockRef.current().catch(() => undefined);
        },
        () => {
          if (!stopped) void lockRef.current().catch(() => undefined);
        },
      );
    }, LOCK_CHECK_EVERY_MS);
    return () => {
      stopped = true;
      for (const e of events) window.removeEventListener(e, onInput);
      window.clearInterval(timer);
    };
  }, [active]);
}
