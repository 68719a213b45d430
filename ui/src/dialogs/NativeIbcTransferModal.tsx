// The IBC transfer dialog: the chain's own token to the user's own address on
// another chain of the stack. The receiver is derived from the account, never
// typed.
import { useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { parseAmount } from '../chains/amounts';
import { useBalances } from '../chains/useBalances';
import { shortenMiddle } from '../chains/format';
import {
  chainById,
  ibcSourceChains,
  liveIbcRoutesFrom,
  type ChainRecord,
  type FeeToken,
  type IbcRoute,
} from '../chains/registry';
import { GAS_DEFAULTS, ibcTimeoutNs } from '../native/gas';
import { Modal } from './Modal';
import { Row, SignerStrip, SignFooter, simulatedFee } from './SignParts';
import { AmountField } from '../pageshell/parts';
import { confirmReview, prepareReview, type ReviewContext } from './signing';
import { useSigning } from './useSigning';

export interface NativeIbcTransferModalProps {
  /** The active account's address, any prefix. */
  account: string;
  onClose: () => void;
}

/** Chains an IBC transfer may start from: a live route, and not marked read-only. */
export function ibcSources(): ChainRecord[] {
  return ibcSourceChains()
    .map(chainById)
    .filter((c): c is ChainRecord => Boolean(c && !c.readOnly));
}

/** Simulates and prices the transfer to the account's own address on the destination. */
function prepareIbcTransfer(
  inputs: readonly unknown[],
  source: ChainRecord,
  route: IbcRoute,
  token: FeeToken,
  sender: string,
  receiver: string,
  units: string,
) {
  return prepareReview({
    inputs,
    chain: source,
    token,
    address: sender,
    intent: {
      kind: 'ibctransfer',
      source_channel: route.sourceChannel,
      receiver,
      denom: source.denom,
      amount: units,
      timeout_timestamp: ibcTimeoutNs(600),
    },
    memo: '',
    defaultGas: GAS_DEFAULTS.ibcTransfer,
    feeParams: true,
    noRestText: 'source chain has no REST endpoint',
  });
}

function RouteChoice({
  sources,
  sourceId,
  routes,
  destId,
  onSource,
  onDest,
}: {
  sources: readonly ChainRecord[];
  sourceId: string;
  routes: readonly IbcRoute[];
  destId: string;
  onSource: (id: string) => void;
  onDest: (id: string) => void;
}) {
  return (
    <>
      <div class="modal-label">From</div>
      <select class="send-input" aria-label="From" value={sourceId} onChange={(e) => onSource(e.currentTarget.value)}>
        {sources.map((c) => (
          <option key={c.id} value={c.id}>
            {c.name}
          </option>
        ))}
      </select>
      <div class="modal-label">To — your own address</div>
      <select
        class="send-input"
        aria-label="To — your own address"
        value={destId}
        onChange={(e) => onDest(e.currentTarget.value)}
      >
        {routes.map((r) => (
          <option key={r.toChainId} value={r.toChainId}>
            {chainById(r.toChainId)?.name ?? r.toChainId}
          </option>
        ))}
      </select>
    </>
  );
}

export function NativeIbcTransferModal({ account, onClose }: NativeIbcTransferModalProps) {
  const sources = ibcSources();
  const [sourceId, setSourceId] = useState(sources[0]?.id ?? '');
  const [destId, setDestId] = useState(() => liveIbcRoutesFrom(sources[0]?.id ?? '')[0]?.toChainId ?? '');
  const [amount, setAmount] = useState('');
  const source = chainById(sourceId);
  const routes = liveIbcRoutesFrom(sourceId);
  const route = routes.find((r) => r.toChainId === destId) ?? routes[0];
  const dest = route ? chainById(route.toChainId) : undefined;
  const inputs = [amount];
  const s = useSigning<ReviewContext>({
    account,
    chain: sourceId,
    target: `${route?.toChainId ?? ''}/${route?.sourceChannel ?? ''}`,
    inputs,
  });
  const sender = source ? addressOn(account, source) : '';
  const balances = useBalances(
    source ?? sources[0] ?? ({ prefix: '', queryMode: '', rest: '', rpc: '', notes: '' } as ChainRecord),
    account,
    '',
  );

  if (!source || !route || !dest) {
    return (
      <Modal title="Cross-chain transfer" onClose={onClose}>
        <p class="muted">No live IBC route is available.</p>
      </Modal>
    );
  }
  const receiver = addressOn(account, dest);
  const decimals = source.decimals || 6;
  const units = parseAmount(amount, decimals);
  const token = source.feeTokens[0];
  const held = balances.coins.find((c) => c.denom === source.denom)?.amount ?? '0';
  const canReview = Boolean(units && sender && receiver && token) && s.busy === '';

  const pickSource = s.edit((id: string) => {
    setSourceId(id);
    const next = liveIbcRoutesFrom(id);
    if (!next.some((r) => r.toChainId === destId)) setDestId(next[0]?.toChainId ?? '');
  });

  const review = () => {
    if (!canReview || !units || !token) return;
    void s.runReview(() => prepareIbcTransfer(inputs, source, route, token, sender, receiver, units));
  };
  const confirm = () =>
    s.runConfirm(async (r) => {
      const outcome = await confirmReview(r);
      if (!outcome.ok) return { ok: false, text: outcome.text };
      return outcome.result.pending
        ? {
            ok: true,
            pending: true,
            text: `Transfer pending — awaiting block inclusion, then arrival on ${dest.name}`,
            txHash: outcome.result.txhash,
          }
        : {
            ok: true,
            text: `Sent — ${source.displayDenom} en route to your ${dest.name} address`,
            txHash: outcome.result.txhash,
          };
    });

  return (
    <Modal title="Cross-chain transfer (IBC)" onClose={onClose} holdOpen={s.holdOpen} heldText={s.heldText}>
      <p class="send-sub">
        Move your {source.displayDenom} to your OWN address on another stack chain over IBC. It arrives as an
        IBC-wrapped voucher you control (send it back to unwrap). Device vault only.
      </p>
      <SignerStrip />
      <RouteChoice
        sources={sources}
        sourceId={sourceId}
        routes={routes}
        destId={route.toChainId}
        onSource={pickSource}
        onDest={s.edit(setDestId)}
      />
      <AmountField
        unit={source.displayDenom}
        value={amount}
        valid={Boolean(units)}
        onInput={s.edit(setAmount)}
        held={held}
        decimals={decimals}
      />
      <div class="send-identity">
        <Row label={`From (${source.name})`}>{sender ? shortenMiddle(sender) : 'vault locked'}</Row>
        <Row label={`Lands at (${dest.name}) — your address`}>{receiver ? shortenMiddle(receiver) : '—'}</Row>
        <Row label="Channel">{route.sourceChannel}</Row>
      </div>
      <p class="send-warn">
        Signed by the device vault. The receiver is derived from your own key (never a typed value), so a compromised
        app can't redirect it. The wallet confirms the send, not on-chain arrival.
      </p>
      <SignFooter
        signing={s}
        fee={(r) => simulatedFee(source, r)}
        canReview={canReview}
        reviewLabel="Review transfer"
        confirmLabel={`Confirm — send ${amount.trim()} ${source.displayDenom} to ${dest.name}`}
        onReview={review}
        onConfirm={confirm}
      />
    </Modal>
  );
}

export default NativeIbcTransferModal;
