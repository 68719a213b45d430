// The swaps signed by the device vault on a Cosmos chain: INJ into the pool
// for a silver claim, MORV on the core chain, or a voucher held on the bridge
// chain. Each is reviewed as the exact transaction and floor, then signed.
import { parseAmount } from '../chains/amounts';
import { useBalances } from '../chains/useBalances';
import { friendlyChainError } from '../chains/errors';
import { formatNumber, formatUnits, shortenMiddle } from '../chains/format';
import { chainById } from '../chains/registry';
import { ethAddress } from '../native/commands';
import { GAS_DEFAULTS } from '../native/gas';
import type { IntentPayload } from '../native/types';
import {
  BRIDGE_SWAP_ADDRESS,
  isQuoteReady,
  largestBridgeBalance,
  requestBridgeQuote,
  swapPaymentMemo,
  type BridgeQuote,
} from '../services/bridge';
import { useQuoteCountdown } from '../pageshell/useQuoteCountdown';
import { recordSwapBasis } from '../valuation/costBasis';
import { FeeInDisplayDenom } from '../valuation/FeeInDisplayDenom';
import { Result, Row } from './SignParts';
import { useSigningFocus } from './useSigningFocus';
import { confirmReview, prepareReview, type ReviewContext } from './signing';
import {
  checkInjQuote,
  formatQuoteNumber,
  GOLD_TARGETS,
  minOutputFor,
  QUOTE_EXPIRED_TEXT,
  quoteCountdown,
  QuoteRefusal,
} from './swapRules';
import { decimalsOf, SwapButton, SwapError, symbolOf, type SwapRouteProps } from './swapRoute';
import { useSigning } from './useSigning';
import { useSlippage } from './useSlippage';

export type CosmosMode = 'inj' | 'core' | 'voucher';

interface Prepared {
  review: ReviewContext;
  quote?: BridgeQuote;
  minOutput?: string;
}

const word = (e: unknown) => (e instanceof QuoteRefusal ? e.message : friendlyChainError(e));

function reviewOn(
  chainId: 'bridge-1' | 'morv',
  address: string,
  intent: IntentPayload,
  memo: string,
  token: { denom: string; displayDenom: string },
) {
  return prepareReview({
    inputs: [],
    chain: chainById(chainId)!,
    token: { ...token, gasPrice: '0' },
    address,
    intent,
    memo,
    defaultGas: GAS_DEFAULTS.send,
    feeParams: false,
    noRestText: chainId === 'morv' ? 'core chain has no REST endpoint' : 'bridge chain has no REST endpoint',
  });
}

/** The review of each mode: the transaction as it will be signed, with its floor or quote. */
function prepare(mode: CosmosMode, p: SwapRouteProps, bps: number): Promise<Prepared> {
  const PAY = symbolOf(p.pay);
  const TGT = symbolOf(p.tgt);
  const decimals = decimalsOf(p.tgt);
  if (mode === 'inj') {
    return (async () => {
      const gold = GOLD_TARGETS[p.tgt];
      if (!chainById('bridge-1')?.rest) throw new Error('bridge chain has no REST endpoint');
      if (!gold) throw new Error('unsupported conversion target');
      if (!p.bridge) throw new Error('bridge address unavailable');
      const quote = await requestBridgeQuote({
        sourceAsset: 'INJ',
        targetAsset: gold.asset,
        amount: p.amount,
        recipient: p.bridge,
        sourceAddress: '',
        sourceCustody: 'bridge_stack',
      });
      if (!quote) throw new Error('bridge quote server unreachable');
      if (!isQuoteReady(quote)) throw new Error(quote.message || quote.reason_code || 'quote not payable');
      const pay = checkInjQuote(quote, p.amount);
      const review = await reviewOn(
        'bridge-1',
        p.bridge,
        { kind: 'send', to: pay.payTo, denom: pay.denom, amount: pay.amount },
        pay.memo,
        { denom: pay.denom, displayDenom: 'INJ' },
      );
      return { review, quote };
    })();
  }
  const minOutput = minOutputFor(p.estimate, decimals, bps);
  if (mode === 'core') {
    return (async () => {
      if (!chainById('morv')?.rest) throw new Error('core chain has no REST endpoint');
      const source = parseAmount(p.amount, 6);
      if (!source) throw new Error('enter a positive MORV amount');
      const intent: IntentPayload = {
        kind: 'userswap',
        source_amount: source,
        target_asset: TGT,
        recipient: p.bridge,
        min_output: minOutput,
      };
      return {
        review: await reviewOn('morv', p.core, intent, '', { denom: 'umorv', displayDenom: 'MORV' }),
        minOutput,
      };
    })();
  }
  return (async () => {
    const bridgeChain = chainById('bridge-1');
    if (!bridgeChain?.rest) throw new Error('bridge chain has no REST endpoint');
    const units = parseAmount(p.amount, decimalsOf(p.pay));
    if (!units) throw new Error(`enter a positive ${PAY} amount`);
    const holding = await largestBridgeBalance(p.bridge, p.pay, bridgeChain.rpc);
    if (!holding) throw new Error(`no ${PAY} voucher held on the Bridge`);
    if (BigInt(holding.amount) < BigInt(units)) throw new Error(`insufficient ${PAY} on the Bridge for this amount`);
    const ethOwner = TGT === 'ETH' || TGT === 'POL' ? await ethAddress().then(String, () => '') : '';
    const memo = swapPaymentMemo({
      requestId: `userswap-local-${p.bridge.slice(-10)}-${Date.now()}`,
      targetAsset: TGT,
      recipient: p.bridge,
      minOutput,
      ethOwner,
    });
    const intent: IntentPayload = { kind: 'send', to: BRIDGE_SWAP_ADDRESS, denom: holding.denom, amount: units };
    return {
      review: await reviewOn('bridge-1', p.bridge, intent, memo, { denom: holding.denom, displayDenom: PAY }),
      minOutput,
    };
  })();
}

function doneText(mode: CosmosMode, pending: boolean, PAY: string, TGT: string, tgt: string): string {
  const gold = GOLD_TARGETS[tgt];
  const claim = gold ? `a ${TGT} silver claim (toward the ${gold.goldFloor} ${TGT} gold floor)` : TGT;
  const texts: Record<CosmosMode, [string, string]> = {
    inj: [
      `INJ payment pending — awaiting block inclusion, then Bridge credits your ${TGT} silver claim`,
      `INJ sent to the Bridge pool — Bridge credits a ${TGT} silver claim (toward the ${gold?.goldFloor} ${TGT} gold floor) when the settlement binds your payment by its quote memo`,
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
  return texts[mode][pending ? 0 : 1];
}

const floorText = (min: string, decimals: number, TGT: string) =>
  min === '0' ? 'no floor — the chain sets the fill' : `${formatUnits(min, decimals)} ${TGT}`;

function InjRows({ p, ready, countdown }: { p: SwapRouteProps; ready?: Prepared; countdown: string }) {
  const TGT = symbolOf(p.tgt);
  const inj = useBalances(chainById('bridge-1')!, p.bridge, '');
  return (
    <>
      <Row label="Pays from (Bridge)">{p.bridge ? shortenMiddle(p.bridge) : 'vault locked'}</Row>
      <Row label={`${TGT} silver claim (Bridge)`}>{p.bridge ? shortenMiddle(p.bridge) : 'vault locked'}</Row>
      {ready?.quote ? (
        <>
          <Row label="INJ sent to (pool)">{shortenMiddle(String((ready.review.intent as { to?: string }).to))}</Row>
          <Row label="You receive (est.)">
            ~{ready.quote.net_output_tokens} {TGT}
          </Row>
          <Row label="Quote expires in">{countdown || '—'}</Row>
          <Row label="Bridge fee (paid in INJ)">
            ~{ready.quote.bridge_fee_source_tokens || '0'} INJ{' '}
            <FeeInDisplayDenom
              feeDenom="uinj"
              feeBaseAmount={ready.quote.bridge_fee_source_tokens || '0'}
              decimals={0}
            />
          </Row>
          <Row label="Gas">{formatNumber(ready.review.gas)} · reconciled into the INJ fee</Row>
        </>
      ) : null}
      <p class="send-hint muted">
        balance: {formatUnits(inj.coins.find((c) => c.denom === 'uinj')?.amount ?? '0', 18)} INJ · fee paid in INJ
      </p>
      <p class="swap-warn">
        Signed by the device vault. The wallet confirms the INJ was paid to the pool, not that the claim was credited;
        Bridge credits your {TGT} silver claim when the settlement binds your payment by its quote memo.
      </p>
    </>
  );
}

function PaidRows({
  mode,
  p,
  ready,
  minShown,
}: {
  mode: 'core' | 'voucher';
  p: SwapRouteProps;
  ready?: Prepared;
  minShown: string;
}) {
  const PAY = symbolOf(p.pay);
  const TGT = symbolOf(p.tgt);
  const decimals = decimalsOf(p.tgt);
  const est = <Row label="You receive (est.)">~{p.estimate ? formatQuoteNumber(p.estimate.outAmount) : '—'}</Row>;
  if (mode === 'core') {
    return (
      <>
        <Row label="Pays MORV from (Core)">{p.core ? shortenMiddle(p.core) : 'vault locked'}</Row>
        <Row label={`${TGT} credited (Bridge)`}>{p.bridge ? shortenMiddle(p.bridge) : 'vault locked'}</Row>
        {est}
        {ready ? (
          <>
            <Row label="Core fee (MORV)">
              {ready.review.feeAmount} umorv{' '}
              <FeeInDisplayDenom feeDenom="umorv" feeBaseAmount={ready.review.feeAmount} decimals={6} />
            </Row>
            <Row label="Gas">{formatNumber(ready.review.gas)}</Row>
          </>
        ) : null}
        <Row label="Route fee">0.1% of delivered {TGT}</Row>
        <Row label="Minimum you receive">{floorText(minShown, decimals, TGT)}</Row>
        <p class="swap-warn">
          Signed by the device vault on core. You pay MORV; the Bridge credits {TGT} to your Bridge address when
          settlement binds the swap. The wallet confirms the MORV was paid, not the credit.
        </p>
      </>
    );
  }
  return (
    <>
      <Row label={`Pays ${PAY} from (Bridge)`}>{p.bridge ? shortenMiddle(p.bridge) : 'vault locked'}</Row>
      <Row label={`${TGT} credited (Bridge)`}>{p.bridge ? shortenMiddle(p.bridge) : 'vault locked'}</Row>
      <Row label={`${PAY} sent to (pool)`}>{shortenMiddle(BRIDGE_SWAP_ADDRESS)}</Row>
      <Row label="Minimum you receive">{floorText(minShown, decimals, TGT)}</Row>
      {est}
      <p class="swap-warn">
        Signed by the device vault. You pay {PAY} to the Bridge pool; the Bridge credits {TGT} to your Bridge address
        when settlement binds this swap by its memo. The wallet confirms the {PAY} was paid, not the credit.
      </p>
    </>
  );
}

/** The slippage field and what the floor it sets will do. */
function SlippageField({ slip, p }: { slip: ReturnType<typeof useSlippage>; p: SwapRouteProps }) {
  const noPrice = p.estimateSettled && !p.estimate;
  return (
    <div>
      <div class="modal-label">Max slippage (%)</div>
      <input
        class="send-input"
        aria-label="Max slippage (%)"
        placeholder="1"
        value={slip.text}
        onInput={(e) => slip.type(e.currentTarget.value)}
      />
      <p class="send-hint muted">
        {noPrice
          ? 'No price right now, so this swap is signed with no floor — the chain sets the fill.'
          : `Minimum you'll accept — the swap is signed with a floor ${slip.text.trim() || '1'}% under the estimate, and the bridge rejects any fill below it.`}
      </p>
    </div>
  );
}

export function SwapCosmosRoute({ mode, ...p }: SwapRouteProps & { mode: CosmosMode }) {
  const PAY = symbolOf(p.pay);
  const TGT = symbolOf(p.tgt);
  const slip = useSlippage();
  const floored = mode !== 'inj';
  const s = useSigning<Prepared>({
    account: p.account,
    chain: mode === 'core' ? 'morv' : 'bridge-1',
    target: `${mode}:${p.tgt}:${p.bridge}`,
    inputs: [p.pay, p.amount, floored ? slip.bps : 0],
  });
  const focus = useSigningFocus(s, p.onHold);
  const ready = s.reviewed;
  // An INJ quote counts down and is dropped when it expires; one being signed
  // is held, and the confirm decides.
  const quoteEnd = ready?.quote ? Date.parse(ready.quote.expires_at) : NaN;
  const countdown = useQuoteCountdown(Number.isFinite(quoteEnd) ? quoteEnd : undefined, s.busy === 'broadcast', () =>
    s.drop(QUOTE_EXPIRED_TEXT),
  );

  const amountOk = !!parseAmount(p.amount, mode === 'inj' ? 18 : mode === 'core' ? 6 : decimalsOf(p.pay));
  // The floor is worked out from the estimate: no review until it has answered.
  const floorReady = !floored || (p.estimateSettled && slip.settled);
  const review = () => s.runReview(() => prepare(mode, p, slip.bps), word);
  const confirm = () =>
    s.runConfirm(async (r) => {
      if (r.quote) {
        try {
          checkInjQuote(r.quote, p.amount);
        } catch {
          return { ok: false, text: 'Quote is incomplete; re-review before sending.' };
        }
        if (quoteCountdown(r.quote.expires_at, Date.now()) === null) return { ok: false, text: QUOTE_EXPIRED_TEXT };
      }
      const out = await confirmReview(r.review);
      if (!out.ok) return { ok: false, text: out.text };
      const { pending, txhash } = out.result;
      // The result shows at once: the entries are kept pending until the ledger holds them.
      void recordSwapBasis(p.account, p.pay, Number(p.amount), p.tgt, txhash);
      return { ok: true, pending, text: doneText(mode, Boolean(pending), PAY, TGT, p.tgt), txHash: txhash };
    });

  const minShown = ready?.minOutput ?? minOutputFor(p.estimate, decimalsOf(p.tgt), slip.bps);
  return (
    <>
      {floored ? <SlippageField slip={slip} p={p} /> : null}
      <div class="fee-box swap-route" role="group" aria-label="Swap route" tabIndex={-1} ref={focus.review}>
        {mode === 'inj' ? (
          <InjRows p={p} ready={ready} countdown={countdown} />
        ) : (
          <PaidRows mode={mode} p={p} ready={ready} minShown={minShown} />
        )}
        <SwapButton
          buttonRef={focus.button}
          busy={s.busy}
          reviewed={Boolean(ready)}
          canReview={amountOk && floorReady && p.canPay}
          reviewLabel={floored && !floorReady && amountOk ? 'Waiting for the estimate…' : 'Review conversion'}
          reviewingLabel={mode === 'voucher' ? 'Resolving…' : 'Quoting…'}
          confirmLabel={`Convert — pay ${p.amount} ${PAY} for ${TGT}`}
          confirmingLabel="Broadcasting…"
          onReview={review}
          onConfirm={confirm}
        />
      </div>
      <SwapError text={s.error} />
      <Result line={s.result} boxRef={focus.result} />
    </>
  );
}
