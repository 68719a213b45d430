// The swap paid from the user's ETH or POL gold vault: reviewed as the exact
// withdrawal into the Bridge pool, then signed once. After it went out, only
// the delivery is left to do (the pending settles above).
import { useState } from 'preact/hooks';
import { errorText, ReviewOutdated } from '../chains/errors';
import { shortenMiddle } from '../chains/format';
import { recordSwapBasis } from '../valuation/costBasis';
import { isClosed, readPendingSettles } from '../payments/records';
import { formatQuoteNumber } from './swapRules';
import { Result, Row } from './SignParts';
import { useSigningFocus } from './useSigningFocus';
import { SwapButton, SwapError, symbolOf, type SwapRouteProps } from './swapRoute';
import { useSigning } from './useSigning';
import { prepareVaultSwap, sendVaultSwap, type PreparedVaultSwap } from './vaultSwap';
import type { PendingSettlesState } from '../payments/usePendingSettles';

export const SENT_NOTE =
  'This withdrawal went out; what is left is its delivery (above). Open the swap again for another one.';

export function SwapGoldVaultRoute(props: SwapRouteProps & { settles: PendingSettlesState }) {
  const { account, pay, tgt, amount, bridge, core, estimate, settles } = props;
  const pol = pay === 'upol';
  const PAY = symbolOf(pay);
  const TGT = symbolOf(tgt);
  const [paid, setPaid] = useState(false);
  const s = useSigning<PreparedVaultSwap>({
    account,
    chain: pol ? 'polygon' : 'ethereum',
    target: `${tgt}:${bridge}`,
    inputs: [pay, amount],
  });
  const focus = useSigningFocus(s, props.onHold);
  const n = Number(amount);
  const positive = amount !== '' && Number.isFinite(n) && n > 0;
  const input = { payDenom: pay, targetDenom: tgt, target: TGT, amount, cosmos: bridge, core };

  const review = () =>
    s.runReview(
      async () => {
        const p = await prepareVaultSwap(input);
        if ('refused' in p) throw new Error(p.refused);
        return p;
      },
      (e) => errorText(e),
    );
  const confirm = () =>
    s.runConfirm(async (p) => {
      const started = Date.now();
      try {
        const out = await sendVaultSwap(p, { ...input, now: () => started }, (sent) => {
          setPaid(true);
          settles.refresh();
          s.setResult({ ok: true, pending: true, text: sent.text, txHash: sent.hash });
        });
        settles.refresh();
        // The result shows at once: the entries are kept pending until the ledger holds them.
        if (out.delivered && out.hash) void recordSwapBasis(account, pay, n, tgt, out.hash);
        return { ok: out.ok, text: out.text, txHash: out.hash };
      } catch (e) {
        // A review that no longer holds signed and stored nothing: it says so beside a fresh review.
        if (e instanceof ReviewOutdated) {
          s.setError(e.message);
          return undefined;
        }
        // A send whose outcome is unknown keeps its record: it may have gone out.
        if (
          readPendingSettles().some((x) => x.owner === p.owner && x.rail === p.rail && x.at >= started && !isClosed(x))
        )
          setPaid(true);
        settles.refresh();
        return { ok: false, text: errorText(e) };
      }
    });

  const r = s.reviewed;
  return (
    <div class="fee-box swap-route" role="group" aria-label="Swap route" tabIndex={-1} ref={focus.review}>
      <Row label={pol ? 'Pays POL from your gold vault (Polygon)' : 'Pays ETH from your gold vault'}>
        userWithdraw → pool
      </Row>
      <Row label={`${TGT} credited (Bridge)`}>{bridge ? shortenMiddle(bridge) : 'vault locked'}</Row>
      <Row label="You receive (est.)">~{estimate ? formatQuoteNumber(estimate.outAmount) : '—'}</Row>
      {r ? (
        <>
          <Row label="Vault">{shortenMiddle(r.vault)}</Row>
          <Row label="Signed by">{shortenMiddle(r.owner)}</Row>
          <Row label="Nonce">{r.req.nonce}</Row>
          <Row label="Gas limit">{r.gasLimit}</Row>
        </>
      ) : null}
      <p class="swap-warn">
        {pol
          ? `One signature on Polygon: you withdraw ${amount || '—'} POL from your gold vault to the Bridge pool; the Bridge prices it and delivers ${TGT} to your Bridge address, less a 0.1% route fee. The full amount leaves the vault — gas is paid separately, in POL, by this device's own address.`
          : `One signature: you withdraw ${amount || '—'} ETH from your gold vault to the Bridge pool; the Bridge prices it and delivers ${TGT} to your Bridge address, less a 0.1% route fee. The full amount leaves the vault — gas is paid separately, in ETH, by this device's own address.`}
      </p>
      <SwapError text={s.error} />
      {paid ? (
        <p class="send-hint muted">{SENT_NOTE}</p>
      ) : (
        <SwapButton
          buttonRef={focus.button}
          busy={s.busy}
          reviewed={Boolean(r)}
          canReview={Boolean(bridge) && positive && props.canPay}
          reviewLabel="Review swap"
          reviewingLabel="Preparing…"
          confirmLabel={`Swap ${amount} ${PAY} → ${TGT}`}
          confirmingLabel="Swapping…"
          onReview={review}
          onConfirm={confirm}
        />
      )}
      <Result line={s.result} boxRef={focus.result} />
    </div>
  );
}
