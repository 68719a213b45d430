// The Liquidity side of the Staking tab: provide one asset to a venue pool
// (a signed LP intent, then a deposit bound to it by memo, sent only once the
// intake admitted the intent), join the pool with what reached the venue
// account, and the pool's live metrics.
import { useEffect, useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { parseAmount } from '../chains/amounts';
import { useBalances } from '../chains/balances';
import { EXACT, formatUnits } from '../chains/format';
import { liquidSubmitLpIntent, signAndBroadcast } from '../native/commands';
import { useSigning } from '../dialogs/useSigning';
import { FrozenRequest } from './FrozenRequest';
import { fetchJson } from '../native/http';
import { copyIntent, depositRequest, liquidRequest, type SignRequest } from './deposit';
import { bondAssetOrDefault } from '../services/bondAssets';
import { bridgeDepositAddress } from '../services/bridge';
import type { PageProps } from '../shell/types';
import { fetchIcaInfo, useIcaAddress } from './icaAddress';
import { MEMO_LIMIT, admitted, buildLpIntent, lpBondMemo, type LiquidIntent } from './intents';
import {
  chainByKey,
  chooseSource,
  isRoutable,
  largestSource,
  maxUnits,
  sumOnChain,
  withTimeout,
} from './sources';
import { useBondSources } from './useSources';
import {
  LIQUID_VENUES,
  formatAmount,
  formatGap,
  formatUsd,
  gapColour,
  poolMetricsUrl,
  venueHostAsset,
  type LiquidityVenue,
  type VenueLeg,
} from './venues';

interface CardProps {
  venue: LiquidityVenue;
  account: string;
  liquidAddress: string;
  nativeShell: boolean;
  canSign: boolean;
}

export function LiquidityVenueCard({ venue, account, liquidAddress, nativeShell, canSign }: CardProps) {
  const host = venueHostAsset(venue);
  const hostName = host.hostName;
  const [legIndex, setLegIndex] = useState(() => Math.max(0, venue.legs.findIndex((l) => l.lpEnabled)));
  const leg: VenueLeg = venue.legs[legIndex] ?? venue.legs[0];
  const [refresh, setRefresh] = useState(0);
  const [amountText, setAmountText] = useState('');
  const [joinText, setJoinText] = useState('');
  const [intent, setIntent] = useState<LiquidIntent | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [note, setNote] = useState('');
  const [copyLabel, setCopyLabel] = useState('');
  const [channel, setChannel] = useState('');

  const venueAccount = useIcaAddress(liquidAddress, host);
  useEffect(() => {
    setChannel('');
    if (!liquidAddress) return undefined;
    let live = true;
    const read = () =>
      void fetchIcaInfo(liquidAddress, host).then((info) => {
        if (!live) return;
        const id = typeof info?.channel_id === 'string' ? info.channel_id : '';
        setChannel(info && info.ica_address === venueAccount && id ? id : '');
      });
    read();
    const timer = setInterval(read, 15_000);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [liquidAddress, venueAccount, refresh]);

  const fundingAsset = leg.lpEnabled && leg.bondAssetKey ? bondAssetOrDefault(leg.bondAssetKey) : undefined;
  const { sources, loading } = useBondSources(fundingAsset, account, refresh);
  const routable = sources.filter((s) => s.sourceChain !== 'liquid' && isRoutable(s, undefined, false));
  const largest = largestSource(routable);
  const max = maxUnits(largest);
  const amountUnits = parseAmount(amountText, leg.decimals);
  const need = amountUnits !== undefined ? BigInt(amountUnits) + 50_000n : undefined;
  const chosen = chooseSource(routable, need, 'list order');
  const total = sources.reduce((s, x) => s + BigInt(x.amount), 0n);
  const fmt = (u: bigint | string) => formatUnits(u.toString(), leg.decimals);
  const sym = leg.symbol;

  const delivered = useBalances(host.read, venueAccount);
  const deliveredUnits = leg.venueDenom ? (delivered.coins.find((c) => c.denom === leg.venueDenom)?.amount ?? '0') : '0';
  const joinUnits = parseAmount(joinText, leg.decimals);

  const status = routable.length ? 'ready' : loading ? 'checking' : leg.lpEnabled ? 'empty' : 'route pending';
  const canProvide = amountUnits !== undefined && chosen !== undefined && nativeShell && canSign && !busy;

  const chooseLeg = (i: number) => {
    setLegIndex(i);
    setAmountText('');
    setIntent(null);
    setError('');
    setNote('');
  };

  const provideBasis = { account: liquidAddress, chain: chosen?.chain.id ?? '', target: `${venue.id} ${leg.symbol}`, inputs: [amountText.trim(), chosen?.denom ?? ''] };
  const provideSig = useSigning<{ intent: LiquidIntent; req: SignRequest }>(provideBasis);
  const joinSig = useSigning<SignRequest>({ account: liquidAddress, chain: 'liquid', target: `${venue.id} ${venue.poolId} ${leg.symbol} ${channel} ${venueAccount}`, inputs: [joinText.trim()] });
  const word = (e: unknown) => (e instanceof Error ? e.message : String(e));

  // The review builds the liquidity request and the deposit bound to it, exactly as they will be sent and signed.
  const reviewProvide = () =>
    provideSig.runReview(async () => {
      if (amountUnits === undefined) throw new Error(`enter a ${sym} amount to provide`);
      if (!chosen) throw new Error(`no single routable ${sym} source covers this deposit`);
      const built = buildLpIntent({ venueId: venue.id, hostAsset: host, leg, owner: account, liquidAddress, amountUnits, source: chosen, nowMs: Date.now() });
      const key = chosen.sourceChain;
      const chain = chosen.chain;
      if (!chain.rest) throw new Error(`${key} chain unavailable`);
      const to = bridgeDepositAddress(key);
      if (!to) throw new Error(`the ${key} LP deposit relay is not configured`);
      const memo = lpBondMemo({ messageRoot: built.messageRoot, icaPort: `icacontroller-${liquidAddress}`, venueId: venue.id, ingressChain: chosen.ingressChain });
      if (memo.length > MEMO_LIMIT) throw new Error('LP memo exceeds the chain memo limit');
      const gross = (BigInt(amountUnits) + 50_000n).toString();
      const req = await depositRequest({
        chain, key, sender: addressOn(account, chain), to, denom: chosen.denom, gross, memo, held: sumOnChain(sources, chain.id, chosen.denom),
        shortText: `${key} ${sym} is below the deposit plus the source fee`, simulateWithin: 12_000,
      });
      return { intent: built, req };
    }, word);

  const provide = () =>
    provideSig.runConfirm(async ({ intent: built, req }) => {
      setBusy(true);
      setError('');
      setNote('');
      setCopyLabel('');
      try {
        setIntent(built);
        setNote('Authorizing the request with the wallet vault…');
        const answer = await withTimeout(
          liquidSubmitLpIntent(built),
          25_000,
          'The native wallet did not return from LP authorization. No deposit was sent; reopen the wallet before retrying.',
        );
        if (!admitted(answer)) {
          throw new Error(typeof answer?.raw_log === 'string' && answer.raw_log ? answer.raw_log : 'the intake did not admit this liquidity request');
        }
        setNote('Request admitted — sending your deposit…');
        const result = await signAndBroadcast(req);
        if (result.code !== 0) throw new Error(result.raw_log || `the source chain rejected the deposit (code ${result.code})`);
        setAmountText('');
        setNote(
          result.pending
            ? 'Deposit submitted — confirming on-chain. Delivery to your venue account follows.'
            : `Deposit accepted from ${chosen?.sourceChain ?? 'the source chain'}. It now passes through Liquid to CoreForward, then to your own ${hostName} account. Once it arrives, join the pool below.`,
        );
      } catch (e) {
        setNote('');
        setError(word(e));
      } finally {
        setBusy(false);
      }
      return undefined;
    });

  const reviewJoin = () =>
    joinSig.runReview(async () => {
      if (!chainByKey('liquid')?.rpc) throw new Error('liquid-1 signing route is unavailable');
      if (joinUnits === undefined) throw new Error(`enter a ${sym} amount to join`);
      if (!leg.venueDenom) throw new Error(`${sym} is not enabled for this venue`);
      if (!channel) throw new Error('your venue account channel is still resolving');
      if (BigInt(joinUnits) > BigInt(deliveredUnits)) throw new Error(`your venue account does not hold that much ${sym}`);
      return liquidRequest(liquidAddress, {
        kind: 'venuejoin',
        channel_id: channel,
        sender_ica: venueAccount,
        pool_id: venue.poolId,
        token_in_denom: leg.venueDenom,
        token_in_amount: joinUnits,
        share_out_min_amount: '1',
      });
    }, word);

  const join = () =>
    joinSig.runConfirm(async (req) => {
      setBusy(true);
      setError('');
      setNote('');
      try {
        const result = await signAndBroadcast(req);
        if (result.code !== 0) throw new Error(result.raw_log || `the pool join was rejected (code ${result.code})`);
        setJoinText('');
        setNote(result.pending ? 'Pool join submitted — still confirming on-chain.' : `Joined pool #${venue.poolId}. Osmosis credits the shares directly to your own account.`);
        setRefresh((n) => n + 1);
      } catch (e) {
        setError(word(e));
      } finally {
        setBusy(false);
      }
      return undefined;
    });

  const copy = async () => {
    if (!intent) return;
    setCopyLabel(await copyIntent(intent, 'intent copied'));
    setTimeout(() => setCopyLabel(''), 1400);
  };

  const largestUnits = largest ? BigInt(largest.amount) : 0n;
  const split = amountUnits !== undefined && need !== undefined && !chosen && largestUnits < need && total >= need;

  return (
    <div class="card venue-card">
      <div class="card-head">
        <strong>{venue.label}</strong>
        <span class="muted">pool #{venue.poolId} · your shares stay in your own account</span>
        <span class={`status ${status === 'ready' ? 'status-live' : 'status-pending'}`}>{status}</span>
      </div>
      <div class="field-label">Pool asset</div>
      <p class="muted">The pool takes any of its {venue.legs.length} assets. Lanes open one at a time; the rest show route pending.</p>
      <div class="chips venue-legs">
        {venue.legs.map((l, i) => (
          <button
            type="button"
            key={l.symbol}
            class={`chip ${i === legIndex ? 'chip-on' : ''}`} aria-pressed={i === legIndex}
            disabled={!l.lpEnabled}
            title={l.lpEnabled ? undefined : `${l.symbol} liquidity opens when its delivery route goes live`}
            onClick={() => chooseLeg(i)}
          >
            {l.lpEnabled ? l.symbol : `${l.symbol} · route pending`}
          </button>
        ))}
      </div>
      <div class="field-label">Available {sym}</div>
      <div class="amount">
        {fmt(total)} {sym}
      </div>
      <p class="muted">
        {!leg.lpEnabled
          ? `${sym} liquidity is not open yet — its delivery route is added next, one asset at a time.`
          : loading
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
          setAmountText((e.target as HTMLInputElement).value);
          setIntent(null);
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
        {nativeShell && canSign && (
          provideSig.reviewed ? (
            <button type="button" class="btn vault-action-primary lp-provide" disabled={busy || provideSig.busy !== ''} onClick={() => void provide()}>
              Confirm providing {amountText.trim()} {sym}
            </button>
          ) : (
            <button type="button" class="btn vault-action-primary lp-provide" disabled={!canProvide || provideSig.busy !== ''} onClick={reviewProvide}>
              {busy ? 'Signing' : provideSig.busy === 'review' ? 'Reviewing…' : `Review providing ${sym}`}
            </button>
          )
        )}
        <button type="button" class="btn" disabled={max === undefined} onClick={() => max !== undefined && setAmountText(formatUnits(max, leg.decimals, EXACT))}>
          Max
        </button>
        <button type="button" class="btn" onClick={() => setRefresh((n) => n + 1)}>
          Refresh
        </button>
        {intent && (
          <button type="button" class="btn" onClick={() => void copy()}>
            {copyLabel || 'Copy request'}
          </button>
        )}
      </div>
      {!nativeShell && <p class="muted vault-note">Open the native wallet to provide liquidity.</p>}
      {nativeShell && !canSign && <p class="muted vault-note">Unlock the wallet to provide liquidity.</p>}
      {split && (
        <p class="err">
          Your {sym} is split across stack accounts or voucher lots and a deposit must come from ONE of them — the request commits a single source. Largest single source:{' '}
          {fmt(largestUnits)} of {fmt(total)} {sym}.
        </p>
      )}
      {provideSig.reviewed && <FrozenRequest req={provideSig.reviewed.req} cls="lp-review" />}
      {provideSig.error && <p class="err review-err">{provideSig.error}</p>}
      {error && <p class="err">{error}</p>}
      {note && <p class="muted vault-note">{note}</p>}
      <div class="field-label">Delivered to your {hostName} account</div>
      <div class="amount">
        {fmt(deliveredUnits)} {sym}
      </div>
      <p class="muted">
        {delivered.loading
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
        onInput={(e) => setJoinText((e.target as HTMLInputElement).value)}
      />
      <div class="btn-row">
        {nativeShell && canSign && (
          joinSig.reviewed ? (
            <button type="button" class="btn" disabled={busy || joinSig.busy !== ''} onClick={() => void join()}>
              Confirm joining pool with {joinText.trim()} {sym}
            </button>
          ) : (
            <button type="button" class="btn" disabled={busy || joinSig.busy !== '' || !leg.lpEnabled || BigInt(deliveredUnits) <= 0n} onClick={reviewJoin}>
              {busy ? 'Signing' : joinSig.busy === 'review' ? 'Reviewing…' : `Review joining pool with ${sym}`}
            </button>
          )
        )}
        <button type="button" class="btn" disabled={BigInt(deliveredUnits) <= 0n} onClick={() => setJoinText(formatUnits(deliveredUnits, leg.decimals, EXACT))}>
          Max delivered
        </button>
      </div>
      {joinSig.reviewed && <FrozenRequest req={joinSig.reviewed} cls="join-review" />}
      {joinSig.error && <p class="err review-err">{joinSig.error}</p>}
      {!channel && venueAccount && <p class="muted">Resolving the open venue channel…</p>}
      <div class="field-label">Your {hostName} account (where shares land)</div>
      <div class="liquid-addr">{venueAccount || 'provisioning…'}</div>
      <p class="muted vault-note">
        {hostName}-controlled · pool shares are attributed to your account by {hostName} itself. The protocol cannot seize them.
      </p>
    </div>
  );
}

interface MetricsLeg {
  symbol?: string;
  amount_display?: unknown;
  price_usd?: unknown;
  price_source?: string;
  pool_price_usd?: unknown;
  gap_vs_market_pct?: unknown;
  gap_vs_fair_pct?: unknown;
  fair_price_usd?: unknown;
  redemption_rate?: unknown;
  structural_pct?: unknown;
  value_usd?: unknown;
  weight_pct?: unknown;
}

interface PoolMetrics {
  status?: string;
  tvl_usd?: unknown;
  total_shares_display?: unknown;
  swap_fee?: unknown;
  position?: { shares_display?: unknown; value_usd?: unknown; share_pct?: unknown };
  yield?: { available?: boolean; apr_pct?: unknown; reason?: string };
  legs?: MetricsLeg[];
}

const fixed = (v: unknown, n: number) => (Number.isFinite(Number(v)) ? Number(v).toFixed(n) : '—');

export function PoolMetricsCard({ venue, liquidAddress }: { venue: LiquidityVenue; liquidAddress: string }) {
  const venueAccount = useIcaAddress(liquidAddress, venueHostAsset(venue));
  const [metrics, setMetrics] = useState<PoolMetrics | null>(null);
  const [message, setMessage] = useState('');
  const [loading, setLoading] = useState(true);
  useEffect(() => {
    let live = true;
    const url = poolMetricsUrl(venue.poolId, venueAccount);
    const read = () =>
      void fetchJson<PoolMetrics>(url, '').then(
        (m) => {
          if (!live) return;
          setLoading(false);
          if (m && m.status === 'live') {
            setMetrics(m);
            setMessage('');
          } else {
            setMetrics(null);
            setMessage('Pool metrics are unavailable right now.');
          }
        },
        () => {
          if (!live) return;
          setLoading(false);
          setMetrics(null);
          setMessage('Pool metrics are unavailable right now.');
        },
      );
    read();
    const timer = setInterval(read, 60_000);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [venue.poolId, venueAccount]);

  const feeNumber = Number(metrics?.swap_fee);
  const feePct = Number.isFinite(feeNumber) ? feeNumber * 100 : 0;
  const feeText = metrics ? `${feePct.toFixed(2)}%` : '—';
  const y = metrics?.yield;
  const fallback = (metrics?.legs ?? []).filter((l) => l.price_source !== 'osmosis-sqs');
  const pos = metrics?.position;
  const shares = Number(pos?.shares_display);

  return (
    <div class="card pool-metrics">
      <div class="card-head">
        <strong>{venue.label} · metrics</strong>
        <span class="muted">live pool state, priced from Osmosis SQS</span>
        <span class={`status ${metrics ? 'status-live' : 'status-pending'}`}>{metrics ? 'live' : loading ? 'loading' : 'unavailable'}</span>
      </div>
      {!metrics ? (
        <p class="muted">{loading ? 'Reading the pool…' : message}</p>
      ) : (
        <>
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
          {y && y.available !== true && (
            <p class="muted">
              Fee APY needs trading volume to exist. This pool has recorded none yet, so the yield is undefined rather than zero — it appears once swaps happen.
            </p>
          )}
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
              {(metrics.legs ?? []).map((l) => {
                const sqs = l.price_source === 'osmosis-sqs';
                const fairTitle =
                  l.fair_price_usd !== undefined && l.fair_price_usd !== null
                    ? `redemption value ${formatUsd(l.fair_price_usd)}${l.redemption_rate !== undefined ? ` (rate ${fixed(l.redemption_rate, 6)})` : ''}${
                        l.structural_pct !== undefined ? ` · ${formatGap(l.structural_pct)} of this is the unbonding discount, not arbable` : ''
                      }`
                    : 'no redemption value — not a liquid-staking asset';
                return (
                  <tr key={l.symbol}>
                    <td data-label="Asset">{l.symbol}</td>
                    <td data-label="Amount">{formatAmount(l.amount_display)}</td>
                    <td data-label="Price" title={sqs ? 'Osmosis SQS' : `source: ${l.price_source}`}>
                      {formatUsd(l.price_usd)}
                      {sqs ? '' : ' *'}
                    </td>
                    <td data-label="Pool price" title="the price Osmosis reports the pool as">{formatUsd(l.pool_price_usd)}</td>
                    <td data-label="Δ market" style={{ color: gapColour(l.gap_vs_market_pct, feePct) }}>{formatGap(l.gap_vs_market_pct)}</td>
                    <td data-label="Δ fair" style={{ color: gapColour(l.gap_vs_fair_pct, feePct) }} title={fairTitle}>
                      {formatGap(l.gap_vs_fair_pct)}
                    </td>
                    <td data-label="Value">{formatUsd(l.value_usd)}</td>
                    <td data-label="Weight">{fixed(l.weight_pct, 1)}%</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          <p class="muted pool-foot">
            Price is Osmosis SQS — liquid prices its venue tighter than the rest of the stack. Pool price is what Osmosis reports this pool as;{' '}
            <strong>Δ market</strong> between them is the arbable gap, and anything inside the {feeText} swap fee cannot be traded profitably by anyone.
            <strong> Δ fair</strong> applies to Stride LSD legs only — the pool against redemption value. Part of that is the standing discount for a ~21-day
            unbonding queue and does not close on demand, so hover the cell before treating it as an opportunity.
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
            class={`chip ${v.id === venue.id ? 'chip-on' : ''}`} aria-pressed={v.id === venue.id}
            style={v.id === venue.id ? { borderColor: v.accent, color: v.accent } : undefined}
            onClick={() => setVenueId(v.id)}
          >
            {v.label}
          </button>
        ))}
      </div>
      {liquidAddress ? (
        <LiquidityVenueCard venue={venue} account={account} liquidAddress={liquidAddress} nativeShell={native} canSign={canSign} />
      ) : (
        <p class="muted">Load or unlock a wallet first, then the venue can resolve your account.</p>
      )}
      <PoolMetricsCard venue={venue} liquidAddress={liquidAddress} />
    </>
  );
}
