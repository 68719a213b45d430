// Where the focus goes as a signing inside a dialog runs, and what the dialog
// around it is asked to hold.
import { useEffect, useRef } from 'preact/hooks';
import { useFocusOnChange } from '../pageshell/useFocusOnChange';
import type { ResultLine } from './signing';

/** What a signing inside a dialog asks of it: hold against a stray click, and against Escape with the reason. */
export interface DialogHold {
  holdOpen: boolean;
  heldText?: string;
}

/**
 * Where the focus goes as a signing runs, when it was on the main button (or
 * fell to the page): to the review once it is made, then to the result line
 * of a confirm made here. Either is brought into view in any case. Put
 * `review`, `button` and `result` on those. `onHold` is told whenever the
 * dialog around should hold (a signing that is not the dialog's own).
 */
export function useSigningFocus(
  signing: { reviewed?: unknown; sent?: unknown; result?: ResultLine } & Partial<DialogHold>,
  onHold?: (hold?: DialogHold) => void,
) {
  const review = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const result = useRef<HTMLDivElement>(null);
  const { holdOpen = false, heldText } = signing;
  useEffect(() => {
    onHold?.({ holdOpen, heldText });
    return () => onHold?.(undefined);
  }, [holdOpen, heldText]);
  useFocusOnChange(review, signing.reviewed, [button], true);
  useFocusOnChange(result, signing.sent !== undefined && signing.result, [button], true);
  return { review, button, result };
}
