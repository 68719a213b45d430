import { useEffect, useState } from 'preact/hooks';
import { fetchZephGoldVaultStatus, type ZephGoldVaultStatus } from '../services/vaults';

export const ZEPH_POLL_MS = 30_000;

/** The Zephyr status of a Cosmos identity, read at once and every 30 s; failures keep the last one. */
export function useZephStatus(
  cosmos: string,
  enabled: boolean,
  preview?: ZephGoldVaultStatus,
): ZephGoldVaultStatus | undefined {
  const [status, setStatus] = useState<ZephGoldVaultStatus | undefined>(preview);
  useEffect(() => {
    if (preview || !enabled || !cosmos) return;
    let on = true;
    const read = () =>
      fetchZephGoldVaultStatus(cosmos).then(
        (s) => on && setStatus(s),
        () => undefined,
      );
    read();
    const t = setInterval(read, ZEPH_POLL_MS);
    return () => {
      on = false;
      clearInterval(t);
    };
  }, [cosmos, enabled, preview]);
  return preview ?? status;
}
