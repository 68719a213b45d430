// The Fund tab: buy an asset with cash from a peer seller of Bitcoin, through
// the bridge service's funding desk. A local estimate first, then a bound
// quote, an order followed to its end, and the user's word that they paid.
// A second box opens a no-account swap of coins the user already holds.
import { useEffect, useRef, useState } from 'preact/hooks';
import { reencodeAddress } from '../chains/address';
import { visibleControls } from '../chains/format';
import { ethAddress } from '../native/commands';
import { inNativeShell } from '../native/ipc';
import { useFocusOnChange } from '../pageshell/useFocusOnChange';
import { ActionButton, CopyButton, LiveHint } from '../pageshell/parts';
import type { PageProps } from '../pageshell/types';
import {
  FIAT_CURRENCIES,
  ORDER_UNREAD_NOTE,
  SWAP_LINK_ASSETS,
  buildSwapLink,
  isCashQuoteReady,
  landsInText,
  orderStateText,
  ordersOffText,
  orderMismatch,
  orderStateWords,
  payExactlyText,
  quoteNote,
  type BreakdownLine,
  type CashOrder,
  type CashQuote,
} from './cashDesk';
import { useCashFunding, type CashFunding } from './useCashFunding';

const INTRO_EMPTY = 'Fund your wallet with cash — pay a peer, receive crypto. The wallet never touches your money.';
const INTRO =
  'Fund with cash. Choose what you want and how much to spend — one live rate from real peer offers, all fees shown, and it arrives in your wallet as the asset you picked. The wallet never touches your money.';
const ESTIMATE_NOTE =
  'Preview from current market prices and typical costs. Continue fetches the live quote — the real peer-offer rate, the exact fees, and your one-time Bitcoin route — before anything is paid.';
const EXPIRED_NOTE =
  "That quote expired, so its Bitcoin address was retired — don't pay an address from an expired quote. Continue again for a fresh quote and address.";
const SWAP_TEXT =
  'Swap coins you already have into another asset with no sign-up and no ID. Opens Trocador, which shops 20+ no-KYC exchanges for the best rate; you send your coin and set where it lands. The wallet never touches your funds — it just opens the swap.';

function Breakdown({ title, lines }: { title: string; lines: readonly BreakdownLine[] }) {
  return (
    <div class="fund-breakdown">
      <div class="field-label">{title}</div>
      {lines.map((l, i) => (
        <div
          key={i}
          class={`fund-line${l.deduction ? ' fund-line-deduction' : ''}${l.emphasis ? ' fund-line-emphasis' : ''}${i === lines.length - 1 ? ' fund-line-last' : ''}`}
        >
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

function OrderBox({
  order,
  unread,
  quote,
  symbol,
  amountText,
  currency,
  confirming,
  onPaid,
}: {
  order: CashOrder;
  unread: boolean;
  quote: CashQuote | null;
  symbol: string;
  amountText: string;
  currency: string;
  confirming: boolean;
  onPaid: () => void;
}) {
  const status = order.contract_status ?? '';
  const stateText = orderStateText(order, symbol);
  const mismatch = orderMismatch(order, quote);
  // Once the desk has the payment, its button goes: the focus moves to what the order says now.
  const said = useRef<HTMLDivElement>(null);
  const pressed = useRef(false);
  useFocusOnChange(said, pressed.current && status);
  useEffect(() => {
    if (status !== 'in_progress') pressed.current = false;
  }, [status]);
  return (
    <section class="card fund-order" data-status={status}>
      <div class="chain-name">Your order</div>
      <div class="fund-line-row fund-order-id-row">
        <span class="field-label">Order</span>
        <span class="fund-order-id-value">
          <code class="fund-order-id" title={visibleControls(order.order_id)}>
            {visibleControls(order.order_id)}
          </code>
          <CopyButton text={order.order_id} label="copy the order id" />
        </span>
      </div>
      <div class="fund-line-row">
        <span class="field-label">Status</span>
        <span class="fund-order-status">{orderStateWords(status)}</span>
      </div>
      {order.guidance && status !== 'canceled' && status !== 'disputed' && status !== 'resolved' ? (
        <p class="muted">{order.guidance}</p>
      ) : null}
      {status === 'in_progress' ? (
        <div class="fund-pay">
          <div class="field-label">Pay via</div>
          <div class="fund-pay-name">{order.payment_method.name}</div>
          <pre class="fund-pay-details">{order.payment_method.details}</pre>
          {mismatch ? (
            <p class="send-warn" role="alert">
              {mismatch}
            </p>
          ) : (
            <p class="send-warn">{payExactlyText(order, quote, amountText, currency)}</p>
          )}
          <ActionButton
            working={confirming}
            onClick={() => {
              pressed.current = true;
              onPaid();
            }}
          >
            {confirming ? 'Confirming…' : "I've paid the seller"}
          </ActionButton>
        </div>
      ) : null}
      <div role="status" tabIndex={-1} ref={said}>
        {stateText ? <p class="fund-order-text">{stateText}</p> : null}
      </div>
      {unread ? (
        <p class="send-warn fund-order-unread" role="status">
          {ORDER_UNREAD_NOTE}
        </p>
      ) : null}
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
          <button
            key={a.ticker}
            type="button"
            class={a.ticker === ticker ? 'chip chip-on' : 'chip'}
            aria-pressed={a.ticker === ticker}
            onClick={() => setTicker(a.ticker)}
          >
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

/** The amount and currency paid, and the asset received. */
function PayFields({ f }: { f: CashFunding }) {
  const badAmount = f.amountText.trim() !== '' && f.amount === undefined;
  return (
    <>
      <label class="fund-field">
        <span class="field-label">You pay</span>
        <div class="fund-pay-row">
          <input
            class={badAmount ? 'send-input send-input-bad' : 'send-input'}
            inputMode="decimal"
            placeholder="100"
            aria-invalid={badAmount ? 'true' : undefined}
            value={f.amountText}
            disabled={f.locked}
            onInput={(e) => f.setAmountText(e.currentTarget.value)}
          />
          <select
            class="send-input fund-currency"
            disabled={f.locked}
            title="The currency you pay in — EUR/GBP price via a live market rate"
            value={f.currency}
            onChange={(e) => f.setCurrency(e.currentTarget.value)}
          >
            {FIAT_CURRENCIES.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </div>
      </label>
      <LiveHint text={badAmount && 'Enter a positive amount.'} />
      {f.locked ? <p class="muted fund-locked">{ORDER_OPEN_NOTE}</p> : null}
      <label class="fund-field">
        <span class="field-label">Receive</span>
        <select
          class="send-input fund-target"
          value={f.targetDenom}
          disabled={f.locked}
          onChange={(e) => f.setTargetDenom(e.currentTarget.value)}
        >
          {f.targets.map((a) => (
            <option key={a.denom} value={a.denom}>
              {a.denom === 'ubtc' ? 'BTC — keep as Bitcoin' : a.symbol}
            </option>
          ))}
        </select>
      </label>
    </>
  );
}

/** What a ready quote allows: placing the order before it expires, or (orders off) its Bitcoin address. */
function QuoteActions({ f }: { f: CashFunding }) {
  const { quote, order, ordering, countdown } = f;
  if (quote === null || !isCashQuoteReady(quote)) return null;
  return (
    <>
      {quote.orders_enabled && !order ? (
        <div class="fund-place">
          <button type="button" class="btn vault-action-primary" disabled={ordering} onClick={f.place}>
            {ordering ? 'Placing order…' : 'Place the order — pay cash, receive in wallet'}
          </button>
          {countdown ? (
            <p class="muted fund-countdown">{`This quote expires in ${countdown} — place the order before then, or continue again for a fresh one.`}</p>
          ) : null}
        </div>
      ) : null}
      {!quote.orders_enabled ? (
        <div class="fund-orders-off">
          <p class="send-warn">{ordersOffText(quote)}</p>
          {/* The text sends the user to this address: it is shown while the quote lives, and goes with it. */}
          <p class="muted fund-intake">
            {"Your quote's Bitcoin address: "}
            <code>{quote.btc_intake_address}</code>
          </p>
        </div>
      ) : null}
    </>
  );
}

function FundForm({ f }: { f: CashFunding }) {
  const { quote, estimate, symbol, target, currency } = f;
  const lines = quote && quote.breakdown.length ? quote.breakdown : estimate?.lines;
  const loadingText = f.priceLoading
    ? 'fetching live prices…'
    : currency !== 'USD' && f.fiatPerUsd === undefined && !f.rateError
      ? `fetching the live ${currency} rate…`
      : '';
  return (
    <section class="card fund-form">
      <PayFields f={f} />
      {loadingText ? <p class="muted">{loadingText}</p> : null}
      {f.priceError ? (
        <p class="err" role="alert">
          {f.priceError}
        </p>
      ) : null}
      {f.rateError ? (
        <p class="err" role="alert">
          {f.rateError}
        </p>
      ) : null}
      {lines ? <Breakdown title={quote && quote.breakdown.length ? 'Your quote' : 'Estimate'} lines={lines} /> : null}
      {quote ? (
        <p class="muted fund-quote-note">{quoteNote(quote)}</p>
      ) : estimate ? (
        <p class="muted fund-estimate-note">{ESTIMATE_NOTE}</p>
      ) : null}
      <p class="muted fund-custody">
        {`Your cash buys Bitcoin from a person on an outside service; ${
          symbol === 'BTC'
            ? 'it lands straight in your Bitcoin vault at the Bridge — nothing is converted.'
            : `the Bridge converts it to your ${symbol}.`
        } This wallet never holds your cash, your Bitcoin, or any escrow key — it only shows you exactly what to pay and what you'll receive.`}
      </p>
      <button
        type="button"
        class="btn vault-action-primary"
        disabled={!estimate || !f.recipient || f.quoting || f.locked}
        onClick={f.cont}
      >
        {f.quoting ? 'Fetching live quote…' : `Continue to fund${target ? ` — get ${symbol}` : ''}`}
      </button>
      <QuoteActions f={f} />
    </section>
  );
}

export const ORDER_OPEN_NOTE =
  'Your order below is open, so what it was placed for stays as it is until the desk settles or cancels it.';

export function FundCashPage({ account, native }: PageProps) {
  const f = useCashFunding(account);
  const { quote, order, symbol } = f;

  if (!account.trim()) {
    return (
      <section class="fund-page">
        <p class="page-intro">{INTRO_EMPTY}</p>
        <div class="empty-panel">
          No account loaded. Paste an address on the Wallet tab (or unlock the vault) to fund.
        </div>
      </section>
    );
  }

  return (
    <section class="fund-page">
      <p class="page-intro">{INTRO}</p>
      <FundForm f={f} />
      {order ? (
        <OrderBox
          order={order}
          unread={f.orderUnread}
          quote={quote}
          symbol={symbol}
          amountText={f.amountText}
          currency={f.currency}
          confirming={f.confirming}
          onPaid={f.paid}
        />
      ) : null}
      {f.message ? (
        <p class="err fund-message" role="alert">
          {f.message}
        </p>
      ) : null}
      {f.expired && !quote ? (
        <p class="send-warn fund-expired" role="alert">
          {EXPIRED_NOTE}
        </p>
      ) : null}
      {f.unreachable ? (
        <p class="send-warn fund-unreachable" role="alert">
          {`Cash funding is briefly unreachable — try again in a moment. The numbers above are a live estimate; continuing fetches your bound quote and the exact ${symbol || 'asset'} you'll receive.`}
        </p>
      ) : null}
      <SwapBox account={account} native={native} />
    </section>
  );
}

export default FundCashPage;
