// The shell's own state beside the root component: the running version and
// the update offered over it, the swipe between tabs, and the settling of
// payment records at unlock.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from './chains/errors';
import { readPendingSettles, setRecordsSettling } from './dialogs/payRecords';
import { appVersion, updateNotice } from './native/commands';
import { readStored, writeStored } from './native/storage';
import { swipeTarget, type TabKey } from './shell/tabs';
import type { UpdateOffer } from './shell/UpdateBanner';
import { isNewerVersion } from './shell/version';

export const DISMISSED_KEY = 'wallet.updateDismissedVersion';

/** The running version, and a newer one on offer (asked once, not on a phone) unless that one was dismissed. */
export function useUpdateOffer(native: boolean, isMobile: boolean) {
  const [version, setVersion] = useState('');
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const updateAsked = useRef(false);

  useEffect(() => {
    if (!native) return;
    let live = true;
    appVersion().then(
      (v) => live && setVersion(String(v)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [native]);

  useEffect(() => {
    if (!native || !version || isMobile || updateAsked.current) return;
    updateAsked.current = true;
    let live = true;
    updateNotice().then(
      (n) => {
        if (!live || !n) return;
        if (isNewerVersion(n.version, version) && n.version !== readStored(DISMISSED_KEY)) {
          setOffer({ version: n.version, notes: n.notes ?? '', page: n.download_page });
        }
      },
      (e) => console.warn(`[update check] ${errorText(e)}`),
    );
    return () => {
      live = false;
    };
  }, [native, version, isMobile]);

  const dismissOffer = () => {
    if (!offer) return;
    writeStored(DISMISSED_KEY, offer.version);
    setOffer(null);
  };

  return [version, offer, dismissOffer] as const;
}

/** A horizontal swipe moves to the neighbouring tab, unless gated or a dialog is open. */
export function useSwipe(tab: TabKey, gated: boolean, setTab: (tab: TabKey) => void) {
  const touchStart = useRef<{ x: number; y: number } | null>(null);
  const onTouchStart = (e: TouchEvent) => {
    const t = e.changedTouches[0];
    if (t) touchStart.current = { x: t.clientX, y: t.clientY };
  };
  const onTouchEnd = (e: TouchEvent) => {
    const start = touchStart.current;
    touchStart.current = null;
    const t = e.changedTouches[0];
    if (!start || !t || gated || document.querySelector('.modal-backdrop')) return;
    const next = swipeTarget(tab, t.clientX - start.x, t.clientY - start.y);
    if (next) setTab(next);
  };
  return [onTouchStart, onTouchEnd] as const;
}

/**
 * Settles the records of payments into the pool, for every owner, each time
 * the vault unlocks (a load that finds it unlocked included), before any
 * panel can sign: the send queue waits for this run.
 */
export function useRecordsSettle(unlocked: boolean) {
  useEffect(() => {
    if (!unlocked || readPendingSettles().length === 0) return;
    setRecordsSettling(import('./dialogs/payments').then((m) => m.settleRecords()));
  }, [unlocked]);
}
