// The Fund tab: buy an asset with cash from a peer seller of Bitcoin, through
// the bridge service's funding desk. A local estimate first, then a bound
// quote, an order followed to its end, and the user's word that they paid.
// A second box opens a no-account swap of coins the user already holds.
import { useEffect, useRef, useState } from 'preact/hooks';
import { reencodeAddress } from '../chains/address';
import { ethAddress } from '../native/commands';
import { inNativeShell } from '../native/ipc';
import { countdownText } from '../shell/countdown';
import { fetchBridgeManifest } from '../services/bridge';
import type { PageProps } from '../shell/types';
import { getUsdPrice } from '../valuation/pricing';
import {
  CASH_TARGETS,
  FIAT_CURRENCIES,
  ORDER_POLL_MS,
  PAID_REFUSED,
  PAID_UNREACHABLE,
  PLACE_REFUSED,
  PLACE_UNREACHABLE,
  POLLED_ORDER_STATES,
  SWAP_LINK_ASSETS,
  buildSwapLink,
  confirmCashPaid,
  deskFailureText,
  estimateCashFunding,
  fetchCashOrder,
  fetchFiatPerUsd,
  isCashOrder,
  isCashQuoteReady,
  landsInText,
  narrowTargets,
  orderStateText,
  ordersOffText,
  parseFiatAmount,
  payExactlyText,
  placeCashOrder,
  quoteExpiry,
  quoteNote,
  readCashOrder,
  readCashQuote,
  requestCashQuote,
  type BreakdownLine,
  type CashOrder,
  type CashQuote,
  type DeskReply,
} from './cashDesk';

const INTRO_EMPTY = 'Fund your wallet with cash — pay a peer, receive crypto. The wallet never touches your money.';
const INTRO =
  'Fund with cash. Choose what you want and how much to spend — one live rate from real peer offers, all fees shown, and it arrives in your wallet as the asset you picked. The wallet never touches your money.';
const ESTIMATE_NOTE =
  'Preview from current market prices and typical costs. Continue fetches the live quote — the real peer-offer rate, the exact fees, and your one-time Bitcoin route — before anything is paid.';
const EXPIRED_NOTE =
  "That quote expired, so its Bitcoin address was retired — don't pay an address from an expired quote. Continue again for a fresh quote and address.";
const SWAP_TEXT =
  'Swap coins you already have into another asset with no sign-up and no ID. Opens Trocador, which shops 20+ no-KYC exchanges for the best rate; you send your coin and set where it lands. The wallet never touches your funds — it just opens the swap.';

function recipientOf(account: string): string {
  try {
    return reencodeAddress(account, 'bridge');
  } catch {
    return '';
  }
}

function Breakdown({ title, lines }: { title: string; lines: readonly BreakdownLine[] }) {
  return (
    <div class="fund-breakdown">
      <div class="field-label">{title}</div>
      {lines.map((l, i) => (
        <div key={i} class={`fund-line${l.deduction ? ' fund-line-deduction' : ''}${l.emphasis ? ' fund-line-emphasis' : ''}${i === lines.length - 1 ? ' fund-line-last' : ''}`}>
          <div class="fund-line-row">
            <span>{l.label}</span>
            <span class="fund-line-value">{l.value}</span>
          </div>
          {l.sub ? <div class="muted fund-line-sub">{l.sub}</div> : null}
        </div>
      ))}
    </div>
  );
}

function OrderBox({ order, quote, symbol, amountText, currency, confirming, onPaid }: {
  order: CashOrder;
  quote: CashQuote | null;
  symbol: string;
  amountText: string;
  currency: string;
  confirming: boolean;
  onPaid: () => void;
}) {
  const status = order.contract_status ?? '';
  const stateText = orderStateText(order, symbol);
  return (
    <section class="card fund-order" data-status={status}>
      <div class="chain-name">Your order</div>
      <div class="fund-line-row">
        <span class="field-label">Status</span>
        <span class="fund-order-status">{status || 'tracking'}</span>
      </div>
      {order.guidance && status !== 'canceled' && status !== 'disputed' && status !== 'resolved' ? <p class="muted">{order.guidance}</p> : null}
      {status === 'in_progress' ? (
        <div class="fund-pay">
          <div class="field-label">Pay via</div>
          <div class="fund-pay-name">{order.payment_method.name}</div>
          <pre class="fund-pay-details">{order.payment_method.details}</pre>
          <p class="send-warn">{payExactlyText(order, quote, amountText, currency)}</p>
          <button type="button" class="btn" disabled={confirming} onClick={onPaid}>
            {confirming ? 'Confirming…' : "I've paid the seller"}
          </button>
        </div>
      ) : null}
      {stateText ? <p class="fund-order-text">{stateText}</p> : null}
    </section>
  );
}

function SwapBox({ account, native }: { account: string; native: boolean }) {
  const [ticker, setTicker] = useState('xmr');
  const [address, setAddress] = useState('');
  const asset = SWAP_LINK_ASSETS.find((a) => a.ticker === ticker) ?? SWAP_LINK_ASSETS[0];
  useEffect(() => {
    let live = true;
    setAddress('');
    if (ticker === 'atom') {
      try {
        setAddress(reencodeAddress(account, 'cosmos'));
      } catch {
        /* no address: the user sets it on the swap page */
      }
    } else if (ticker === 'eth' && native && inNativeShell()) {
      ethAddress().then(
        (a) => live && setAddress(typeof a === 'string' ? a : ''),
        () => undefined,
      );
    }
    return () => {
      live = false;
    };
  }, [ticker, account, native]);
  const link = buildSwapLink({ tickerTo: asset.ticker, networkTo: asset.network, address: address || undefined });
  const copy = () => {
    navigator.clipboard?.writeText(link).catch(() => undefined);
  };
  return (
    <section class="card fund-swap">
      <div class="chain-name">Already hold crypto? Swap it — no account</div>
      <p class="muted">{SWAP_TEXT}</p>
      <div class="chain-choose">
        {SWAP_LINK_ASSETS.map((a) => (
          <button key={a.ticker} type="button" class={a.ticker === ticker ? 'chip chip-on' : 'chip'} aria-pressed={a.ticker === ticker} onClick={() => setTicker(a.ticker)}>
            {a.symbol}
          </button>
        ))}
      </div>
      <p class="muted fund-lands">{landsInText(address)}</p>
      <div class="btn-row">
        <a class="btn" href={link} target="_blank" rel="noopener noreferrer">
          {`Open a no-account swap → get ${asset.symbol} ↗`}
        </a>
        <button type="button" class="btn" onClick={copy}>
          Copy swap link
        </button>
      </div>
    </section>
  );
}

export function FundCashPage({ account, native }: PageProps) {
  const [amountText, setAmountText] = useState('100');
  const [currency, setCurrency] = useState<string>('AUD');
  const [fiatPerUsd, setFiatPerUsd] = useState<number | undefined>(undefined);
  const [rateError, setRateError] = useState('');
  const [targets, setTargets] = useState(CASH_TARGETS);
  const [targetDenom, setTargetDenom] = useState('ubtc');
  const [btcSpot, setBtcSpot] = useState<number | undefined>(undefined);
  const [targetSpot, setTargetSpot] = useState<number | undefined>(undefined);
  const [priceError, setPriceError] = useState('');
  const [priceLoading, setPriceLoading] = useState(false);
  const [quote, setQuote] = useState<CashQuote | null>(null);
  const [order, setOrder] = useState<CashOrder | null>(null);
  const [message, setMessage] = useState('');
  const [unreachable, setUnreachable] = useState(false);
  const [quoting, setQuoting] = useState(false);
  const [ordering, setOrdering] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [expired, setExpired] = useState(false);
  const [countdown, setCountdown] = useState('');
  // The page state a desk answer belongs to: any change of amount, currency or
  // target (and each new quote request) starts a new one, and an answer to an
  // older one is dropped.
  const asked = useRef(0);

  const target = targets.find((a) => a.denom === targetDenom);
  const symbol = target?.symbol ?? '';
  const recipient = account.trim() ? recipientOf(account) : '';

  useEffect(() => {
    let live = true;
    fetchBridgeManifest()
      .then((routes) => {
        if (live && routes.some((r) => r.source_asset.toUpperCase() === 'BTC')) setTargets(narrowTargets(CASH_TARGETS, routes));
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (targets.length && !targets.some((a) => a.denom === targetDenom)) setTargetDenom(targets[0].denom);
  }, [targets, targetDenom]);

  useEffect(() => {
    let live = true;
    setPriceLoading(true);
    setPriceError('');
    Promise.all([getUsdPrice('ubtc'), getUsdPrice(targetDenom || 'ueth')])
      .then(([btc, t]) => {
        if (!live) return;
        setBtcSpot(btc?.usd);
        setTargetSpot(t?.usd);
        if (!btc || !t) setPriceError('Live price unavailable — try again shortly.');
      })
      .catch(() => live && setPriceError('Live price unavailable — try again shortly.'))
      .finally(() => live && setPriceLoading(false));
    return () => {
      live = false;
    };
  }, [targetDenom]);

  useEffect(() => {
    let live = true;
    setRateError('');
    if (currency === 'USD') {
      setFiatPerUsd(1);
      return;
    }
    setFiatPerUsd(undefined);
    const unavailable = `Live ${currency} rate unavailable — try again shortly, or use USD.`;
    fetchFiatPerUsd(currency)
      .then((rate) => {
        if (!live) return;
        setFiatPerUsd(rate);
        if (rate === undefined) setRateError(unavailable);
      })
      .catch(() => live && setRateError(unavailable));
    return () => {
      live = false;
    };
  }, [currency]);

  // A new amount, currency or target makes any quote and order stale.
  useEffect(() => {
    asked.current += 1;
    setQuote(null);
    setOrder(null);
    setMessage('');
    setUnreachable(false);
    setExpired(false);
    setQuoting(false);
    setOrdering(false);
    setConfirming(false);
  }, [amountText, currency, targetDenom]);

  const amount = parseFiatAmount(amountText);
  const estimate =
    target && btcSpot !== undefined && targetSpot !== undefined && fiatPerUsd !== undefined && amount !== undefined
      ? estimateCashFunding({ fiatAmount: amount, fiatCurrency: currency, fiatPerUsd, targetDenom, targetSymbol: symbol, btcSpotUsd: btcSpot, targetSpotUsd: targetSpot })
      : undefined;

  // The quote's countdown; at zero the quote and its address are dropped.
  // While the order is being placed the desk's answer decides: an order
  // replaces the quote, and a refusal lets a past expiry drop it then.
  const expiry = quote && !order ? quoteExpiry(quote) : undefined;
  useEffect(() => {
    setCountdown('');
    if (expiry === undefined || ordering) return;
    const tick = () => {
      const left = expiry - Date.now();
      if (left <= 0) {
        setQuote(null);
        setExpired(true);
        setCountdown('');
        return false;
      }
      setCountdown(countdownText(left));
      return true;
    };
    if (!tick()) return;
    const timer = setInterval(() => {
      if (!tick()) clearInterval(timer);
    }, 1000);
    return () => clearInterval(timer);
  }, [expiry, ordering]);

  // The order is asked about again every ten seconds while it can still move.
  const orderId = order?.order_id ?? '';
  const polled = !!order && POLLED_ORDER_STATES.has(order.contract_status ?? '');
  useEffect(() => {
    if (!orderId || !polled) return;
    let live = true;
    const timer = setInterval(() => {
      fetchCashOrder(orderId).then((reply) => {
        if (live && isCashOrder(reply)) setOrder(readCashOrder(reply));
      });
    }, ORDER_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [orderId, polled]);

  if (!account.trim()) {
    return (
      <section class="fund-page">
        <p class="page-intro">{INTRO_EMPTY}</p>
        <div class="empty-panel">No account loaded. Paste an address on the Wallet tab (or unlock the vault) to fund.</div>
      </section>
    );
  }

  const cont = async () => {
    if (amount === undefined) return;
    const mine = ++asked.current;
    const current = () => asked.current === mine;
    setQuoting(true);
    setQuote(null);
    setOrder(null);
    setMessage('');
    setUnreachable(false);
    setExpired(false);
    try {
      const reply = await requestCashQuote({ fiatCurrency: currency, fiatAmount: amount, targetSymbol: symbol, recipient });
      if (!current()) return;
      const status = reply.data !== null && typeof (reply.data as { public_status?: unknown }).public_status === 'string';
      if (!reply.unreachable && isCashQuoteReady(reply.data)) setQuote(readCashQuote(reply.data));
      else if (reply.unreachable) setUnreachable(true);
      else if (status) setMessage(readCashQuote(reply.data).message || "This funding route isn't payable right now.");
      else setUnreachable(true);
    } catch {
      if (current()) setUnreachable(true);
    } finally {
      if (current()) setQuoting(false);
    }
  };

  /** One desk call that answers with the order: a valid order replaces the one shown, anything else leaves its text. */
  const orderCall = async (setBusy: (busy: boolean) => void, call: () => Promise<DeskReply>, unreachableText: string, refusedText: string) => {
    const mine = asked.current;
    const current = () => asked.current === mine;
    setBusy(true);
    setMessage('');
    try {
      const reply = await call();
      if (!current()) return;
      if (!reply.unreachable && isCashOrder(reply.data)) setOrder(readCashOrder(reply.data));
      else setMessage(deskFailureText(reply, unreachableText, refusedText));
    } finally {
      if (current()) setBusy(false);
    }
  };
  const place = () => quote && orderCall(setOrdering, () => placeCashOrder(quote.quote_id), PLACE_UNREACHABLE, PLACE_REFUSED);
  const paid = () => order && orderCall(setConfirming, () => confirmCashPaid(order.order_id), PAID_UNREACHABLE, PAID_REFUSED);

  const lines = quote && quote.breakdown.length ? quote.breakdown : estimate?.lines;
  const badAmount = amountText.trim() !== '' && amount === undefined;
  const ready = quote !== null && isCashQuoteReady(quote);
  const loadingText = priceLoading
    ? 'fetching live prices…'
    : currency !== 'USD' && fiatPerUsd === undefined && !rateError
      ? `fetching the live ${currency} rate…`
      : '';

  return (
    <section class="fund-page">
      <p class="page-intro">{INTRO}</p>
      <section class="card fund-form">
        <label class="fund-field">
          <span class="field-label">You pay</span>
          <div class="fund-pay-row">
            <input class="send-input" inputMode="decimal" placeholder="100" value={amountText} onInput={(e) => setAmountText(e.currentTarget.value)} />
            <select class="send-input fund-currency" title="The currency you pay in — EUR/GBP price via a live market rate" value={currency} onChange={(e) => setCurrency(e.currentTarget.value)}>
              {FIAT_CURRENCIES.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </select>
          </div>
        </label>
        {badAmount ? <p class="send-hint send-hint-bad">Enter a positive amount.</p> : null}
        <label class="fund-field">
          <span class="field-label">Receive</span>
          <select class="send-input fund-target" value={targetDenom} onChange={(e) => setTargetDenom(e.currentTarget.value)}>
            {targets.map((a) => (
              <option key={a.denom} value={a.denom}>
                {a.denom === 'ubtc' ? 'BTC — keep as Bitcoin' : a.symbol}
              </option>
            ))}
          </select>
        </label>
        {loadingText ? <p class="muted">{loadingText}</p> : null}
        {priceError ? <p class="err">{priceError}</p> : null}
        {rateError ? <p class="err">{rateError}</p> : null}
        {lines ? <Breakdown title={quote && quote.breakdown.length ? 'Your quote' : 'Estimate'} lines={lines} /> : null}
        {quote ? <p class="muted fund-quote-note">{quoteNote(quote)}</p> : estimate ? <p class="muted fund-estimate-note">{ESTIMATE_NOTE}</p> : null}
        <p class="muted fund-custody">
          {`Your cash buys Bitcoin from a person on an outside service; ${
            symbol === 'BTC' ? 'it lands straight in your Bitcoin vault at the Bridge — nothing is converted.' : `the Bridge converts it to your ${symbol}.`
          } This wallet never holds your cash, your Bitcoin, or any escrow key — it only shows you exactly what to pay and what you'll receive.`}
        </p>
        <button type="button" class="btn vault-action-primary" disabled={!estimate || !recipient || quoting} onClick={cont}>
          {quoting ? 'Fetching live quote…' : `Continue to fund${target ? ` — get ${symbol}` : ''}`}
        </button>
        {ready && quote.orders_enabled && !order ? (
          <div class="fund-place">
            <button type="button" class="btn vault-action-primary" disabled={ordering} onClick={place}>
              {ordering ? 'Placing order…' : 'Place the order — pay cash, receive in wallet'}
            </button>
            {countdown ? <p class="muted fund-countdown">{`This quote expires in ${countdown} — place the order before then, or continue again for a fresh one.`}</p> : null}
          </div>
        ) : null}
        {ready && !quote.orders_enabled ? (
          <div class="fund-orders-off">
            <p class="send-warn">{ordersOffText(quote)}</p>
            {/* The text sends the user to this address: it is shown while the quote lives, and goes with it. */}
            <p class="muted fund-intake">
              {"Your quote's Bitcoin address: "}
              <code>{quote.btc_intake_address}</code>
            </p>
          </div>
        ) : null}
      </section>
      {order ? <OrderBox order={order} quote={quote} symbol={symbol} amountText={amountText} currency={currency} confirming={confirming} onPaid={paid} /> : null}
      {message ? <p class="err fund-message">{message}</p> : null}
      {expired && !quote ? <p class="send-warn fund-expired">{EXPIRED_NOTE}</p> : null}
      {unreachable ? (
        <p class="send-warn fund-unreachable">
          {`Cash funding is briefly unreachable — try again in a moment. The numbers above are a live estimate; continuing fetches your bound quote and the exact ${symbol || 'asset'} you'll receive.`}
        </p>
      ) : null}
      <SwapBox account={account} native={native} />
    </section>
  );
}

export default FundCashPage;
