import { useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import type { VaultResult } from './parts';

/**
 * One busy flag and one result line for a card's actions: a thrown failure
 * becomes the result, keeping the hash of a transaction already sent;
 * `after` runs once the action ends either way.
 */
export function useVaultAction(after?: () => void) {
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<VaultResult | undefined>();
  async function act(run: () => Promise<void>) {
    setBusy(true);
    setResult(undefined);
    try {
      await run();
    } catch (e) {
      setResult((r) => (r?.hash ? { ok: false, hash: r.hash, text: errorText(e) } : { ok: false, text: errorText(e) }));
    } finally {
      setBusy(false);
      after?.();
    }
  }
  return { busy, result, setResult, act };
}
