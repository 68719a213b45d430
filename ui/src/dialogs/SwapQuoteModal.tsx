// The swap dialog: prices a swap between two swap assets and, on a signing
// device, carries it out along the one route the bridge supports for the pair:
// INJ into the pool for a silver claim, MORV on the core chain, a voucher held
// on the bridge chain, or a withdrawal from the user's gold vault. Each route
// is its own module on the one review model.
import { useEffect, useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { chainById } from '../chains/registry';
import { SWAP_ASSETS } from '../valuation/pricing';
import { Modal } from './Modal';
import { PendingSettles } from '../payments/PendingSettles';
import { usePendingSettles } from '../payments/usePendingSettles';
import { LiveHint } from '../pageshell/parts';
import { SignerStrip } from './SignParts';
import type { DialogHold } from './useSigningFocus';
import { SwapCosmosRoute } from './SwapCosmosRoute';
import { EstimateBox } from './SwapEstimate';
import { useSwapCapability } from './useSwapCapability';
import { useSwapEstimate } from './useSwapEstimate';
import { SwapGoldVaultRoute } from './SwapGoldVaultRoute';
import { SwapZephRoute } from './SwapZephRoute';
import { deliverableTargets, GOLD_TARGETS, payableSymbols, swapMode, type SwapMode } from './swapRules';
import { decimalsOf, symbolOf, type SwapRouteProps } from './swapRoute';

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

/** What each mode's button does, said above it. */
function modeLine(mode: SwapMode, PAY: string, TGT: string, tgt: string, notDeliverable: boolean): string {
  const goldFloor = GOLD_TARGETS[tgt]?.goldFloor ?? '';
  const lines: Record<SwapMode, string> = {
    inj: `Pay the INJ you hold on Bridge back to the Bridge pool; Bridge credits a ${TGT} silver claim to your Bridge address. Signed by the device vault. At/above ${goldFloor} ${TGT} the position can flip to a real host-${TGT} gold vault.`,
    core: `Pay MORV on core; the Bridge credits ${TGT} to your Bridge address. Signed by the device vault. The chain sets the final fill.`,
    voucher: `Pay the ${PAY} you hold on Bridge straight to the Bridge pool; the Bridge credits ${TGT} to your Bridge address. Signed by the device vault and settled on-chain — no quote server. The chain sets the final fill.`,
    'eth-vault': `Withdraw ETH from your gold vault into the Bridge pool; the Bridge delivers ${TGT} to your Bridge address. Review shows the exact withdrawal; confirming signs it with the device vault.`,
    'pol-vault': `Withdraw POL from your gold vault into the Bridge pool on Polygon; the Bridge delivers ${TGT} to your Bridge address. Review shows the exact withdrawal; confirming signs it with the device vault.`,
    'zeph-vault': `Swap ZEPH gold from your vault; the Bridge delivers ${TGT} to your Bridge address. Review asks the Bridge for a preview; confirming runs the swap — no device signature, your Cosmos account authorizes it.`,
    quote: notDeliverable
      ? `The Bridge can’t swap to ${TGT} right now — it isn’t held in deliverable inventory. Pick a highlighted asset above. This is a price preview only; no swap will be placed for this pair.`
      : 'Quote only — prices an admitted-for-admitted swap and checks pool depth. Nothing is signed and no order is placed for this pair. (On a signing device: held cosmos vouchers, INJ, and MORV swap to any deliverable (highlighted) asset, and the ETH/POL/ZEPH gold vaults swap back.)',
  };
  return lines[mode];
}

function AssetChips({
  list,
  chosen,
  isOff,
  onPick,
  cls,
}: {
  list: typeof SWAP_ASSETS;
  chosen: string;
  isOff: (denom: string) => boolean;
  onPick: (d: string) => void;
  cls: string;
}) {
  return (
    <div class={`chain-choose ${cls}`}>
      {list.map((a) => {
        const off = a.denom !== chosen && isOff(a.denom);
        return (
          <button
            key={a.denom}
            type="button"
            class={a.denom === chosen ? 'chip chip-on' : off ? 'chip chip-off' : 'chip'}
            aria-pressed={a.denom === chosen}
            disabled={off}
            title={off ? 'the bridge can’t swap this asset right now' : undefined}
            onClick={() => onPick(a.denom)}
          >
            {a.symbol}
          </button>
        );
      })}
    </div>
  );
}

/** Who signs along the mode's route, and the route's own module (none for a quote). */
function SwapRoutePanel({
  mode,
  route,
  settles,
}: {
  mode: SwapMode;
  route: SwapRouteProps;
  settles: ReturnType<typeof usePendingSettles>;
}) {
  const cosmosRoute = mode === 'inj' || mode === 'core' || mode === 'voucher';
  return (
    <>
      {cosmosRoute || mode === 'eth-vault' || mode === 'pol-vault' ? <SignerStrip /> : null}
      {mode === 'zeph-vault' ? (
        <div class="signer-source">
          <label class="signer-source-on">Cosmos-controlled</label>
          <label>No signature — your Cosmos account authorizes it</label>
        </div>
      ) : null}
      {cosmosRoute ? <SwapCosmosRoute key={mode} mode={mode} {...route} /> : null}
      {mode === 'eth-vault' || mode === 'pol-vault' ? (
        <SwapGoldVaultRoute key={mode} {...route} settles={settles} />
      ) : null}
      {mode === 'zeph-vault' ? <SwapZephRoute {...route} /> : null}
    </>
  );
}

export function SwapQuoteModal({
  account = '',
  canSign = false,
  native = false,
  lockPay,
  payOptions,
  onClose,
}: SwapQuoteModalProps) {
  const first = lockPay ?? payOptions?.[0] ?? 'uusdc';
  const [pay, setPay] = useState(first);
  const [tgt, setTgt] = useState(
    lockPay ? (lockPay === 'uusdc' ? 'uinj' : 'uusdc') : payOptions?.[0] === 'uinj' ? 'uusdc' : 'uinj',
  );
  const [amount, setAmount] = useState('');
  const settles = usePendingSettles();
  // A route's signing in flight holds the dialog as the signing dialogs hold.
  const [hold, setHold] = useState<DialogHold | undefined>();

  const bridgeChain = chainById('bridge-1');
  const coreChain = chainById('morv');
  const bridge = bridgeChain ? addressOn(account, bridgeChain) : '';
  const core = coreChain ? addressOn(account, coreChain) : '';
  const { cap, pool } = useSwapCapability(native, bridge);
  const PAY = symbolOf(pay);
  const TGT = symbolOf(tgt);
  const mode = swapMode({
    native,
    canSign,
    account,
    hasBridgeChain: !!bridgeChain,
    hasCoreChain: !!coreChain,
    payDenom: pay,
    tgtDenom: tgt,
    cap,
  });
  const estimate = useSwapEstimate(pay, tgt, amount, mode === 'inj');

  // The target follows what the bridge can deliver from the pay asset.
  const targets = deliverableTargets(cap, pay, PAY);
  useEffect(() => {
    if (!cap || targets.has(TGT)) return;
    const next = SWAP_ASSETS.find((a) => a.denom !== pay && targets.has(a.symbol));
    if (next && next.denom !== tgt) setTgt(next.denom);
  }, [cap, pay, tgt]);

  const n = Number(amount);
  const positive = amount.trim() !== '' && Number.isFinite(n) && n > 0;
  const payChips =
    payOptions && payOptions.length ? SWAP_ASSETS.filter((a) => payOptions.includes(a.denom)) : SWAP_ASSETS;
  const payable = payableSymbols(cap);
  const notDeliverable = Boolean(cap) && !targets.has(TGT) && mode === 'quote';
  const route: SwapRouteProps = {
    account,
    pay,
    tgt,
    amount: amount.trim(),
    estimate: estimate.estimate,
    estimateSettled: estimate.settled,
    bridge,
    core,
    canPay: !settles.checking,
    onHold: setHold,
  };

  return (
    <Modal title="Swap" onClose={onClose} holdOpen={hold?.holdOpen} heldText={hold?.heldText}>
      <PendingSettles state={settles} />
      <div class="modal-label">You pay</div>
      {lockPay ? (
        <div class="swap-fixed">{PAY} · from your gold vault</div>
      ) : (
        <AssetChips
          list={payChips}
          chosen={pay}
          cls="swap-pay"
          isOff={(d) => !payable.has(symbolOf(d)) || d === tgt}
          onPick={setPay}
        />
      )}
      <div class="modal-label">You receive</div>
      <AssetChips
        list={SWAP_ASSETS}
        chosen={tgt}
        cls="swap-receive"
        isOff={(d) => !targets.has(symbolOf(d)) || d === pay}
        onPick={setTgt}
      />
      <div class="modal-label">Amount ({PAY})</div>
      <input
        class={amount.trim() && !positive ? 'send-input send-input-bad' : 'send-input'}
        aria-label={`Amount (${PAY})`}
        aria-invalid={amount.trim() && !positive ? 'true' : undefined}
        placeholder="0.0"
        inputMode="decimal"
        value={amount}
        onInput={(e) => setAmount(e.currentTarget.value)}
      />
      <LiveHint text={amount.trim() && !positive && 'Enter a positive amount.'} />
      {pay === tgt ? <p class="send-hint">Pick two different assets to quote a swap.</p> : null}
      {mode === 'inj' ? null : (
        <EstimateBox state={estimate} PAY={PAY} TGT={TGT} pool={pool} decimals={decimalsOf(tgt)} />
      )}
      <p class="swap-warn swap-mode" data-mode={mode}>
        {modeLine(mode, PAY, TGT, tgt, notDeliverable)}
      </p>
      <SwapRoutePanel mode={mode} route={route} settles={settles} />
    </Modal>
  );
}

export default SwapQuoteModal;
