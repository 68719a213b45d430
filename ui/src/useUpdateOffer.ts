// The running version and the update offered over it.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from './chains/errors';
import { appVersion, updateNotice } from './native/commands';
import { readStored, writeStored } from './native/storage';
import type { UpdateOffer } from './pageshell/UpdateBanner';
import { isNewerVersion } from './pageshell/version';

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
