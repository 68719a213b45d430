// The send dialog: a bank send from the device vault on one chain, reviewed
// (simulated and priced) before it is signed, then followed to inclusion.
import { useEffect, useRef, useState } from 'preact/hooks';
import { bech32Decode } from '../native/encoding';
import { parseAmount } from '../chains/amounts';
import { ChainFreshness } from '../chains/ChainFreshness';
import { useDenomInfo } from '../chains/useDenomInfo';
import { formatUnits, shortenMiddle } from '../chains/format';
import { CHAINS, type ChainRecord, type FeeToken } from '../chains/registry';
import type { Coin } from '../native/chainReads';
import { GAS_DEFAULTS } from '../native/gas';
import { ChainChips, Modal } from './Modal';
import {
  FullAddress,
  ManualFee,
  MemoRow,
  Row,
  SignerStrip,
  SignFooter,
  VAULT_WARNING,
  type FeeView,
} from './SignParts';
import { NO_ASSIST } from '../pageshell/fields';
import { AmountField, LiveHint } from '../pageshell/parts';
import { useFitHeight } from '../pageshell/useFitHeight';
import {
  confirmReview,
  followedLine,
  followInclusion,
  prepareReview,
  SUBMITTED_TEXT,
  watchFollowed,
  type PollOptions,
  type ReviewContext,
} from './signing';
import { useSendAssets } from './useSendAssets';
import { useSigning } from './useSigning';

export interface NativeSendModalProps {
  initialChain?: ChainRecord;
  /** The active account's address, any prefix. */
  watchedAccount: string;
  native: boolean;
  onClose: () => void;
  /** The inclusion poll's timing; the defaults are 12 reads 3 s apart. */
  poll?: Pick<PollOptions, 'tries' | 'intervalMs' | 'wait'>;
}

/** Chains a send may start from: bank-readable and not marked read-only. */
export const SEND_CHAINS: readonly ChainRecord[] = CHAINS.filter((c) => c.queryMode === 'rest-bank' && !c.readOnly);

function validRecipient(text: string, prefix: string): boolean {
  try {
    const { prefix: p, data } = bech32Decode(text.trim());
    return p === prefix && data.length === 20;
  } catch {
    return false;
  }
}

function AssetChip({
  chain,
  denom,
  amount,
  on,
  onPick,
}: {
  chain: ChainRecord;
  denom: string;
  amount: string;
  on: boolean;
  onPick: () => void;
}) {
  const info = useDenomInfo(chain, denom);
  return (
    <button
      type="button"
      class={on ? 'chip chip-on' : 'chip'}
      aria-pressed={on}
      title={`${formatUnits(amount, info.decimals)} ${info.label}`}
      onClick={onPick}
    >
      {shortenMiddle(info.label, 14, 10)}
    </button>
  );
}

type SendReview = ReviewContext & { fee: FeeView };

interface SendPlan {
  inputs: readonly unknown[];
  chain: ChainRecord;
  token: FeeToken;
  tokenDecimals: number;
  own: string;
  to: string;
  asset: string;
  units: string;
  memo: string;
  manualGas: string;
  manualFee: string;
}

/** Simulates and prices the send; the review carries the fee as the box shows it. */
async function prepareSend(p: SendPlan): Promise<SendReview> {
  const context = await prepareReview({
    inputs: p.inputs,
    chain: p.chain,
    token: p.token,
    address: p.own,
    intent: { kind: 'send', to: p.to.trim(), denom: p.asset, amount: p.units },
    memo: p.memo.trim(),
    defaultGas: GAS_DEFAULTS.send,
    feeParams: p.token.denom === p.chain.denom,
    noRestText: 'this chain has no REST endpoint',
    manualGas: p.manualGas,
    manualFee: p.manualFee,
  });
  const fee = {
    gas: context.gas,
    amount: context.feeAmount,
    denom: p.token.denom,
    displayDenom: p.token.displayDenom,
    decimals: p.tokenDecimals,
    burnShare: context.burnShare,
    manual: context.manual,
  };
  return { ...context, fee };
}

function AssetChoice({
  chain,
  assets,
  asset,
  onPick,
}: {
  chain: ChainRecord;
  assets: readonly Coin[];
  asset: string;
  onPick: (denom: string) => void;
}) {
  if (assets.length <= 1) return null;
  return (
    <>
      <div class="modal-label">Asset</div>
      <div class="chain-choose">
        {assets.map((a) => (
          <AssetChip
            key={a.denom}
            chain={chain}
            denom={a.denom}
            amount={a.amount}
            on={a.denom === asset}
            onPick={() => onPick(a.denom)}
          />
        ))}
      </div>
    </>
  );
}

function FeeTokenChoice({
  chain,
  coins,
  choices,
  chosen,
  onPick,
}: {
  chain: ChainRecord;
  coins: readonly Coin[];
  choices: readonly FeeToken[];
  chosen?: FeeToken;
  onPick: (denom: string) => void;
}) {
  if (choices.length <= 1) return null;
  return (
    <>
      <div class="modal-label">Fee paid in</div>
      <div class="chain-choose">
        {choices.map((t) => (
          <button
            type="button"
            key={t.denom}
            class={t.denom === chosen?.denom ? 'chip chip-on' : 'chip'}
            aria-pressed={t.denom === chosen?.denom}
            title={`balance: ${formatUnits(coins.find((c) => c.denom === t.denom)?.amount ?? '0', t.decimals ?? chain.decimals)} ${t.displayDenom}`}
            onClick={() => onPick(t.denom)}
          >
            {t.displayDenom}
          </button>
        ))}
      </div>
      <p class="send-hint muted">Zidad accepts any held coin for the fee — the transfer amount is unaffected.</p>
    </>
  );
}

function RecipientField({
  chain,
  to,
  ok,
  onInput,
}: {
  chain: ChainRecord;
  to: string;
  ok: boolean;
  onInput: (v: string) => void;
}) {
  const bad = Boolean(to.trim()) && !ok;
  return (
    <>
      <div class="modal-label">To</div>
      <input
        class={bad ? 'send-input send-input-bad' : 'send-input'}
        aria-label="To"
        aria-invalid={bad ? 'true' : undefined}
        aria-describedby="send-to-hint"
        placeholder={`${chain.prefix}1…`}
        value={to}
        onInput={(e) => onInput(e.currentTarget.value)}
      />
      <LiveHint id="send-to-hint" text={bad && `Use a valid ${chain.prefix} address for ${chain.name}.`} />
    </>
  );
}

const unverifiedText = (chain: ChainRecord) =>
  `This token's decimals can't be verified, so its amount can't be signed safely — sending is disabled. Send ${chain.displayDenom} or a registry-listed asset.`;

/** The memo on one line of text that wraps and grows, so all of it is seen as it is typed. */
function MemoField({ memo, onInput }: { memo: string; onInput: (v: string) => void }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useFitHeight(ref, memo);
  return (
    <>
      <div class="modal-label">Memo (optional)</div>
      <textarea
        ref={ref}
        class="send-input send-memo"
        rows={1}
        aria-label="Memo (optional)"
        placeholder="destination tag — some exchange deposits require it"
        value={memo}
        {...NO_ASSIST}
        onKeyDown={(e) => {
          if (e.key === 'Enter') e.preventDefault();
        }}
        onInput={(e) => onInput(e.currentTarget.value)}
      />
    </>
  );
}

export function NativeSendModal({ initialChain, watchedAccount, onClose, poll }: NativeSendModalProps) {
  const firstChain = () => initialChain ?? SEND_CHAINS[0] ?? CHAINS[0];
  const [chain, setChain] = useState<ChainRecord>(firstChain);
  const [asset, setAsset] = useState(chain.denom);
  const [feeDenom, setFeeDenom] = useState(chain.feeTokens[0]?.denom ?? '');
  const [to, setTo] = useState('');
  const [amount, setAmount] = useState('');
  const [memo, setMemo] = useState('');
  const [manualGas, setManualGas] = useState('');
  const [manualFee, setManualFee] = useState('');
  const pickChain = (c: ChainRecord) => {
    setChain(c);
    setAsset(c.denom);
    setFeeDenom(c.feeTokens[0]?.denom ?? '');
    discard();
  };
  useEffect(() => {
    if (initialChain) pickChain(initialChain);
  }, [initialChain]);

  const { own, coins, assets, assetInfo, decimals, choices, token, tokenDecimals, verified, held } = useSendAssets(
    chain,
    watchedAccount,
    asset,
    feeDenom,
  );
  const units = parseAmount(amount, decimals);
  const recipientOk = validRecipient(to, chain.prefix);

  const inputs = [amount, asset, memo, manualGas, manualFee, token?.denom ?? ''];
  const signing = useSigning<SendReview>({
    account: watchedAccount,
    chain: chain.id,
    target: to.trim(),
    inputs,
  });
  const { busy, edit, runReview, runConfirm, setResult, setBusy, mounted } = signing;
  const discard = () => edit(() => undefined)(undefined);

  const canReview = recipientOk && Boolean(units) && Boolean(own) && verified && Boolean(token) && busy === '';

  const review = () => {
    if (!canReview || !token || !units) return;
    void runReview(() =>
      prepareSend({ inputs, chain, token, tokenDecimals, own, to, asset, units, memo, manualGas, manualFee }),
    );
  };

  // The last send from this account on this chain, followed to inclusion
  // even after the dialog closed: shown again when it opens, and kept up.
  const sentAt = `${watchedAccount}|${chain.id}`;
  useEffect(() => {
    const last = followedLine(sentAt);
    if (last) setResult(last);
    return watchFollowed(sentAt, (line) => setResult((cur) => (cur?.txHash === line.txHash ? line : cur)));
  }, [sentAt]);

  // "Broadcasting…" lasts until the poll ends, so no new review starts before then.
  const confirm = () =>
    runConfirm(async (r) => {
      const outcome = await confirmReview(r);
      if (!outcome.ok) {
        setBusy('');
        return { ok: false, text: outcome.text };
      }
      const hash = outcome.result.txhash;
      setResult({ ok: true, pending: true, text: SUBMITTED_TEXT, txHash: hash });
      const line = await followInclusion(sentAt, r.rest, hash, poll);
      if (mounted.current) setBusy('');
      return line;
    }, true);

  const tokenLabel = token?.displayDenom ?? chain.displayDenom;
  return (
    <Modal title={`Send on ${chain.name}`} onClose={onClose} holdOpen={signing.holdOpen} heldText={signing.heldText}>
      <p class="send-sub">Normal bank send. Device vault only. Simulated and priced before broadcast.</p>
      <SignerStrip />
      <ChainFreshness chain={chain} />
      <div class="modal-label">Chain</div>
      <ChainChips chains={SEND_CHAINS} chosen={chain} onChoose={pickChain} />
      <AssetChoice chain={chain} assets={assets} asset={asset} onPick={edit(setAsset)} />
      <FeeTokenChoice chain={chain} coins={coins} choices={choices} chosen={token} onPick={edit(setFeeDenom)} />
      <RecipientField chain={chain} to={to} ok={recipientOk} onInput={edit(setTo)} />
      <AmountField
        unit={shortenMiddle(assetInfo.label, 14, 10)}
        value={amount}
        valid={Boolean(units)}
        onInput={edit(setAmount)}
        held={held}
        decimals={decimals}
      />
      <LiveHint text={amount.trim() && !units && 'Enter a positive amount.'} />
      <LiveHint text={!verified && unverifiedText(chain)} tone="warn" />
      <MemoField memo={memo} onInput={edit(setMemo)} />
      <ManualFee
        gas={manualGas}
        fee={manualFee}
        onGas={edit(setManualGas)}
        onFee={edit(setManualFee)}
        feeLabel={`Fee amount (${tokenLabel})`}
        flatFee={token?.flatFee}
        denom={token?.denom ?? chain.denom}
        hint={`${tokenLabel} fees are flat — the chain has no gas price. Overrides are exact base units of the selected fee denom; leave blank for the chain default.`}
      />
      <div class="send-identity">
        <Row label="Vault account">{own ? shortenMiddle(own) : 'vault locked'}</Row>
      </div>
      <p class="send-warn">{VAULT_WARNING}</p>
      <SignFooter
        signing={signing}
        fee={(r) => r.fee}
        feeRows={(r) => (
          <>
            <FullAddress label="To" address={(r.intent as { to?: string }).to ?? to.trim()} />
            <MemoRow memo={r.memo} />
          </>
        )}
        canReview={canReview}
        reviewLabel="Review send"
        confirmLabel={`Confirm — send ${amount.trim()} ${assetInfo.label}`}
        onReview={review}
        onConfirm={confirm}
      />
    </Modal>
  );
}

export default NativeSendModal;
