// The swap dialog's price estimate: asked a moment after the pair or amount
// settles (useSwapEstimate), kept only while it answers them, and shown with
// pool depth.
import type { PoolAsset } from '../services/bridge';
import { meetsMinimum, type SwapEstimate } from '../valuation/pricing';
import { Row } from './SignParts';
import { formatQuoteNumber, PRICE_SOURCE_LABELS } from './swapRules';

export interface EstimateState {
  estimate: SwapEstimate | null | undefined;
  estimating: boolean;
  failed: boolean;
  /** The estimate (or its failure) answers the current pair and amount. */
  settled: boolean;
}

export function EstimateBox({
  state,
  PAY,
  TGT,
  pool,
  decimals,
}: {
  state: EstimateState;
  PAY: string;
  TGT: string;
  pool?: PoolAsset[];
  decimals: number;
}) {
  const { estimate } = state;
  if (state.estimating) return <p class="swap-quoting muted">Fetching quote…</p>;
  if (state.failed)
    return (
      <p class="send-err" role="status">
        Could not fetch a quote.
      </p>
    );
  if (estimate === null)
    return (
      <p class="send-err" role="status">
        No price available for one of these assets right now.
      </p>
    );
  if (!estimate) return null;
  const poolRow = pool?.find((r) => r.asset === TGT);
  return (
    <div class="swap-estimate">
      <div class="swap-quote-out">
        <span class="swap-quote-out-amt">{formatQuoteNumber(estimate.outAmount)}</span>
        <span class="swap-quote-out-sym">{TGT}</span>
        <span class={`swap-badge swap-badge-${estimate.priceSource}`}>{PRICE_SOURCE_LABELS[estimate.priceSource]}</span>
      </div>
      <div class="fee-box">
        <Row label="Rate">{`1 ${PAY} ≈ ${formatQuoteNumber(estimate.rate)} ${TGT}`}</Row>
        <Row label={`${PAY} price`}>${formatQuoteNumber(estimate.payUsd)}</Row>
        <Row label={`${TGT} price`}>${formatQuoteNumber(estimate.targetUsd)}</Row>
        <Row label={`Pool depth (${TGT})`}>
          {!pool
            ? 'loading…'
            : poolRow
              ? `${formatQuoteNumber(Number(poolRow.displayAmount))} ${TGT} · ${poolRow.fresh ? 'live ledger' : 'snapshot'}`
              : 'not in live pool'}
        </Row>
        {pool ? (
          <Row label="Fill">
            {!poolRow
              ? 'Target not in a live Cosmos source pool yet'
              : meetsMinimum(poolRow.displayAmount, estimate.outAmount, decimals)
                ? 'Pool can cover this size'
                : 'Exceeds current pool depth'}
          </Row>
        ) : null}
      </div>
      <p class="swap-warn">
        Estimate at the {PRICE_SOURCE_LABELS[estimate.priceSource]}. The handling chain sets the final fill — output and
        depth move with the market and with other orders.
      </p>
    </div>
  );
}
