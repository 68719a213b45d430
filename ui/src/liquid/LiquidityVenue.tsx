// The Liquidity side of the Staking tab: provide one asset to a venue pool
// (a signed LP intent, then a deposit bound to it by memo, sent only once the
// intake admitted the intent), join the pool with what reached the venue
// account, and the pool's live metrics.
import { useState } from 'preact/hooks';
import { FrozenRequest } from './FrozenRequest';
import { ActionButton, Shown } from '../pageshell/parts';
import type { PageProps } from '../pageshell/types';
import { useIcaAddress } from './useIcaAddress';
import { EXACT, formatUnits } from '../chains/format';
import { useLiquidityVenue, type VenueCardProps, type VenueState } from './useLiquidityVenue';
import { usePoolMetrics, type MetricsLeg, type PoolMetrics } from './usePoolMetrics';
import {
  LIQUID_VENUES,
  formatAmount,
  formatGap,
  formatUsd,
  gapColour,
  venueHostAsset,
  type LiquidityVenue,
} from './venues';

type Venue = { v: VenueState };

function LegChips({ v, legs }: Venue & { legs: LiquidityVenue['legs'] }) {
  return (
    <div class="chips venue-legs">
      {legs.map((l, i) => (
        <button
          type="button"
          key={l.symbol}
          class={`chip ${i === v.legIndex ? 'chip-on' : ''}`}
          aria-pressed={i === v.legIndex}
          disabled={!l.lpEnabled}
          title={l.lpEnabled ? undefined : `${l.symbol} liquidity opens when its delivery route goes live`}
          onClick={() => v.chooseLeg(i)}
        >
          {l.lpEnabled ? l.symbol : `${l.symbol} · route pending`}
        </button>
      ))}
    </div>
  );
}

/** What the chosen asset's sources hold, the amount to provide, and its review and confirm. */
function ProvideSection({ v, nativeShell, canSign }: Venue & { nativeShell: boolean; canSign: boolean }) {
  const { leg, sym, fmt, total, largest, largestUnits, max, amountText, amountUnits, busy, provideSig } = v;
  return (
    <>
      <div class="field-label">Available {sym}</div>
      <div class="amount">
        {fmt(total)} {sym}
      </div>
      <p class="muted">
        {!leg.lpEnabled
          ? `${sym} liquidity is not open yet — its delivery route is added next, one asset at a time.`
          : v.loading
            ? 'Reading your stack balances…'
            : largest && largestUnits < total
              ? `${fmt(largestUnits)} of this is a single source a deposit can spend.`
              : largest
                ? `Held on ${largest.chain.name || 'a stack chain'}, ready to provide.`
                : `No routable ${sym} in the readable stack accounts yet.`}
      </p>
      <label class="field-label" for="lp-amount">
        Amount to provide
      </label>
      <input
        id="lp-amount"
        class={`send-input ${amountText.trim() && amountUnits === undefined ? 'send-input-bad' : ''}`}
        inputMode="decimal"
        disabled={!leg.lpEnabled}
        placeholder={max !== undefined ? formatUnits(max, leg.decimals, EXACT) : '0'}
        value={amountText}
        onInput={(e) => {
          v.setAmountText((e.target as HTMLInputElement).value);
          v.setIntent(null);
        }}
      />
      <p class="muted send-hint">
        {!leg.lpEnabled
          ? `${sym} route not open yet.`
          : max !== undefined
            ? `${fmt(max)} ${sym} available after setup reserve.`
            : `Waiting for one routable ${sym} source to cover setup.`}
      </p>
      <div class="btn-row">
        {nativeShell &&
          canSign &&
          (provideSig.reviewed ? (
            <ActionButton
              class="btn vault-action-primary lp-provide"
              working={busy || provideSig.busy !== ''}
              onClick={() => void v.provide()}
            >
              Confirm providing {amountText.trim()} {sym}
            </ActionButton>
          ) : (
            <ActionButton
              class="btn vault-action-primary lp-provide"
              working={busy || provideSig.busy !== ''}
              disabled={!v.canProvide}
              onClick={v.reviewProvide}
            >
              {busy ? 'Signing' : provideSig.busy === 'review' ? 'Reviewing…' : `Review providing ${sym}`}
            </ActionButton>
          ))}
        <button
          type="button"
          class="btn"
          disabled={max === undefined}
          onClick={() => max !== undefined && v.setAmountText(formatUnits(max, leg.decimals, EXACT))}
        >
          Max
        </button>
        <button type="button" class="btn" onClick={v.reload}>
          Refresh
        </button>
        {v.intent && (
          <button type="button" class="btn" onClick={() => void v.copy()}>
            {v.copyLabel || 'Copy request'}
          </button>
        )}
      </div>
      {!nativeShell && <p class="muted vault-note">Open the native wallet to provide liquidity.</p>}
      {nativeShell && !canSign && <p class="muted vault-note">Unlock the wallet to provide liquidity.</p>}
      <div role="status">
        {v.split && (
          <p class="err">
            Your {sym} is split across stack accounts or voucher lots and a deposit must come from ONE of them — the
            request commits a single source. Largest single source: {fmt(largestUnits)} of {fmt(total)} {sym}.
          </p>
        )}
      </div>
      <Shown>
        {provideSig.reviewed && <FrozenRequest req={provideSig.reviewed.req} cls="lp-review" />}
        {provideSig.error && (
          <p class="err review-err" role="alert">
            {provideSig.error}
          </p>
        )}
        {v.error && (
          <p class="err" role="alert">
            {v.error}
          </p>
        )}
        {v.note && (
          <p class="muted vault-note" role="status">
            {v.note}
          </p>
        )}
      </Shown>
    </>
  );
}

/** What reached the venue account, and joining the pool with it. */
function JoinSection({ v, nativeShell, canSign }: Venue & { nativeShell: boolean; canSign: boolean }) {
  const { leg, sym, fmt, hostName, deliveredUnits, joinText, busy, joinSig } = v;
  return (
    <>
      <div class="field-label">Delivered to your {hostName} account</div>
      <div class="amount">
        {fmt(deliveredUnits)} {sym}
      </div>
      <p class="muted">
        {v.deliveredLoading
          ? `Reading your ${hostName} account…`
          : BigInt(deliveredUnits) > 0n
            ? 'Ready for your wallet to join the pool.'
            : 'The delivery pipeline lands here first; pool entry is a separate wallet signature.'}
      </p>
      <label class="field-label" for="lp-join">
        Amount to join
      </label>
      <input
        id="lp-join"
        class="send-input"
        inputMode="decimal"
        disabled={!leg.lpEnabled || BigInt(deliveredUnits) <= 0n}
        placeholder={fmt(deliveredUnits)}
        value={joinText}
        onInput={(e) => v.setJoinText((e.target as HTMLInputElement).value)}
      />
      <div class="btn-row">
        {nativeShell &&
          canSign &&
          (joinSig.reviewed ? (
            <ActionButton working={busy || joinSig.busy !== ''} onClick={() => void v.join()}>
              Confirm joining pool with {joinText.trim()} {sym}
            </ActionButton>
          ) : (
            <ActionButton
              working={busy || joinSig.busy !== ''}
              disabled={!leg.lpEnabled || BigInt(deliveredUnits) <= 0n}
              onClick={v.reviewJoin}
            >
              {busy ? 'Signing' : joinSig.busy === 'review' ? 'Reviewing…' : `Review joining pool with ${sym}`}
            </ActionButton>
          ))}
        <button
          type="button"
          class="btn"
          disabled={BigInt(deliveredUnits) <= 0n}
          onClick={() => v.setJoinText(formatUnits(deliveredUnits, leg.decimals, EXACT))}
        >
          Max delivered
        </button>
      </div>
      <Shown>
        {joinSig.reviewed && <FrozenRequest req={joinSig.reviewed} cls="join-review" />}
        {joinSig.error && (
          <p class="err review-err" role="alert">
            {joinSig.error}
          </p>
        )}
      </Shown>
    </>
  );
}

export function LiquidityVenueCard(props: VenueCardProps) {
  const { venue, nativeShell, canSign } = props;
  const v = useLiquidityVenue(props);
  const { hostName, status } = v;
  return (
    <div class="card venue-card">
      <div class="card-head">
        <strong>{venue.label}</strong>
        <span class="muted">pool #{venue.poolId} · your shares stay in your own account</span>
        <span class={`status ${status === 'ready' ? 'status-live' : 'status-pending'}`}>{status}</span>
      </div>
      <div class="field-label">Pool asset</div>
      <p class="muted">
        The pool takes any of its {venue.legs.length} assets. Lanes open one at a time; the rest show route pending.
      </p>
      <LegChips v={v} legs={venue.legs} />
      <ProvideSection v={v} nativeShell={nativeShell} canSign={canSign} />
      <JoinSection v={v} nativeShell={nativeShell} canSign={canSign} />
      {!v.channel && v.venueAccount && <p class="muted">Resolving the open venue channel…</p>}
      <div class="field-label">Your {hostName} account (where shares land)</div>
      <div class="liquid-addr">{v.venueAccount || 'provisioning…'}</div>
      <p class="muted vault-note">
        {hostName}-controlled · pool shares are attributed to your account by {hostName} itself. The protocol cannot
        seize them.
      </p>
    </div>
  );
}

const fixed = (v: unknown, n: number) => (Number.isFinite(Number(v)) ? Number(v).toFixed(n) : '—');

function PoolFigures({
  metrics,
  feeText,
  liquidAddress,
  venueAccount,
}: {
  metrics: PoolMetrics;
  feeText: string;
  liquidAddress: string;
  venueAccount: string;
}) {
  const y = metrics.yield;
  const pos = metrics.position;
  const shares = Number(pos?.shares_display);
  return (
    <div class="liquid-rows">
      <div class="liquid-row">
        <div class="field-label">Total value</div>
        <div class="amount">{formatUsd(metrics.tvl_usd)}</div>
      </div>
      <div class="liquid-row">
        <div class="field-label">Pool shares</div>
        <div class="amount">{String(metrics.total_shares_display ?? '—')}</div>
      </div>
      <div class="liquid-row">
        <div class="field-label">Swap fee</div>
        <div class="amount">{feeText}</div>
      </div>
      <div class="liquid-row">
        <div class="field-label">Fee APY</div>
        <div class="amount">
          {y?.available === true && y.apr_pct !== undefined ? (
            `${fixed(y.apr_pct, 2)}%`
          ) : y ? (
            <span class="muted" title={y.reason}>
              no trading yet
            </span>
          ) : (
            'no yield data'
          )}
        </div>
      </div>
      {liquidAddress && (
        <div class="liquid-row">
          <div class="field-label">Your shares</div>
          <div class="amount">
            {!pos
              ? venueAccount
                ? '—'
                : 'resolving…'
              : shares > 0
                ? `${String(pos.shares_display)} · ${formatUsd(pos.value_usd)} · ${fixed(pos.share_pct, 2)}%`
                : 'none yet'}
          </div>
        </div>
      )}
    </div>
  );
}

function PoolLegRow({ l, feePct }: { l: MetricsLeg; feePct: number }) {
  const sqs = l.price_source === 'osmosis-sqs';
  const fairTitle =
    l.fair_price_usd !== undefined && l.fair_price_usd !== null
      ? `redemption value ${formatUsd(l.fair_price_usd)}${l.redemption_rate !== undefined ? ` (rate ${fixed(l.redemption_rate, 6)})` : ''}${
          l.structural_pct !== undefined
            ? ` · ${formatGap(l.structural_pct)} of this is the unbonding discount, not arbable`
            : ''
        }`
      : 'no redemption value — not a liquid-staking asset';
  return (
    <tr>
      <td data-label="Asset">{l.symbol}</td>
      <td data-label="Amount">{formatAmount(l.amount_display)}</td>
      <td data-label="Price" title={sqs ? 'Osmosis SQS' : `source: ${l.price_source}`}>
        {formatUsd(l.price_usd)}
        {sqs ? '' : ' *'}
      </td>
      <td data-label="Pool price" title="the price Osmosis reports the pool as">
        {formatUsd(l.pool_price_usd)}
      </td>
      <td data-label="Δ market" style={{ color: gapColour(l.gap_vs_market_pct, feePct) }}>
        {formatGap(l.gap_vs_market_pct)}
      </td>
      <td data-label="Δ fair" style={{ color: gapColour(l.gap_vs_fair_pct, feePct) }} title={fairTitle}>
        {formatGap(l.gap_vs_fair_pct)}
      </td>
      <td data-label="Value">{formatUsd(l.value_usd)}</td>
      <td data-label="Weight">{fixed(l.weight_pct, 1)}%</td>
    </tr>
  );
}

function PoolLegsTable({ legs, feePct }: { legs: MetricsLeg[]; feePct: number }) {
  return (
    <table class="pool-legs">
      <thead>
        <tr>
          <th>Asset</th>
          <th>Amount</th>
          <th>Price</th>
          <th>Pool price</th>
          <th title="pool quote vs market — the arbable gap">Δ market</th>
          <th title="pool quote vs Stride redemption value (LSD legs only)">Δ fair</th>
          <th>Value</th>
          <th>Weight</th>
        </tr>
      </thead>
      <tbody>
        {legs.map((l) => (
          <PoolLegRow key={l.symbol} l={l} feePct={feePct} />
        ))}
      </tbody>
    </table>
  );
}

export function PoolMetricsCard({ venue, liquidAddress }: { venue: LiquidityVenue; liquidAddress: string }) {
  const venueAccount = useIcaAddress(liquidAddress, venueHostAsset(venue));
  const { metrics, message, loading } = usePoolMetrics(venue.poolId, venueAccount);

  const feeNumber = Number(metrics?.swap_fee);
  const feePct = Number.isFinite(feeNumber) ? feeNumber * 100 : 0;
  const feeText = metrics ? `${feePct.toFixed(2)}%` : '—';
  const y = metrics?.yield;
  const fallback = (metrics?.legs ?? []).filter((l) => l.price_source !== 'osmosis-sqs');

  return (
    <div class="card pool-metrics">
      <div class="card-head">
        <strong>{venue.label} · metrics</strong>
        <span class="muted">live pool state, priced from Osmosis SQS</span>
        <span class={`status ${metrics ? 'status-live' : 'status-pending'}`}>
          {metrics ? 'live' : loading ? 'loading' : 'unavailable'}
        </span>
      </div>
      {!metrics ? (
        <p class="muted">{loading ? 'Reading the pool…' : message}</p>
      ) : (
        <>
          <PoolFigures metrics={metrics} feeText={feeText} liquidAddress={liquidAddress} venueAccount={venueAccount} />
          {y && y.available !== true && (
            <p class="muted">
              Fee APY needs trading volume to exist. This pool has recorded none yet, so the yield is undefined rather
              than zero — it appears once swaps happen.
            </p>
          )}
          <PoolLegsTable legs={metrics.legs ?? []} feePct={feePct} />
          <p class="muted pool-foot">
            Price is Osmosis SQS — liquid prices its venue tighter than the rest of the stack. Pool price is what
            Osmosis reports this pool as; <strong>Δ market</strong> between them is the arbable gap, and anything inside
            the {feeText} swap fee cannot be traded profitably by anyone.
            <strong> Δ fair</strong> applies to Stride LSD legs only — the pool against redemption value. Part of that
            is the standing discount for a ~21-day unbonding queue and does not close on demand, so hover the cell
            before treating it as an opportunity.
            {fallback.length > 0 &&
              ` * ${fallback.map((l) => l.symbol).join(', ')} fell back to the bridge cascade — SQS did not answer for ${fallback.length === 1 ? 'it' : 'them'}.`}
          </p>
        </>
      )}
    </div>
  );
}

export function LiquiditySide({ account, native, canSign, liquidAddress }: PageProps & { liquidAddress: string }) {
  const [venueId, setVenueId] = useState(LIQUID_VENUES[0].id);
  const venue = LIQUID_VENUES.find((v) => v.id === venueId) ?? LIQUID_VENUES[0];
  return (
    <>
      <div class="chips venues">
        {LIQUID_VENUES.map((v) => (
          <button
            type="button"
            key={v.id}
            class={`chip ${v.id === venue.id ? 'chip-on' : ''}`}
            aria-pressed={v.id === venue.id}
            style={v.id === venue.id ? { borderColor: v.accent, color: v.accent } : undefined}
            onClick={() => setVenueId(v.id)}
          >
            {v.label}
          </button>
        ))}
      </div>
      {liquidAddress ? (
        <LiquidityVenueCard
          venue={venue}
          account={account}
          liquidAddress={liquidAddress}
          nativeShell={native}
          canSign={canSign}
        />
      ) : (
        <p class="muted">Load or unlock a wallet first, then the venue can resolve your account.</p>
      )}
      <PoolMetricsCard venue={venue} liquidAddress={liquidAddress} />
    </>
  );
}
