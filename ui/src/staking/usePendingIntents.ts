// The bond intents stored but not yet admitted by the intake: counted, and
// re-sent while the tab is open.
import { useEffect, useState } from 'preact/hooks';
import { readStoredJson, writeStoredJson } from '../native/storage';
import { liquidSubmitBondIntent } from '../native/commands';
import { PENDING_KEY, admitted, validPending } from '../liquid/intents';

const RESEND_MS = 15_000;

/** Re-sends the stored intents not yet admitted; never runs twice at once. */
let resending = false;
async function resendPendingBondIntents(): Promise<void> {
  if (resending) return;
  resending = true;
  try {
    for (const intent of validPending(readStoredJson<unknown>(PENDING_KEY, []))) {
      try {
        if (admitted(await liquidSubmitBondIntent(intent))) {
          writeStoredJson(
            PENDING_KEY,
            validPending(readStoredJson<unknown>(PENDING_KEY, [])).filter((i) => i.messageRoot !== intent.messageRoot),
          );
        }
      } catch {
        /* left for the next round */
      }
    }
  } finally {
    resending = false;
  }
}

const pendingCount = () => validPending(readStoredJson<unknown>(PENDING_KEY, [])).length;

/** Forgets the stored intent of this message root: it needs no re-sending. */
export const dropPending = (root: string) =>
  writeStoredJson(
    PENDING_KEY,
    validPending(readStoredJson<unknown>(PENDING_KEY, [])).filter((i) => i.messageRoot !== root),
  );

/** The count of stored intents not yet admitted; they are re-sent while the tab is open. */
export function usePendingIntents() {
  const [pending, setPending] = useState(pendingCount);
  useEffect(() => {
    setPending(pendingCount());
    const round = () => void resendPendingBondIntents().then(() => setPending(pendingCount()));
    round();
    const timer = setInterval(round, RESEND_MS);
    return () => clearInterval(timer);
  }, []);
  return { pending, recount: () => setPending(pendingCount()) };
}
