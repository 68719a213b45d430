// A cash order in progress outlives the page: it is kept with its id, the
// quote it was placed on and what was asked for, until the desk completes,
// cancels or resolves it (a disputed order is kept too). A user who paid the
// seller can always reach it again.
import { readStoredJson, removeStored, writeStoredJson } from '../native/storage';
import {
  SETTLED_ORDER_STATES,
  isCashOrder,
  readCashOrder,
  readCashQuote,
  type CashOrder,
  type CashQuote,
} from './cashDesk';

export interface HeldCashOrder {
  order: CashOrder;
  quote: CashQuote | null;
  amountText: string;
  currency: string;
  targetDenom: string;
}

const heldKey = (recipient: string) => `fundcash.openOrder.${recipient}`;

/** An order the desk has not completed, cancelled or resolved yet, whatever state it was last seen in. */
export const isOpenOrder = (order: CashOrder | null | undefined): order is CashOrder =>
  Boolean(order?.order_id) && !SETTLED_ORDER_STATES.has(order?.contract_status ?? '');

/** The open order kept for the recipient, or nothing. */
export function readHeldOrder(recipient: string): HeldCashOrder | null {
  if (!recipient) return null;
  const raw = readStoredJson<Partial<Record<keyof HeldCashOrder, unknown>> | null>(heldKey(recipient), null);
  if (!raw || typeof raw !== 'object' || !isCashOrder(raw.order)) return null;
  const order = readCashOrder(raw.order);
  if (!isOpenOrder(order)) return null;
  const text = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);
  return {
    order,
    quote: raw.quote && typeof raw.quote === 'object' ? readCashQuote(raw.quote) : null,
    amountText: text(raw.amountText, '100'),
    currency: text(raw.currency, 'AUD'),
    targetDenom: text(raw.targetDenom, 'ubtc'),
  };
}

/** Keeps the order while it is open; once settled or cancelled it is forgotten. */
export function keepHeldOrder(recipient: string, held: HeldCashOrder): void {
  if (!recipient) return;
  if (isOpenOrder(held.order)) writeStoredJson(heldKey(recipient), held);
  else removeStored(heldKey(recipient));
}
