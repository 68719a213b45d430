// The Fund tab's state: the amount, currency and target asked for, the live
// prices and rate behind the local estimate, and the desk's quote and order
// with the countdown and polling that follow them.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { reencodeAddress } from '../chains/address';
import { fetchBridgeManifest } from '../services/bridge';
import { getUsdPrice, type SwapAsset } from '../valuation/pricing';
import {
  CASH_TARGETS,
  ORDER_POLL_MS,
  PAID_REFUSED,
  PAID_UNREACHABLE,
  PAID_UNREAD,
  PLACE_REFUSED,
  PLACE_UNREACHABLE,
  PLACE_UNREAD,
  confirmCashPaid,
  deskFailureText,
  estimateCashFunding,
  fetchCashOrder,
  fetchFiatPerUsd,
  narrowTargets,
  parseFiatAmount,
  placeCashOrder,
  quoteExpiry,
  readQuoteReply,
  readOrderReply,
  requestCashQuote,
  type CashOrder,
  type CashQuote,
  type DeskReply,
} from './cashDesk';
import { useQuoteCountdown } from '../pageshell/useQuoteCountdown';
import { isOpenOrder, keepHeldOrder, readHeldOrder, type HeldCashOrder } from './heldOrder';

export function recipientOf(account: string): string {
  try {
    return reencodeAddress(account, 'bridge');
  } catch {
    return '';
  }
}

/** The assets cash can buy (narrowed to the bridge's Bitcoin routes once known) and the one chosen. */
function useCashTargets(initial = 'ubtc') {
  const [targets, setTargets] = useState(CASH_TARGETS);
  const [targetDenom, setTargetDenom] = useState(initial);
  useEffect(() => {
    let live = true;
    fetchBridgeManifest()
      .then((routes) => {
        if (live && routes.some((r) => r.source_asset.toUpperCase() === 'BTC'))
          setTargets(narrowTargets(CASH_TARGETS, routes));
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (targets.length && !targets.some((a) => a.denom === targetDenom)) setTargetDenom(targets[0].denom);
  }, [targets, targetDenom]);
  return { targets, targetDenom, setTargetDenom };
}

/**
 * The live USD prices of Bitcoin and of the target asset. Prices read for an
 * earlier target are never answered for the current one, not even for the
 * frame before a new read starts.
 */
function useSpotPrices(targetDenom: string) {
  const [spot, setSpot] = useState<{ denom: string; btc?: number; target?: number }>({ denom: '' });
  const [priceError, setPriceError] = useState('');
  const [priceLoading, setPriceLoading] = useState(false);
  useEffect(() => {
    let live = true;
    setPriceLoading(true);
    setPriceError('');
    Promise.all([getUsdPrice('ubtc'), getUsdPrice(targetDenom || 'ueth')])
      .then(([btc, t]) => {
        if (!live) return;
        setSpot({ denom: targetDenom, btc: btc?.usd, target: t?.usd });
        if (!btc || !t) setPriceError('Live price unavailable — try again shortly.');
      })
      .catch(() => live && setPriceError('Live price unavailable — try again shortly.'))
      .finally(() => live && setPriceLoading(false));
    return () => {
      live = false;
    };
  }, [targetDenom]);
  const mine = spot.denom === targetDenom;
  return {
    btcSpot: mine ? spot.btc : undefined,
    targetSpot: mine ? spot.target : undefined,
    priceError,
    priceLoading,
  };
}

/**
 * How many units of the currency one USD buys right now (1 for USD itself).
 * A rate read for an earlier currency is never answered for the current one.
 */
function useFiatRate(currency: string) {
  const [rate, setRate] = useState<{ currency: string; perUsd?: number; failed?: boolean }>({ currency: '' });
  useEffect(() => {
    if (currency === 'USD') return;
    let live = true;
    fetchFiatPerUsd(currency)
      .then((perUsd) => live && setRate({ currency, perUsd, failed: perUsd === undefined }))
      .catch(() => live && setRate({ currency, failed: true }));
    return () => {
      live = false;
    };
  }, [currency]);
  if (currency === 'USD') return { fiatPerUsd: 1, rateError: '' };
  const mine = rate.currency === currency;
  return {
    fiatPerUsd: mine ? rate.perUsd : undefined,
    rateError: mine && rate.failed ? `Live ${currency} rate unavailable — try again shortly, or use USD.` : '',
  };
}

// A kept order is asked about again every ten seconds until the desk
// completes, cancels or resolves it. An answer about it that does not read
// leaves it as it was last seen, and says so.
function useOrderPolling(
  order: CashOrder | null,
  takeOrder: (order: CashOrder) => void,
  setUnread: (unread: boolean) => void,
) {
  const orderId = order?.order_id ?? '';
  const kept = isOpenOrder(order);
  // An order shown from storage is asked about at once: its stored state may be old.
  const stored = useRef(orderId);
  useEffect(() => {
    setUnread(false);
    if (!orderId || !kept) return;
    let live = true;
    const poll = () =>
      fetchCashOrder(orderId).then((reply) => {
        if (!live) return;
        const read = readOrderReply(reply, orderId);
        if (read) takeOrder(read);
        else setUnread(true);
      });
    if (stored.current === orderId) void poll();
    stored.current = '';
    const timer = setInterval(poll, ORDER_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [orderId, kept]);
}

export type CashFunding = ReturnType<typeof useCashFunding>;

/**
 * Continue: asks the desk for a quote of what the form shows now, as a new
 * page state; an answer to an older one is dropped.
 */
function askQuote(
  r: {
    latest: { current: CashForm };
    askedFor: { current: string };
    asked: { current: number };
    lockedRef: { current: boolean };
  },
  targets: readonly SwapAsset[],
  recipient: string,
  set: {
    clear: () => void;
    setQuoting: (b: boolean) => void;
    setQuote: (q: CashQuote) => void;
    setMessage: (m: string) => void;
    setUnreachable: (b: boolean) => void;
  },
) {
  const { latest, askedFor, asked, lockedRef } = r;
  const { clear, setQuoting, setQuote, setMessage, setUnreachable } = set;
  return async () => {
    const form = latest.current;
    const amount = parseFiatAmount(form.amountText);
    const symbol = targets.find((a) => a.denom === form.targetDenom)?.symbol ?? '';
    if (amount === undefined || lockedRef.current) return;
    askedFor.current = formKey(form);
    const mine = ++asked.current;
    const current = () => asked.current === mine;
    setQuoting(true);
    clear();
    try {
      const reply = await requestCashQuote({
        fiatCurrency: form.currency,
        fiatAmount: amount,
        targetSymbol: symbol,
        recipient,
      });
      if (!current()) return;
      const read = readQuoteReply(reply, amount, form.currency);
      if (read.quote) setQuote(read.quote);
      else if (read.message) setMessage(read.message);
      else setUnreachable(true);
    } catch {
      if (current()) setUnreachable(true);
    } finally {
      if (current()) setQuoting(false);
    }
  };
}

interface CashForm {
  amountText: string;
  currency: string;
  targetDenom: string;
}

const formKey = (f: CashForm) => `${f.amountText}|${f.currency}|${f.targetDenom}`;

/**
 * The form as it is now (`latest`), set by each change before it is
 * rendered, so a quote is asked for what it shows; the form a quote was last
 * asked for (`askedFor`), whose rendering drops no quote; and the setters,
 * which change nothing while an order is open.
 */
function useLatestForm(form: CashForm, locked: { current: boolean }) {
  const latest = useRef(form);
  latest.current = form;
  const askedFor = useRef('');
  const guard =
    <K extends keyof CashForm>(set: (v: string) => void, key: K) =>
    (v: string) => {
      if (locked.current) return;
      latest.current = { ...latest.current, [key]: v };
      set(v);
    };
  return { latest, askedFor, guard };
}

/** What the typed amount buys at the live prices, with why it cannot be told. */
function useCashEstimate(amount: number | undefined, currency: string, target: SwapAsset | undefined) {
  const targetDenom = target?.denom ?? '';
  const { btcSpot, targetSpot, priceError, priceLoading } = useSpotPrices(targetDenom);
  const { fiatPerUsd, rateError } = useFiatRate(currency);
  const estimate =
    target && btcSpot !== undefined && targetSpot !== undefined && fiatPerUsd !== undefined && amount !== undefined
      ? estimateCashFunding({
          fiatAmount: amount,
          fiatCurrency: currency,
          fiatPerUsd,
          targetDenom,
          targetSymbol: target.symbol,
          btcSpotUsd: btcSpot,
          targetSpotUsd: targetSpot,
        })
      : undefined;
  return { estimate, priceError, priceLoading, fiatPerUsd, rateError };
}

/**
 * Placing the order of a quote and confirming its payment: each one desk
 * call that answers with the order. An order that reads (the one asked
 * about, for a confirmation) replaces the one shown; anything else leaves
 * its text. An answer to an older page state (`asked`) is dropped.
 */
function useOrderCalls(
  asked: { current: number },
  quote: CashQuote | null,
  order: CashOrder | null,
  set: {
    setMessage: (m: string) => void;
    setOrdering: (b: boolean) => void;
    setConfirming: (b: boolean) => void;
    takeOrder: (o: CashOrder) => void;
  },
) {
  const orderCall = async (
    setBusy: (busy: boolean) => void,
    call: () => Promise<DeskReply>,
    orderId: string | undefined,
    texts: [string, string, string],
  ) => {
    const mine = asked.current;
    const current = () => asked.current === mine;
    setBusy(true);
    set.setMessage('');
    try {
      const reply = await call();
      if (!current()) return;
      const read = reply.unreachable ? undefined : readOrderReply(reply.data, orderId);
      if (read) set.takeOrder(read);
      else set.setMessage(deskFailureText(reply, ...texts));
    } finally {
      if (current()) setBusy(false);
    }
  };
  const place = () =>
    quote &&
    orderCall(set.setOrdering, () => placeCashOrder(quote.quote_id), undefined, [
      PLACE_UNREACHABLE,
      PLACE_REFUSED,
      PLACE_UNREAD,
    ]);
  const paid = () =>
    order &&
    orderCall(set.setConfirming, () => confirmCashPaid(order.order_id), order.order_id, [
      PAID_UNREACHABLE,
      PAID_REFUSED,
      PAID_UNREAD,
    ]);
  return { place, paid };
}

/** The open order kept for the recipient: shown again, with what it was placed for, and kept up to date. */
function useHeldOrder(
  recipient: string,
  now: Omit<HeldCashOrder, 'order'> & { order: CashOrder | null },
  restore: (h: HeldCashOrder) => void,
) {
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const h = readHeldOrder(recipient);
    if (h) restore(h);
  }, [recipient]);
  useEffect(() => {
    if (now.order) keepHeldOrder(recipient, { ...now, order: now.order });
  }, [now.order]);
}

export function useCashFunding(account: string) {
  const recipient = account.trim() ? recipientOf(account) : '';
  const [held] = useState(() => readHeldOrder(recipient));
  const [amountText, setAmountText] = useState(held?.amountText ?? '100');
  const [currency, setCurrency] = useState<string>(held?.currency ?? 'AUD');
  const { targets, targetDenom, setTargetDenom } = useCashTargets(held?.targetDenom);
  const [quote, setQuote] = useState<CashQuote | null>(held?.quote ?? null);
  const [order, setOrder] = useState<CashOrder | null>(held?.order ?? null);
  // The desk's last answer about the kept order did not read.
  const [orderUnread, setOrderUnread] = useState(false);
  const takeOrder = (o: CashOrder) => {
    setOrder(o);
    setOrderUnread(false);
  };
  // While an order is open, what it was placed for stays as it is.
  const locked = isOpenOrder(order);
  const lockedRef = useRef(locked);
  lockedRef.current = locked;
  const [message, setMessage] = useState('');
  const [unreachable, setUnreachable] = useState(false);
  const [quoting, setQuoting] = useState(false);
  const [ordering, setOrdering] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [expired, setExpired] = useState(false);
  /** Forgets the quote, the order and what the desk last said. */
  const clear = () => {
    setQuote(null);
    setOrder(null);
    setMessage('');
    setUnreachable(false);
    setExpired(false);
  };
  // The page state a desk answer belongs to: any change of amount, currency or
  // target (and each new quote request) starts a new one, and an answer to an
  // older one is dropped.
  const asked = useRef(0);
  const { latest, askedFor, guard } = useLatestForm({ amountText, currency, targetDenom }, lockedRef);

  const target = targets.find((a) => a.denom === targetDenom);
  const symbol = target?.symbol ?? '';
  useHeldOrder(recipient, { order, quote, amountText, currency, targetDenom }, (h) => {
    setAmountText(h.amountText);
    setCurrency(h.currency);
    setTargetDenom(h.targetDenom);
    setQuote(h.quote);
    setOrder(h.order);
  });

  // A new amount, currency or target makes any quote and order stale; an
  // open order is kept (its inputs are locked while it is open). This runs as
  // the change is rendered, before the next click is handled: a quote asked
  // for right after the change belongs to the new inputs and is not dropped.
  useLayoutEffect(() => {
    if (lockedRef.current || askedFor.current === formKey({ amountText, currency, targetDenom })) return;
    asked.current += 1;
    clear();
    setQuoting(false);
    setOrdering(false);
    setConfirming(false);
  }, [amountText, currency, targetDenom]);

  const amount = parseFiatAmount(amountText);
  const { estimate, priceError, priceLoading, fiatPerUsd, rateError } = useCashEstimate(amount, currency, target);

  const expiry = quote && !order ? quoteExpiry(quote) : undefined;
  // At zero the quote and its address are dropped. While the order is being
  // placed the desk's answer decides: an order replaces the quote, and a
  // refusal lets a past expiry drop it then.
  const countdown = useQuoteCountdown(expiry, ordering, () => {
    setQuote(null);
    setExpired(true);
  });
  useOrderPolling(order, takeOrder, setOrderUnread);

  const refs = { latest, askedFor, asked, lockedRef };
  const cont = askQuote(refs, targets, recipient, { clear, setQuoting, setQuote, setMessage, setUnreachable });

  const { place, paid } = useOrderCalls(asked, quote, order, { setMessage, setOrdering, setConfirming, takeOrder });

  return {
    locked,
    amountText,
    setAmountText: guard(setAmountText, 'amountText'),
    currency,
    setCurrency: guard(setCurrency, 'currency'),
    targets,
    targetDenom,
    setTargetDenom: guard(setTargetDenom, 'targetDenom'),
    target,
    symbol,
    recipient,
    priceError,
    priceLoading,
    fiatPerUsd,
    rateError,
    quote,
    order,
    orderUnread,
    message,
    unreachable,
    quoting,
    ordering,
    confirming,
    expired,
    countdown,
    amount,
    estimate,
    cont,
    place,
    paid,
  };
}
