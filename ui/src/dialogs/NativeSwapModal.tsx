// The mint dialog ("buy"): the core token sent over IBC to the destination
// chain's mint intake, which mints its token to the user's own address there.
import { useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { parseAmount } from '../chains/amounts';
import { useBalances } from '../chains/useBalances';
import { shortenMiddle } from '../chains/format';
import { chainById, mintRouteFor, type ChainRecord, type FeeToken, type MintRoute } from '../chains/registry';
import { pollStatusUrl } from '../native/chainReads';
import { GAS_DEFAULTS, ibcTimeoutNs } from '../native/gas';
import { Modal } from './Modal';
import { Row, SignerStrip, SignFooter, simulatedFee } from './SignParts';
import { AmountField } from '../pageshell/parts';
import { confirmReview, prepareReview, type ReviewContext } from './signing';
import { useSigning } from './useSigning';

export interface NativeSwapModalProps {
  /** The active account's address, any prefix. */
  account: string;
  onClose: () => void;
}

type MintReview = ReviewContext & { intakeAddress: string; sourceChannel: string };

export const INTAKE_NOT_WIRED = 'The zidad mint intake is not wired yet (channel/intake address pending).';

/** Simulates and prices the transfer to the intake (simulated only once the intake is wired); the review keeps the channel and intake it was made for. */
async function prepareMint(
  route: MintRoute,
  source: ChainRecord,
  token: FeeToken,
  sender: string,
  amount: string,
  units: string,
): Promise<MintReview> {
  const sourceChannel = route.sourceChannel;
  const intakeAddress = route.intakeAddress;
  const context = await prepareReview({
    inputs: [amount],
    chain: source,
    token,
    address: sender,
    intent: {
      kind: 'ibctransfer',
      source_channel: sourceChannel,
      receiver: intakeAddress,
      denom: route.sourceDenom,
      amount: units,
      timeout_timestamp: ibcTimeoutNs(600),
    },
    memo: '',
    defaultGas: GAS_DEFAULTS.ibcTransfer,
    fallbackGas: GAS_DEFAULTS.send,
    simulate: Boolean(sourceChannel && intakeAddress),
    feeParams: true,
    noRestText: 'source chain has no REST endpoint',
  });
  return { ...context, intakeAddress, sourceChannel };
}

function MintRouteLine({ route }: { route: MintRoute }) {
  return (
    <div class="fee-box">
      <Row label="Route">
        {route.liquidLive ? (
          'Liquid AMM (cheaper)'
        ) : (
          <span class="send-hint-warn">Direct IBC mint (Liquid pending)</span>
        )}
      </Row>
    </div>
  );
}

interface MintParties {
  source: ChainRecord;
  dest: ChainRecord;
  mint: string;
  sender: string;
  intake: string;
  landing: string;
}

function MintAddresses({ source, dest, mint, sender, intake, landing }: MintParties) {
  const from = source.displayDenom;
  return (
    <div class="send-identity">
      <Row label={`From (${source.name})`}>{sender ? shortenMiddle(sender) : 'vault locked'}</Row>
      <Row label={`${from} sent to (intake)`}>{intake ? shortenMiddle(intake) : 'pending'}</Row>
      <Row label={`${mint} lands at (${dest.name})`}>{landing ? shortenMiddle(landing) : 'vault locked'}</Row>
    </div>
  );
}

export function NativeSwapModal({ account, onClose }: NativeSwapModalProps) {
  const route = mintRouteFor('morv');
  const source = route ? chainById(route.fromChainId) : undefined;
  const dest = route ? chainById(route.toChainId) : undefined;
  const [amount, setAmount] = useState('');
  const s = useSigning<MintReview>({
    account,
    chain: route?.fromChainId ?? '',
    target: `${route?.intakeAddress ?? ''}/${route?.sourceChannel ?? ''}`,
    inputs: [amount],
  });
  const balances = useBalances(source ?? chainById('morv')!, account, '');
  if (!route || !source || !dest) {
    return (
      <Modal title="Swap" onClose={onClose}>
        <p class="muted">No swap route is configured.</p>
      </Modal>
    );
  }
  const channel = s.reviewed?.sourceChannel || route.sourceChannel;
  const intake = s.reviewed?.intakeAddress || route.intakeAddress;
  const intakeLive = route.live && Boolean(channel) && Boolean(intake);
  const sender = addressOn(account, source);
  const landing = addressOn(account, dest);
  const decimals = source.decimals || 6;
  const units = parseAmount(amount, decimals);
  const token = source.feeTokens[0];
  const held = balances.coins.find((c) => c.denom === route.sourceDenom)?.amount ?? '0';
  const canReview = Boolean(units && sender && token) && s.busy === '';
  const mint = route.mintDisplayDenom;
  const from = source.displayDenom;

  const review = () => {
    if (!canReview || !units || !token) return;
    void s.runReview(() => prepareMint(route, source, token, sender, amount, units));
  };
  const confirm = () =>
    s.runConfirm(async (r) => {
      if (!r.sourceChannel || !r.intakeAddress) return { ok: false, text: INTAKE_NOT_WIRED };
      const outcome = await confirmReview(r);
      if (!outcome.ok) return { ok: false, text: outcome.text };
      const { pending, txhash } = outcome.result;
      let text = pending
        ? 'Transfer pending — awaiting block inclusion, then zidad mint'
        : 'Transfer sent — awaiting zidad to mint KELV';
      if (route.statusPath && dest.rest) {
        const state = await pollStatusUrl(dest.rest.replace(/\/+$/, '') + route.statusPath, landing);
        if (state) text += ` · intake: ${state}`;
      }
      return { ok: true, pending, text, txHash: txhash };
    });

  return (
    <Modal title={`Buy ${mint} with ${from}`} onClose={onClose} holdOpen={s.holdOpen} heldText={s.heldText}>
      <p class="send-sub">
        IBC relay pass: send {from} to {dest.name}'s buy intake; {dest.name} mints {mint} to your {dest.name} address.
        Device vault only.
      </p>
      <SignerStrip />
      <MintRouteLine route={route} />
      {!intakeLive ? (
        <p class="send-hint send-hint-warn">
          The {dest.name} mint intake isn't wired yet (channel + intake address pending). You can review the route;
          sending unlocks once it's live.
        </p>
      ) : null}
      <AmountField
        unit={from}
        value={amount}
        valid={Boolean(units)}
        onInput={s.edit(setAmount)}
        held={held}
        decimals={decimals}
      />
      <MintAddresses source={source} dest={dest} mint={mint} sender={sender} intake={intake} landing={landing} />
      <p class="send-warn">
        Signed by the device vault. {dest.name} mints {mint} when the IBC transfer arrives; the wallet confirms the{' '}
        {from} was sent, not that {mint} landed.
      </p>
      <SignFooter
        signing={s}
        fee={(r) => simulatedFee(source, r)}
        feeRows={() => (channel ? <Row label="Channel">{channel}</Row> : null)}
        canReview={canReview}
        reviewLabel="Review swap"
        confirmLabel={intakeLive ? `Confirm — buy ${mint} with ${amount.trim()} ${from}` : 'Intake not live yet'}
        confirmDisabled={!intakeLive}
        onReview={review}
        onConfirm={confirm}
      />
    </Modal>
  );
}

export default NativeSwapModal;
