// The swap from the user's ZEPH gold vault: no device signature (the Cosmos
// account authorizes it); the bridge's preview is the review, and confirm
// asks for exactly that amount and target.
import { parseAmount } from '../chains/amounts';
import { errorText } from '../chains/errors';
import { FIXED6, formatUnits, shortenMiddle, UNREADABLE } from '../chains/format';
import { PREVIEW_UNREADABLE, zephVaultSwapToCosmos, type ZephVaultSwapReply } from '../services/vaults';
import { recordSwapBasis } from '../valuation/costBasis';
import { Result, Row } from './SignParts';
import { useSigningFocus } from './useSigningFocus';
import { settleTimeText, unlockMinutes } from './swapRules';
import { decimalsOf, SwapButton, SwapError, symbolOf, type SwapRouteProps } from './swapRoute';
import { useSigning } from './useSigning';

function zephRefusal(r: ZephVaultSwapReply): string {
  if (r.status === 'disabled') return r.detail || 'ZEPH vault swap is not armed on the bridge';
  if (r.status === 'refused_gold_confirming') {
    const b = r.blocks_to_unlock || 0;
    return `Your gold is still confirming — ${b} block${b === 1 ? '' : 's'} to confirm (~${unlockMinutes(b, r.est_seconds_to_unlock)} min) before it can be swapped.`;
  }
  return r.status.startsWith('refused') ? r.status.replace(/_/g, ' ') : '';
}

type ZephReview = { preview: ZephVaultSwapReply; atomic: string; target: string; cosmos: string };

export function SwapZephRoute(props: SwapRouteProps) {
  const { account, pay, tgt, amount, bridge } = props;
  const PAY = symbolOf(pay);
  const TGT = symbolOf(tgt);
  const decimals = decimalsOf(tgt);
  // Blank swaps the whole vault; anything typed must be a positive amount.
  const atomic = parseAmount(amount, 12) ?? '';
  const amountOk = amount === '' || atomic !== '';
  const s = useSigning<ZephReview>({ account, chain: 'zeph', target: `${TGT}:${bridge}`, inputs: [amount] });
  const focus = useSigningFocus(s, props.onHold);
  const zephOut = (r?: ZephVaultSwapReply) =>
    r?.output_base === null ? UNREADABLE : r?.output_base ? formatUnits(r.output_base, decimals, FIXED6) : '';

  const review = () =>
    s.runReview(async () => {
      const preview = await zephVaultSwapToCosmos(bridge, TGT, atomic, false);
      const refusal = zephRefusal(preview);
      if (refusal) throw new Error(refusal);
      // A preview is reviewed only when its amounts read.
      if (preview.output_base === null || preview.swap_amount_atomic === null) throw new Error(PREVIEW_UNREADABLE);
      return { preview, atomic, target: TGT, cosmos: bridge };
    }, errorText);
  const confirm = () =>
    s.runConfirm(async (z) => {
      if (z.preview.target_asset && z.preview.target_asset.toUpperCase() !== z.target) {
        return { ok: false, text: 'The target changed after that preview — review again before swapping.' };
      }
      try {
        const r = await zephVaultSwapToCosmos(z.cosmos, z.target, z.atomic, true);
        const refusal = zephRefusal(r);
        if (refusal) return { ok: false, text: refusal };
        const net = r.net_atomic === null ? UNREADABLE : r.net_atomic ? formatUnits(r.net_atomic, 12, FIXED6) : '';
        // The result shows at once: the entries are kept pending until the ledger holds them.
        void recordSwapBasis(account, pay, Number(net) || 0, tgt, r.sweep_txid ?? '');
        return {
          ok: true,
          text: `Swapped ${net} ZEPH gold → ${zephOut(r)} ${z.target} (delivered to your Bridge address). swept ${(r.sweep_txid ?? '').slice(0, 10)}…`,
        };
      } catch (e) {
        return { ok: false, text: errorText(e) };
      }
    });

  const zeph = s.reviewed?.preview;
  return (
    <div class="fee-box swap-route" role="group" aria-label="Swap route" tabIndex={-1} ref={focus.review}>
      <Row label="You swap">
        {zeph?.swap_amount_atomic
          ? `${formatUnits(zeph.swap_amount_atomic, 12, FIXED6)} ZEPH${zeph.whole_vault ? ' (whole vault)' : ''}`
          : amount
            ? `${amount} ZEPH`
            : 'whole vault'}
      </Row>
      <Row label={`${TGT} credited (Bridge)`}>{shortenMiddle(bridge)}</Row>
      <Row label="You receive (est.)">{zephOut(zeph) ? `~${zephOut(zeph)}` : '—'}</Row>
      <p class="swap-warn">
        Enter how much {PAY} gold to swap (leave blank to swap the whole vault); {TGT} is delivered to your Bridge
        address — no signature (your Cosmos account authorizes it; the protocol cannot seize the gold).{' '}
        {settleTimeText(TGT)}
      </p>
      <SwapError text={s.error} />
      <SwapButton
        buttonRef={focus.button}
        busy={s.busy}
        reviewed={Boolean(zeph)}
        canReview={Boolean(bridge) && amountOk}
        reviewLabel={`Review swap → ${TGT}`}
        reviewingLabel="Quoting…"
        confirmLabel={`Confirm — swap ZEPH gold → ${TGT}`}
        confirmingLabel="Swapping…"
        onReview={review}
        onConfirm={confirm}
      />
      <Result line={s.result} boxRef={focus.result} />
    </div>
  );
}
