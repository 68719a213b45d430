// The swap dialog: prices a swap between two swap assets and, on a signing
// device, carries it out along the one route the bridge supports for the pair:
// INJ into the pool for a silver claim, MORV on the core chain, a voucher held
// on the bridge chain, or a withdrawal from the user's gold vault.
import { useEffect, useRef, useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { parseAmount } from '../chains/amounts';
import { useBalances } from '../chains/balances';
import { denomMetadata } from '../chains/denoms';
import { errorText, friendlyChainError } from '../chains/errors';
import { formatUnits } from '../chains/format';
import { chainById } from '../chains/registry';
import { ethAddress } from '../native/commands';
import { GAS_DEFAULTS } from '../native/gas';
import {
  BRIDGE_SWAP_ADDRESS,
  fetchPoolAssets,
  isQuoteReady,
  largestBridgeBalance,
  requestBridgeQuote,
  swapPaymentMemo,
  type BridgeQuote,
  type PoolAsset,
} from '../services/bridge';
import { fetchSwapCapability, zephVaultSwapToCosmos, type SwapCapability, type ZephVaultSwapReply } from '../services/vaults';
import { recordSwapBasis } from '../valuation/costBasis';
import { estimateSwap, meetsMinimum, SWAP_ASSETS, type SwapEstimate } from '../valuation/pricing';
import { FeeInDisplayDenom } from '../valuation/portfolioDenom';
import { Modal } from './Modal';
import { Result, Row, SignerStrip } from './SignParts';
import { confirmReview, inputsKey, prepareReview, shorten, type Intent, type ResultLine, type ReviewContext } from './signing';
import {
  GOLD_TARGETS,
  PRICE_SOURCE_LABELS,
  QUOTE_EXPIRED_TEXT,
  QuoteRefusal,
  checkInjQuote,
  countdownText,
  deliverableTargets,
  formatQuoteNumber,
  minOutputFor,
  payableSymbols,
  readPendingSettles,
  readSlippagePct,
  settleTimeText,
  slippageBps,
  storeSlippagePct,
  swapMode,
  unitsFixed,
  unlockMinutes,
  railGasSymbol,
  type PendingVaultSettle,
  type SwapMode,
} from './swapRules';
import { retrySettle, runVaultSwap } from './vaultSwap';

export interface SwapQuoteModalProps {
  account: string;
  canSign: boolean;
  native: boolean;
  /** Fixes the pay asset to this denom. */
  lockPay?: string;
  /** The pay assets offered. */
  payOptions?: string[];
  onClose: () => void;
}

const symbolOf = (denom: string) => SWAP_ASSETS.find((a) => a.denom === denom)?.symbol ?? denom.replace(/^u/, '').toUpperCase();
const decimalsOf = (denom: string) => denomMetadata(denom)?.decimals ?? 6;

interface Prepared {
  mode: SwapMode;
  inputs: string;
  review: ReviewContext;
  quote?: BridgeQuote;
  minOutput?: string;
}

function PendingSettles({ list, busy, onRetry, note }: { list: PendingVaultSettle[]; busy: string; onRetry: (e: PendingVaultSettle) => void; note: string }) {
  if (list.length === 0 && !note) return null;
  return (
    <div class="swap-settles">
      {list.map((e) => (
        <div class="swap-route swap-route-fallback swap-settle" key={e.payTx} data-paytx={e.payTx}>
          <div class="swap-warn">
            {e.amount} {railGasSymbol(e.rail)} is waiting to be credited as {e.target}. It left your vault and is held in the Bridge pool — not lost. The credit step has
            not completed yet.
          </div>
          <div class="vault-addr">tx {e.payTx}</div>
          <button type="button" class="btn" disabled={busy !== ''} onClick={() => onRetry(e)}>
            {busy === e.payTx ? 'Retrying…' : 'Retry delivery'}
          </button>
        </div>
      ))}
      {note ? (
        <p class="swap-warn" role="status">
          {note}
        </p>
      ) : null}
    </div>
  );
}

export function SwapQuoteModal({ account = '', canSign = false, native = false, lockPay, payOptions, onClose }: SwapQuoteModalProps) {
  const first = lockPay ?? payOptions?.[0] ?? 'uusdc';
  const [pay, setPay] = useState(first);
  const [tgt, setTgt] = useState(lockPay ? (lockPay === 'uusdc' ? 'uinj' : 'uusdc') : payOptions?.[0] === 'uinj' ? 'uusdc' : 'uinj');
  const [amount, setAmount] = useState('');
  const [slippage, setSlippage] = useState(readSlippagePct);
  const [bps, setBps] = useState(() => slippageBps(readSlippagePct()));
  const [cap, setCap] = useState<SwapCapability | undefined>();
  const [pool, setPool] = useState<PoolAsset[] | undefined>();
  const [estimate, setEstimate] = useState<SwapEstimate | null | undefined>();
  const [estimating, setEstimating] = useState(false);
  const [estimateFailed, setEstimateFailed] = useState(false);
  const [settles, setSettles] = useState(readPendingSettles);
  const [retrying, setRetrying] = useState('');
  const [settleNote, setSettleNote] = useState('');
  const [busy, setBusy] = useState<'' | 'review' | 'send'>('');
  const [error, setError] = useState('');
  const [result, setResult] = useState<ResultLine | undefined>();
  const [prepared, setPrepared] = useState<Prepared | undefined>();
  const [zeph, setZeph] = useState<ZephVaultSwapReply | undefined>();
  const [countdown, setCountdown] = useState('');
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  const bridgeChain = chainById('bridge-1');
  const coreChain = chainById('morv');
  const bridge = bridgeChain ? addressOn(account, bridgeChain) : '';
  const core = coreChain ? addressOn(account, coreChain) : '';
  const PAY = symbolOf(pay);
  const TGT = symbolOf(tgt);
  const inputs = inputsKey([pay, tgt, amount.trim(), bps]);
  const ready = prepared && prepared.inputs === inputs ? prepared : undefined;
  const mode = swapMode({ native, canSign, account, hasBridgeChain: !!bridgeChain, hasCoreChain: !!coreChain, payDenom: pay, tgtDenom: tgt, cap });
  const injBalance = useBalances(bridgeChain!, mode === 'inj' ? bridge : '', '');

  useEffect(() => {
    if (!native || !bridge) return;
    let on = true;
    fetchSwapCapability(SWAP_ASSETS.map((a) => a.symbol), bridge).then(
      (c) => on && setCap(c),
      () => on && setCap(undefined),
    );
    return () => void (on = false);
  }, [native, bridge]);
  useEffect(() => {
    fetchPoolAssets().then((p) => live.current && setPool(p), () => live.current && setPool([]));
  }, []);

  // The target follows what the bridge can deliver from the pay asset.
  const targets = deliverableTargets(cap, pay, PAY);
  useEffect(() => {
    if (!cap || targets.has(TGT)) return;
    const next = SWAP_ASSETS.find((a) => a.denom !== pay && targets.has(a.symbol));
    if (next && next.denom !== tgt) setTgt(next.denom);
  }, [cap, pay, tgt]);

  const n = Number(amount);
  const positive = amount.trim() !== '' && Number.isFinite(n) && n > 0;
  useEffect(() => {
    setEstimate(undefined);
    setEstimateFailed(false);
    if (mode === 'inj' || !positive || pay === tgt) {
      setEstimating(false);
      return;
    }
    let on = true;
    setEstimating(true);
    const t = setTimeout(() => {
      estimateSwap(pay, n, tgt).then(
        (e) => on && (setEstimate(e), setEstimating(false)),
        () => on && (setEstimateFailed(true), setEstimating(false)),
      );
    }, 350);
    return () => {
      on = false;
      clearTimeout(t);
      setEstimating(false);
    };
  }, [pay, tgt, amount, mode]);

  useEffect(() => {
    const t = setTimeout(() => setBps(slippageBps(slippage)), 350);
    return () => clearTimeout(t);
  }, [slippage]);

  // An INJ quote counts down and is dropped when it expires.
  const expiresAt = ready?.quote?.expires_at ?? '';
  useEffect(() => {
    if (!expiresAt || !Number.isFinite(Date.parse(expiresAt))) return setCountdown('');
    const tick = () => {
      const left = countdownText(expiresAt, Date.now());
      if (left === null) {
        setPrepared(undefined);
        setCountdown('');
        setError(QUOTE_EXPIRED_TEXT);
      } else setCountdown(left);
    };
    tick();
    const t = setInterval(tick, 1000);
    return () => clearInterval(t);
  }, [expiresAt]);

  const edit = (f: () => void) => {
    f();
    setPrepared(undefined);
    setZeph(undefined);
    setError('');
    setResult(undefined);
  };

  const retry = async (entry: PendingVaultSettle) => {
    setRetrying(entry.payTx);
    const out = await retrySettle(entry);
    if (!live.current) return;
    setRetrying('');
    setSettleNote(out.text);
    setSettles(readPendingSettles());
  };

  const payChips = payOptions && payOptions.length ? SWAP_ASSETS.filter((a) => payOptions.includes(a.denom)) : SWAP_ASSETS;
  const payable = payableSymbols(cap);
  const decimals = decimalsOf(tgt);

  async function review(build: () => Promise<Prepared>) {
    setBusy('review');
    setError('');
    setResult(undefined);
    setPrepared(undefined);
    try {
      const p = await build();
      if (live.current) setPrepared(p);
    } catch (e) {
      if (live.current) setError(e instanceof QuoteRefusal ? e.message : friendlyChainError(e));
    } finally {
      if (live.current) setBusy('');
    }
  }

  const reviewPlan = (chainId: 'bridge-1' | 'morv', address: string, intent: Intent, memo: string, token: { denom: string; displayDenom: string }) => {
    const chain = chainById(chainId)!;
    return prepareReview({
      inputs: [pay, tgt, amount.trim(), bps],
      chain,
      token: { ...token, gasPrice: '0' },
      address,
      intent,
      memo,
      defaultGas: GAS_DEFAULTS.send,
      feeParams: false,
      noRestText: chainId === 'morv' ? 'core chain has no REST endpoint' : 'bridge chain has no REST endpoint',
    });
  };

  const reviewInj = () =>
    review(async () => {
      const gold = GOLD_TARGETS[tgt];
      if (!bridgeChain?.rest) throw new Error('bridge chain has no REST endpoint');
      if (!gold) throw new Error('unsupported conversion target');
      if (!bridge) throw new Error('bridge address unavailable');
      const quote = await requestBridgeQuote({ sourceAsset: 'INJ', targetAsset: gold.asset, amount: amount.trim(), recipient: bridge, sourceAddress: '', sourceCustody: 'bridge_stack' });
      if (!quote) throw new Error('bridge quote server unreachable');
      if (!isQuoteReady(quote)) throw new Error(quote.message || quote.reason_code || 'quote not payable');
      const p = checkInjQuote(quote, amount);
      const r = await reviewPlan('bridge-1', bridge, { kind: 'send', to: p.payTo, denom: p.denom, amount: p.amount }, p.memo, { denom: p.denom, displayDenom: 'INJ' });
      return { mode: 'inj', inputs, review: r, quote };
    });

  const reviewCore = () =>
    review(async () => {
      if (!coreChain?.rest) throw new Error('core chain has no REST endpoint');
      const source = parseAmount(amount, 6);
      if (!source) throw new Error('enter a positive MORV amount');
      const minOutput = minOutputFor(estimate, decimals, bps);
      const intent = { kind: 'userswap', source_amount: source, target_asset: TGT, recipient: bridge, min_output: minOutput };
      const r = await reviewPlan('morv', core, intent, '', { denom: 'umorv', displayDenom: 'MORV' });
      return { mode: 'core', inputs, review: r, minOutput };
    });

  const reviewVoucher = () =>
    review(async () => {
      if (!bridgeChain?.rest) throw new Error('bridge chain has no REST endpoint');
      const units = parseAmount(amount, decimalsOf(pay));
      if (!units) throw new Error(`enter a positive ${PAY} amount`);
      const holding = await largestBridgeBalance(bridge, pay, bridgeChain.rpc);
      if (!holding) throw new Error(`no ${PAY} voucher held on the Bridge`);
      if (BigInt(holding.amount) < BigInt(units)) throw new Error(`insufficient ${PAY} on the Bridge for this amount`);
      const minOutput = minOutputFor(estimate, decimals, bps);
      const ethOwner = TGT === 'ETH' || TGT === 'POL' ? await ethAddress().then(String, () => '') : '';
      const memo = swapPaymentMemo({ requestId: `userswap-local-${bridge.slice(-10)}-${Date.now()}`, targetAsset: TGT, recipient: bridge, minOutput, ethOwner });
      const r = await reviewPlan('bridge-1', bridge, { kind: 'send', to: BRIDGE_SWAP_ADDRESS, denom: holding.denom, amount: units }, memo, {
        denom: holding.denom,
        displayDenom: PAY,
      });
      return { mode: 'voucher', inputs, review: r, minOutput };
    });

  async function convert() {
    const p = ready;
    if (!p) return;
    if (p.mode === 'inj' && p.quote) {
      try {
        checkInjQuote(p.quote, amount);
      } catch {
        return setError('Quote is incomplete; re-review before sending.');
      }
      if (countdownText(p.quote.expires_at, Date.now()) === null) {
        setPrepared(undefined);
        return setError(QUOTE_EXPIRED_TEXT);
      }
    }
    setBusy('send');
    setPrepared(undefined);
    const out = await confirmReview(p.review);
    if (!live.current) return;
    setBusy('');
    if (!out.ok) return setResult({ ok: false, text: out.text });
    const { pending, txhash } = out.result;
    const claim = GOLD_TARGETS[tgt] ? `a ${TGT} silver claim (toward the ${GOLD_TARGETS[tgt].goldFloor} ${TGT} gold floor)` : TGT;
    const texts: Record<string, [string, string]> = {
      inj: [
        `INJ payment pending — awaiting block inclusion, then Bridge credits your ${TGT} silver claim`,
        `INJ sent to the Bridge pool — Bridge credits a ${TGT} silver claim (toward the ${GOLD_TARGETS[tgt]?.goldFloor} ${TGT} gold floor) when the settlement binds your payment by its quote memo`,
      ],
      core: [
        `MORV payment pending — once it lands, the Bridge credits ${TGT} to your Bridge address`,
        `Paid MORV on core — the Bridge credits ${TGT} to your Bridge address when settlement binds this swap`,
      ],
      voucher: [
        `${PAY} payment pending — once it lands, the Bridge credits ${claim} to your Bridge address`,
        `Paid ${PAY} to the Bridge pool — the Bridge credits ${claim} to your Bridge address when settlement binds this swap`,
      ],
    };
    setResult({ ok: true, pending, text: texts[p.mode][pending ? 0 : 1], txHash: txhash });
    await recordSwapBasis(account, pay, n, tgt, txhash);
  }

  async function vaultSwap() {
    setBusy('send');
    setError('');
    setResult(undefined);
    try {
      const out = await runVaultSwap({ payDenom: pay, targetDenom: tgt, target: TGT, amount: amount.trim(), cosmos: bridge, core, now: Date.now }, (sent) => {
        if (!live.current) return;
        setSettles(readPendingSettles());
        setResult({ ok: true, pending: true, text: sent.text, txHash: sent.hash });
      });
      if (!live.current) return;
      setSettles(readPendingSettles());
      setResult({ ok: out.ok, text: out.text, txHash: out.hash });
      if (out.delivered && out.hash) await recordSwapBasis(account, pay, n, tgt, out.hash);
    } catch (e) {
      if (live.current) setResult({ ok: false, text: friendlyChainError(e) });
    } finally {
      if (live.current) setBusy('');
    }
  }

  const zephAtomic = parseAmount(amount, 12) ?? '';
  const zephRefusal = (r: ZephVaultSwapReply): string => {
    if (r.status === 'refused_gold_confirming') {
      const b = r.blocks_to_unlock || 0;
      return `Your gold is still confirming — ${b} block${b === 1 ? '' : 's'} to confirm (~${unlockMinutes(b, r.est_seconds_to_unlock)} min) before it can be swapped.`;
    }
    return r.status.startsWith('refused') ? r.status.replace(/_/g, ' ') : '';
  };
  const zephOut = (r?: ZephVaultSwapReply) => (r?.output_base ? unitsFixed(r.output_base, decimals, 6) : '');
  async function zephReview() {
    setBusy('review');
    setError('');
    setResult(undefined);
    try {
      const r = await zephVaultSwapToCosmos(bridge, TGT, zephAtomic, false);
      const refusal = zephRefusal(r);
      if (refusal) setError(refusal);
      else setZeph(r);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy('');
    }
  }
  async function zephConfirm() {
    const preview = zeph;
    if (preview?.target_asset && preview.target_asset.toUpperCase() !== TGT) {
      setZeph(undefined);
      return setError('The target changed after that preview — review again before swapping.');
    }
    setBusy('send');
    setZeph(undefined);
    try {
      const r = await zephVaultSwapToCosmos(bridge, TGT, zephAtomic, true);
      if (r.status === 'disabled') return setError(r.detail || 'ZEPH vault swap is not armed on the bridge');
      const refusal = zephRefusal(r);
      if (refusal) return setError(refusal);
      const net = r.net_atomic ? unitsFixed(r.net_atomic, 12, 6) : '';
      setResult({ ok: true, text: `Swapped ${net} ZEPH gold → ${zephOut(r)} ${TGT} (delivered to your Bridge address). swept ${(r.sweep_txid ?? '').slice(0, 10)}…` });
      await recordSwapBasis(account, pay, Number(net) || 0, tgt, r.sweep_txid ?? '');
    } catch (e) {
      setError(errorText(e));
    } finally {
      if (live.current) setBusy('');
    }
  }

  const goldFloor = GOLD_TARGETS[tgt]?.goldFloor ?? '';
  const explain: Record<SwapMode, string> = {
    inj: `Pay the INJ you hold on Bridge back to the Bridge pool; Bridge credits a ${TGT} silver claim to your Bridge address. Signed by the device vault. At/above ${goldFloor} ${TGT} the position can flip to a real host-${TGT} gold vault.`,
    core: `Pay MORV on core; the Bridge credits ${TGT} to your Bridge address. Signed by the device vault. The chain sets the final fill.`,
    voucher: `Pay the ${PAY} you hold on Bridge straight to the Bridge pool; the Bridge credits ${TGT} to your Bridge address. Signed by the device vault and settled on-chain — no quote server. The chain sets the final fill.`,
    'eth-vault': '',
    'pol-vault': '',
    'zeph-vault': '',
    quote: '',
  };
  const notDeliverable = cap && !targets.has(TGT) && (mode === 'quote');
  const line =
    explain[mode] ||
    (notDeliverable
      ? `The Bridge can’t swap to ${TGT} right now — it isn’t held in deliverable inventory. Pick a highlighted asset above. This is a price preview only; no swap will be placed for this pair.`
      : 'Quote only — prices an admitted-for-admitted swap and checks pool depth. Nothing is signed and no order is placed for this pair. (On a signing device: held cosmos vouchers, INJ, and MORV swap to any deliverable (highlighted) asset, and the ETH/POL/ZEPH gold vaults swap back.)');

  const poolRow = pool?.find((r) => r.asset === TGT);
  const disabled = busy !== '';
  const cosmosRoute = mode === 'inj' || mode === 'core' || mode === 'voucher';
  const canReview = mode === 'inj' ? !!parseAmount(amount, 18) : mode === 'core' ? !!parseAmount(amount, 6) : !!parseAmount(amount, decimalsOf(pay));
  const minShown = ready?.minOutput ?? minOutputFor(estimate, decimals, bps);

  return (
    <Modal title="Swap" onClose={onClose}>
      <PendingSettles list={settles} busy={retrying} onRetry={retry} note={settleNote} />
      <div class="modal-label">You pay</div>
      {lockPay ? (
        <div class="swap-fixed">{PAY} · from your gold vault</div>
      ) : (
        <div class="chain-choose swap-pay">
          {payChips.map((a) => {
            const off = a.denom !== pay && (!payable.has(a.symbol) || a.denom === tgt);
            return (
              <button key={a.denom} type="button" class={a.denom === pay ? 'chip chip-on' : off ? 'chip chip-off' : 'chip'} aria-pressed={a.denom === pay} disabled={off} title={off ? 'the bridge can’t swap this asset right now' : undefined} onClick={() => edit(() => setPay(a.denom))}>
                {a.symbol}
              </button>
            );
          })}
        </div>
      )}
      <div class="modal-label">You receive</div>
      <div class="chain-choose swap-receive">
        {SWAP_ASSETS.map((a) => {
          const off = a.denom !== tgt && (!targets.has(a.symbol) || a.denom === pay);
          return (
            <button key={a.denom} type="button" class={a.denom === tgt ? 'chip chip-on' : off ? 'chip chip-off' : 'chip'} aria-pressed={a.denom === tgt} disabled={off} title={off ? 'the bridge can’t swap this asset right now' : undefined} onClick={() => edit(() => setTgt(a.denom))}>
              {a.symbol}
            </button>
          );
        })}
      </div>
      <div class="modal-label">Amount ({PAY})</div>
      <input class={amount.trim() && !positive ? 'send-input send-input-bad' : 'send-input'} aria-label={`Amount (${PAY})`} placeholder="0.0" inputMode="decimal" value={amount} onInput={(e) => edit(() => setAmount(e.currentTarget.value))} />
      {amount.trim() && !positive ? <p class="send-hint send-hint-bad">Enter a positive amount.</p> : null}
      {pay === tgt ? <p class="send-hint">Pick two different assets to quote a swap.</p> : null}
      {mode === 'inj' ? null : estimating ? (
        <p class="swap-quoting muted">Fetching quote…</p>
      ) : estimateFailed ? (
        <p class="send-err">Could not fetch a quote.</p>
      ) : estimate === null ? (
        <p class="send-err">No price available for one of these assets right now.</p>
      ) : estimate ? (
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
              {!pool ? 'loading…' : poolRow ? `${formatQuoteNumber(Number(poolRow.displayAmount))} ${TGT} · ${poolRow.fresh ? 'live ledger' : 'snapshot'}` : 'not in live pool'}
            </Row>
            {pool ? (
              <Row label="Fill">
                {!poolRow ? 'Target not in a live Cosmos source pool yet' : meetsMinimum(poolRow.displayAmount, estimate.outAmount, decimals) ? 'Pool can cover this size' : 'Exceeds current pool depth'}
              </Row>
            ) : null}
          </div>
          <p class="swap-warn">
            Estimate at the {PRICE_SOURCE_LABELS[estimate.priceSource]}. The handling chain sets the final fill — output and depth move with the market and with other orders.
          </p>
        </div>
      ) : null}
      <p class="swap-warn swap-mode" data-mode={mode}>
        {line}
      </p>
      {mode === 'core' || mode === 'voucher' ? (
        <div>
          <div class="modal-label">Max slippage (%)</div>
          <input class="send-input" aria-label="Max slippage (%)" placeholder="1" value={slippage} onInput={(e) => {
            const v = e.currentTarget.value;
            if (/^\d*(\.\d*)?$/.test(v.trim())) {
              setSlippage(v);
              storeSlippagePct(v);
            }
          }} />
          <p class="send-hint muted">Minimum you'll accept — the bridge rejects any fill below {slippage.trim() || '1'}% under the quote.</p>
        </div>
      ) : null}
      {cosmosRoute || mode === 'eth-vault' || mode === 'pol-vault' ? <SignerStrip /> : null}
      {mode === 'zeph-vault' ? (
        <div class="signer-source">
          <label class="signer-source-on">Cosmos-controlled</label>
          <label>No signature — your Cosmos account authorizes it</label>
        </div>
      ) : null}
      {cosmosRoute ? (
        <div class="fee-box swap-route">
          {mode === 'inj' ? (
            <>
              <Row label="Pays from (Bridge)">{bridge ? shorten(bridge) : 'vault locked'}</Row>
              <Row label={`${TGT} silver claim (Bridge)`}>{bridge ? shorten(bridge) : 'vault locked'}</Row>
              {ready?.quote ? (
                <>
                  <Row label="INJ sent to (pool)">{shorten(String(ready.review.intent.to))}</Row>
                  <Row label="You receive (est.)">~{ready.quote.net_output_tokens} {TGT}</Row>
                  <Row label="Quote expires in">{countdown || '—'}</Row>
                  <Row label="Bridge fee (paid in INJ)">
                    ~{ready.quote.bridge_fee_source_tokens || '0'} INJ <FeeInDisplayDenom feeDenom="uinj" feeBaseAmount={ready.quote.bridge_fee_source_tokens || '0'} decimals={0} />
                  </Row>
                  <Row label="Gas">{ready.review.gas.toLocaleString()} · reconciled into the INJ fee</Row>
                </>
              ) : null}
              <p class="send-hint muted">balance: {formatUnits(injBalance.coins.find((c) => c.denom === 'uinj')?.amount ?? '0', 18)} INJ · fee paid in INJ</p>
              <p class="swap-warn">
                Signed by the device vault. The wallet confirms the INJ was paid to the pool, not that the claim was credited; Bridge credits your {TGT} silver claim when the
                settlement binds your payment by its quote memo.
              </p>
            </>
          ) : mode === 'core' ? (
            <>
              <Row label="Pays MORV from (Core)">{core ? shorten(core) : 'vault locked'}</Row>
              <Row label={`${TGT} credited (Bridge)`}>{bridge ? shorten(bridge) : 'vault locked'}</Row>
              <Row label="You receive (est.)">~{estimate ? formatQuoteNumber(estimate.outAmount) : '—'}</Row>
              {ready ? (
                <>
                  <Row label="Core fee (MORV)">
                    {ready.review.feeAmount} umorv <FeeInDisplayDenom feeDenom="umorv" feeBaseAmount={ready.review.feeAmount} decimals={6} />
                  </Row>
                  <Row label="Gas">{ready.review.gas.toLocaleString()}</Row>
                </>
              ) : null}
              <Row label="Route fee">0.1% of delivered {TGT}</Row>
              <Row label="Minimum you receive">{minShown === '0' ? 'no floor — the chain sets the fill' : `${formatUnits(minShown, decimals)} ${TGT}`}</Row>
              <p class="swap-warn">
                Signed by the device vault on core. You pay MORV; the Bridge credits {TGT} to your Bridge address when settlement binds the swap. The wallet confirms the MORV was
                paid, not the credit.
              </p>
            </>
          ) : (
            <>
              <Row label={`Pays ${PAY} from (Bridge)`}>{bridge ? shorten(bridge) : 'vault locked'}</Row>
              <Row label={`${TGT} credited (Bridge)`}>{bridge ? shorten(bridge) : 'vault locked'}</Row>
              <Row label={`${PAY} sent to (pool)`}>{shorten(BRIDGE_SWAP_ADDRESS)}</Row>
              <Row label="Minimum you receive">{minShown === '0' ? 'no floor — the chain sets the fill' : `${formatUnits(minShown, decimals)} ${TGT}`}</Row>
              <Row label="You receive (est.)">~{estimate ? formatQuoteNumber(estimate.outAmount) : '—'}</Row>
              <p class="swap-warn">
                Signed by the device vault. You pay {PAY} to the Bridge pool; the Bridge credits {TGT} to your Bridge address when settlement binds this swap by its memo. The
                wallet confirms the {PAY} was paid, not the credit.
              </p>
            </>
          )}
          {ready ? (
            <button type="button" class="btn btn-primary send-go" disabled={disabled} onClick={convert}>
              {busy === 'send' ? 'Broadcasting…' : `Convert — pay ${amount.trim()} ${PAY} for ${TGT}`}
            </button>
          ) : (
            <button type="button" class="btn btn-primary send-go" disabled={disabled || !canReview} onClick={mode === 'inj' ? reviewInj : mode === 'core' ? reviewCore : reviewVoucher}>
              {busy === 'review' ? (mode === 'voucher' ? 'Resolving…' : 'Quoting…') : busy === 'send' ? 'Broadcasting…' : 'Review conversion'}
            </button>
          )}
        </div>
      ) : null}
      {mode === 'eth-vault' || mode === 'pol-vault' ? (
        <div class="fee-box swap-route">
          <Row label={mode === 'pol-vault' ? 'Pays POL from your gold vault (Polygon)' : 'Pays ETH from your gold vault'}>userWithdraw → pool</Row>
          <Row label={`${TGT} credited (Bridge)`}>{bridge ? shorten(bridge) : 'vault locked'}</Row>
          <Row label="You receive (est.)">~{estimate ? formatQuoteNumber(estimate.outAmount) : '—'}</Row>
          <p class="swap-warn">
            {mode === 'pol-vault'
              ? `One signature on Polygon: you withdraw ${amount.trim() || '—'} POL from your gold vault to the Bridge pool; the Bridge prices it and delivers ${TGT} to your Bridge address, less a 0.1% route fee. The full amount leaves the vault — gas is paid separately, in POL, by this device's own address.`
              : `One signature: you withdraw ${amount.trim() || '—'} ETH from your gold vault to the Bridge pool; the Bridge prices it and delivers ${TGT} to your Bridge address, less a 0.1% route fee. The full amount leaves the vault — gas is paid separately, in ETH, by this device's own address.`}
          </p>
          <button type="button" class="btn btn-primary send-go" disabled={disabled || !bridge || !positive} onClick={vaultSwap}>
            {busy === 'send' ? 'Swapping…' : `Swap ${amount.trim()} ${PAY} → ${TGT}`}
          </button>
        </div>
      ) : null}
      {mode === 'zeph-vault' ? (
        <div class="fee-box swap-route">
          <Row label="You swap">
            {zeph?.swap_amount_atomic ? `${unitsFixed(zeph.swap_amount_atomic, 12, 6)} ZEPH${zeph.whole_vault ? ' (whole vault)' : ''}` : amount.trim() ? `${amount.trim()} ZEPH` : 'whole vault'}
          </Row>
          <Row label={`${TGT} credited (Bridge)`}>{shorten(bridge)}</Row>
          <Row label="You receive (est.)">{zephOut(zeph) ? `~${zephOut(zeph)}` : '—'}</Row>
          <p class="swap-warn">
            Enter how much {PAY} gold to swap (leave blank to swap the whole vault); {TGT} is delivered to your Bridge address — no signature (your Cosmos account authorizes it;
            the protocol cannot seize the gold). {settleTimeText(TGT)}
          </p>
          {zeph ? (
            <button type="button" class="btn btn-primary send-go" disabled={disabled} onClick={zephConfirm}>
              {busy === 'send' ? 'Swapping…' : `Confirm — swap ZEPH gold → ${TGT}`}
            </button>
          ) : (
            <button type="button" class="btn btn-primary send-go" disabled={disabled} onClick={zephReview}>
              {busy === 'review' ? 'Quoting…' : `Review swap → ${TGT}`}
            </button>
          )}
        </div>
      ) : null}
      {error ? (
        <p class="send-err" role="alert">
          {error}
        </p>
      ) : null}
      <Result line={result} />
    </Modal>
  );
}

export default SwapQuoteModal;
