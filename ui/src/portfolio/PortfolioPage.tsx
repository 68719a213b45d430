// The first tab: what the account holds, valued in the chosen display
// denomination, split by where it sits, with Send and Swap on each holding,
// the tokens without a market price, and the ledger's profit and loss with
// the realised gains as a CSV download. Its state is in usePortfolio.ts.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { formatUnits, shortenMiddle } from '../chains/format';
import { CHAINS } from '../chains/registry';
import { NativeSendModal, SwapQuoteModal } from '../dialogs';
import { useWaitBound } from '../pageshell/useWaitBound';
import type { PageProps } from '../pageshell/types';
import { realizedGainsCsv, type CostPosition } from '../valuation/costBasis';
import { DISPLAY_DENOMS, formatInDenom, fromUsd, type Pivots } from '../valuation/portfolioDenom';
import { usePortfolioDenom } from '../valuation/usePortfolioDenom';
import { UNPRICED_DENOMS } from '../valuation/pricing';
import {
  BUCKETS,
  BUCKET_LABELS,
  denomSymbol,
  gainsCsvName,
  HOLDINGS_ANSWER_MS,
  rowKeys,
  trackedPnl,
  type PortfolioTotals,
  type ValuedHolding,
} from './holdings';
import { LedgerStoreNotes } from './LedgerStoreNotes';
import { usePortfolioPage, useRowFocusReturn, type PortfolioState } from './usePortfolio';

const ACCENT = '#e8b923';
const GAIN = '#3ec98a';
const LOSS = '#e8a13e';
const MAX_ROWS = 40;
const NOTE =
  'Valued through the oracle / ARVI / market cascade — an estimate, not a settled price. MORV is at ARVI; staked & vault value is included. Prices, not your yield — earnings stay on the Rewards tab.';

/** After this long the wait for the total says what holds it up. */
const TOTAL_WAIT_MS = 15_000;
const SLOW_TOTAL_TEXT = `still waiting for a chain or price source to answer — whatever has not answered within ${HOLDINGS_ANSWER_MS / 1000} seconds is left out and named here.`;

/** What the total waits for, and what it left out. */
function TotalNotes({ state, waitKey, denom }: { state: PortfolioState; waitKey: string; denom: string }) {
  const waiting = state.loading && !state.totals;
  // A total with no price of the display denomination itself shows "—": say why.
  const noDenomPrice =
    !!state.totals && !state.nothingRead && fromUsd(state.totals.totalUsd, denom, state.pivots) === null;
  const slow = useWaitBound(waiting, TOTAL_WAIT_MS, waitKey);
  const left = state.totals && !state.nothingRead ? (state.unanswered ?? []) : [];
  const unreached = state.totals && !state.nothingRead ? (state.unreached ?? []) : [];
  const unreadable = state.totals ? (state.unreadable ?? []) : [];
  const unknown = !state.loading && (state.nothingRead || (state.failed && !state.totals));
  return (
    <>
      {waiting ? (
        <p class="muted portfolio-wait">{slow ? SLOW_TOTAL_TEXT : 'reading balances and prices on every chain…'}</p>
      ) : null}
      {unknown ? (
        <p class="err portfolio-wait" role="status">
          cannot reach chain — no balance or price could be read; the total appears once the network answers.
        </p>
      ) : null}
      {unreached.length ? (
        <p
          class="err portfolio-unreached"
          role="status"
        >{`${unreached.join(', ')} could not be reached: what is held there is left out of this total. Open the tab again to read it once more.`}</p>
      ) : null}
      {unreadable.length ? (
        <p
          class="err portfolio-unreadable"
          role="status"
        >{`${unreadable.join(', ')}: the amount given is unreadable, so it is left out of this total. Open the tab again to read it once more.`}</p>
      ) : null}
      {noDenomPrice ? (
        <p class="muted portfolio-no-denom">{`No ${denom} price right now, so nothing can be shown in ${denom} — choose another denomination above.`}</p>
      ) : null}
      {left.length ? (
        <p
          class="err portfolio-unanswered"
          role="status"
        >{`${left.join(', ')} did not answer within ${HOLDINGS_ANSWER_MS / 1000} seconds: what is held there is left out of this total. Open the tab again to read it once more.`}</p>
      ) : null}
    </>
  );
}

/** Saves the realised gains as a CSV file once the ledger's worker has written them. */
async function downloadCsv(account: string) {
  const csv = await realizedGainsCsv(account);
  const url = URL.createObjectURL(new Blob([csv], { type: 'text/csv' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = gainsCsvName(account);
  document.body.appendChild(a);
  a.click();
  a.remove();
  URL.revokeObjectURL(url);
}

function HoldingRow({
  rowKey,
  h,
  denom,
  pivots,
  actions,
  open,
  onToggle,
}: {
  rowKey: string;
  h: ValuedHolding;
  denom: string;
  pivots: Pivots;
  actions: { label: string; run: () => void }[];
  open: boolean;
  onToggle: () => void;
}) {
  const name = h.label || h.denom;
  const body = (
    <>
      <div class="stake-row-id">
        <div title={name}>
          {shortenMiddle(name, 14, 10)}
          <span class="muted">{` · ${BUCKET_LABELS[h.bucket]}${h.chain ? ` · ${h.chain}` : ''}`}</span>
        </div>
        <div class="stake-row-meta">{formatInDenom(fromUsd(h.usd, denom, pivots), denom)}</div>
      </div>
      <div class="stake-staked">
        <div>{`${formatUnits(h.baseAmount, h.decimals)} ${shortenMiddle(h.label, 14, 10)}`}</div>
        {actions.length ? <div class="muted">{open ? 'Close' : 'Actions ▾'}</div> : null}
      </div>
    </>
  );
  if (!actions.length)
    return (
      <div class="stake-row portfolio-row" data-row={rowKey}>
        {body}
      </div>
    );
  // The row's toggle and its actions are separate buttons, so a key on an action never reaches the toggle.
  return (
    <div class="stake-row stake-row-action portfolio-row" data-row={rowKey}>
      <button
        type="button"
        class="portfolio-row-toggle"
        title={`Actions for ${name}`}
        aria-expanded={open}
        onClick={onToggle}
      >
        {body}
      </button>
      {open ? (
        <div class="row-actions">
          {actions.map((a) => (
            <button key={a.label} type="button" class="chip" onClick={a.run}>
              {a.label}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

function Signed({ usd, denom, pivots }: { usd: number; denom: string; pivots: Pivots }) {
  const v = fromUsd(usd, denom, pivots);
  const text = v === null ? '—' : `${usd >= 0 ? '+' : '-'}${formatInDenom(Math.abs(v), denom)}`;
  return (
    <span class="stake-total-val" style={{ color: usd >= 0 ? GAIN : LOSS }}>
      {text}
    </span>
  );
}

export type PortfolioPageProps = PageProps & { refreshTok?: string };

/** The ledger's tracked profit and loss, and the realised gains' CSV. */
function LedgerPnl({
  account,
  positions,
  realizedUsd,
  totals,
  denom,
  pivots,
}: {
  account: string;
  positions: Map<string, CostPosition>;
  realizedUsd: number | null;
  totals: PortfolioTotals | null;
  denom: string;
  pivots: Pivots;
}) {
  const [csvFailed, setCsvFailed] = useState('');
  const pnl = trackedPnl(positions.values(), realizedUsd, totals);
  const showPnl = pnl.unrealizedUsd !== null || pnl.unpricedDenoms.length > 0 || pnl.realizedUsd !== null;
  if (!showPnl) return null;
  return (
    <div class="stake-totals portfolio-pnl">
      {pnl.unrealizedUsd !== null || pnl.unpricedDenoms.length ? (
        <div data-pnl="unrealized">
          <div class="field-label">Unrealized P&amp;L · tracked</div>
          {pnl.unrealizedUsd !== null ? (
            <Signed usd={pnl.unrealizedUsd} denom={denom} pivots={pivots} />
          ) : (
            <span class="stake-total-val">—</span>
          )}
          {pnl.unpricedDenoms.length ? (
            <div class="muted portfolio-pnl-left-out" title={pnl.unpricedDenoms.map(denomSymbol).join(', ')}>
              {`${pnl.unpricedDenoms.map((d) => shortenMiddle(denomSymbol(d), 14, 10)).join(', ')} left out — no price right now`}
            </div>
          ) : null}
        </div>
      ) : null}
      {pnl.realizedUsd !== null ? (
        <div data-pnl="realized">
          <div class="field-label">Realized · FIFO</div>
          <Signed usd={pnl.realizedUsd} denom={denom} pivots={pivots} />
        </div>
      ) : null}
      {pnl.realizedUsd !== null ? (
        <button
          type="button"
          class="chip"
          title="Download realized gains (FIFO) as CSV for tax"
          onClick={() => {
            setCsvFailed('');
            downloadCsv(account).catch((e) => setCsvFailed(errorText(e)));
          }}
        >
          Export CSV
        </button>
      ) : null}
      {csvFailed ? (
        <p class="err portfolio-csv-failed" role="alert">{`The export could not be written: ${csvFailed}`}</p>
      ) : null}
    </div>
  );
}

/** The total in the chosen denomination, its parts by bucket and the ledger's profit and loss. */
function PortfolioSummary({
  account,
  denom,
  setDenom,
  state,
  waitKey,
  positions,
  realizedUsd,
}: {
  account: string;
  denom: string;
  setDenom: (d: string) => void;
  state: PortfolioState;
  waitKey: string;
  positions: Map<string, CostPosition>;
  realizedUsd: number | null;
}) {
  const { loading, pivots } = state;
  // A gathering that reached no source knows nothing: its zero would read as an empty wallet.
  const totals = state.nothingRead ? null : state.totals;
  const value = (usd: number) => formatInDenom(fromUsd(usd, denom, pivots), denom);
  return (
    <section class="card portfolio-summary" style={{ borderTop: `3px solid ${ACCENT}` }}>
      <div class="card-head">
        <div>
          <div class="chain-name">Portfolio</div>
          <div class="economy">everything, told straight</div>
        </div>
      </div>
      <div class="chain-choose">
        {DISPLAY_DENOMS.map((d) => (
          <button
            key={d}
            type="button"
            class={d === denom ? 'chip chip-on' : 'chip'}
            aria-pressed={d === denom}
            onClick={() => setDenom(d)}
          >
            {d}
          </button>
        ))}
      </div>
      <div class="balance portfolio-total" style={{ color: ACCENT }}>
        {loading && !totals ? 'totalling…' : totals ? value(totals.totalUsd) : '—'}
      </div>
      <TotalNotes state={state} denom={denom} waitKey={waitKey} />
      {totals ? (
        <div class="stake-totals">
          {BUCKETS.filter((b) => totals.byBucket[b] > 0).map((b) => (
            <div key={b} data-bucket={b}>
              <div class="field-label">{BUCKET_LABELS[b]}</div>
              <div class="stake-total-val">{value(totals.byBucket[b])}</div>
            </div>
          ))}
        </div>
      ) : null}
      <LedgerPnl
        account={account}
        positions={positions}
        realizedUsd={realizedUsd}
        totals={totals}
        denom={denom}
        pivots={pivots}
      />
      {totals ? <p class="muted vault-note">{NOTE}</p> : null}
    </section>
  );
}

/** The valued holdings, each row opening its actions. */
function HoldingsList({
  valued,
  denom,
  pivots,
  openRow,
  setOpenRow,
  actionsOf,
}: {
  valued: ValuedHolding[];
  denom: string;
  pivots: Pivots;
  openRow: string | null;
  setOpenRow: (update: (open: string | null) => string | null) => void;
  actionsOf: (h: ValuedHolding, key: string) => { label: string; run: () => void }[];
}) {
  const keys = rowKeys(valued);
  return (
    <section class="card portfolio-holdings" tabIndex={-1}>
      <div class="chain-name">Holdings</div>
      <div class="stake-list">
        {valued.map((h, i) => (
          <HoldingRow
            key={keys[i]}
            rowKey={keys[i]}
            h={h}
            denom={denom}
            pivots={pivots}
            actions={actionsOf(h, keys[i])}
            open={openRow === keys[i]}
            onToggle={() => setOpenRow((o) => (o === keys[i] ? null : keys[i]))}
          />
        ))}
      </div>
    </section>
  );
}

/** The holdings without a price: shown in units, out of the total. */
function UnpricedHoldings({ totals }: { totals: PortfolioTotals }) {
  // A token with a market price that is unpriced now: its sources failed or did not answer in time.
  const unansweredPrices = [
    ...new Set(totals.unpriceable.filter((h) => !UNPRICED_DENOMS.has(h.denom)).map((h) => denomSymbol(h.denom))),
  ];
  return (
    <section class="card portfolio-unpriced">
      <div class="chain-name">
        Stack-internal <span class="muted">no market price</span>
      </div>
      <div class="stake-list">
        {totals.unpriceable.map((h, i) => (
          <div key={i} class="stake-row">
            <div
              class="stake-row-id"
              title={h.label || h.denom}
            >{`${shortenMiddle(h.label || h.denom, 14, 10)} · ${BUCKET_LABELS[h.bucket]}${h.chain ? ` · ${h.chain}` : ''}`}</div>
            <div class="stake-staked">{formatUnits(h.baseAmount, h.decimals)}</div>
          </div>
        ))}
      </div>
      <p class="muted">KELV / VASK / TOLK have no market metric yet — shown in units, excluded from the total.</p>
      {unansweredPrices.length ? (
        <p class="muted portfolio-no-answer">{`${unansweredPrices.map((d) => shortenMiddle(d, 14, 10)).join(', ')}: no price source answered just now — shown in units, left out of the total.`}</p>
      ) : null}
    </section>
  );
}

const WAITING: PortfolioState = { loading: true, totals: null, pivots: {} };

/**
 * The Portfolio's summary as it first paints after an unlock, still totalling,
 * for no account: the shell draws it unseen while the vault gate waits, so
 * that the unlock finds the page's code run, its text styles and fonts
 * resolved and its glyphs drawn. `onDrawn` is called once it is laid out.
 */
export function PortfolioBehindGate({ onDrawn }: { onDrawn: () => void }) {
  const [denom, setDenom] = usePortfolioDenom();
  const at = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    void at.current?.offsetHeight; // laid out now, fonts and all
    onDrawn();
  }, []);
  return (
    <div ref={at}>
      <PortfolioSummary
        account=""
        denom={denom}
        setDenom={setDenom}
        state={WAITING}
        waitKey=""
        positions={new Map()}
        realizedUsd={null}
      />
    </div>
  );
}

export function PortfolioPage({ native, account, canSign, refreshTok = '' }: PortfolioPageProps) {
  const page = usePortfolioPage(account, native, refreshTok);
  const { totals, pivots } = page.state;
  const returnRow = useRowFocusReturn(Boolean(page.sendChain || page.swapDenom));

  if (!account.trim())
    return (
      <div class="empty-panel">
        Load an account to see your portfolio.
        {native ? null : <div class="muted">Paste a MORV stack address into the box on the Wallet tab.</div>}
      </div>
    );

  const valued = totals?.valued.slice(0, MAX_ROWS) ?? [];
  const sendChainRecord = CHAINS.find((c) => c.name === page.sendChain);

  const actionsOf = (h: ValuedHolding, key: string) => {
    const out: { label: string; run: () => void }[] = [];
    const open = (show: () => void) => () => ((returnRow.current = key), page.setOpenRow(null), show());
    // Signing happens in the desktop shell only; a watched page offers no actions.
    if (!native || !canSign) return out;
    const chain = CHAINS.find((c) => c.name === h.chain);
    if (h.bucket === 'liquid' && chain && chain.queryMode === 'rest-bank' && !chain.readOnly) {
      out.push({ label: 'Send', run: open(() => page.setSendChain(chain.name)) });
    }
    if (h.bucket === 'liquid' || h.bucket === 'vault')
      out.push({ label: 'Swap', run: open(() => page.setSwapDenom(h.denom)) });
    return out;
  };

  return (
    <section class="portfolio-page">
      <PortfolioSummary
        account={account}
        denom={page.denom}
        setDenom={page.setDenom}
        state={page.state}
        waitKey={`${account}|${page.evm}|${refreshTok}.${page.actionCount}`}
        positions={page.positions}
        realizedUsd={page.realizedUsd}
      />
      <LedgerStoreNotes account={account} native={native} ledger={page.ledger} />

      {valued.length ? (
        <HoldingsList
          valued={valued}
          denom={page.denom}
          pivots={pivots}
          openRow={page.openRow}
          setOpenRow={page.setOpenRow}
          actionsOf={actionsOf}
        />
      ) : null}

      {totals?.unpriceable.length ? <UnpricedHoldings totals={totals} /> : null}

      {sendChainRecord ? (
        <NativeSendModal
          initialChain={sendChainRecord}
          watchedAccount={account}
          native={native}
          onClose={page.closeDialog}
        />
      ) : null}
      {page.swapDenom ? (
        <SwapQuoteModal
          account={account}
          canSign={canSign}
          native={native}
          lockPay={page.swapDenom}
          onClose={page.closeDialog}
        />
      ) : null}
    </section>
  );
}

export default PortfolioPage;
