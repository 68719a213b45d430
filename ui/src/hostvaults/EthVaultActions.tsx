// The action panels of the Ethereum gold vault: send, Buy USDC and the
// delegation calls. Each reviews through the card's shared review, and the
// payments into the Bridge pool (Buy USDC, the one-step stake) store their
// pending record before they are signed, so once one went out only its
// delivery is left to do for it; the record shows beside the panel, which
// stays open for new payments.
import { CUT6, formatUnits, shortenMiddle } from '../chains/format';
import { errorText } from '../chains/errors';
import { PendingSettles } from '../payments/PendingSettles';
import { usePendingSettles } from '../payments/usePendingSettles';
import { removePendingSettle } from '../payments/records';
import { minedAfterSend, sendRecorded, undeliveredText } from '../payments/settle';
import { HOSTS, httpsOrigin } from '../config/hosts';
import { AmountField } from '../pageshell/parts';
import {
  BRIDGE_POOL_EVM_ADDRESS,
  deliverEthUsdc,
  ETHEREUM_HOST,
  ethDelegateOneStep,
  isEthAddress,
} from '../services/vaults';
import {
  claimCall,
  DELEGATION_REGISTRY_ADDRESS,
  ethAmountProblem,
  ETH_STAKING_VENUES,
  ethVenueKey,
  parseEthAmount,
  positiveWei,
  redelegateCall,
  undelegateCall,
  userWithdrawCall,
} from '../services/vaultCalls';
import type { VaultTxPlan } from '../services/vaultTx';
import type { ResultLine } from '../dialogs/signing';
import { ReviewStep, sendFrozen } from './review';
import type { VaultReview } from './useVaultReview';

const ETH_ADDR = ETHEREUM_HOST.explorerAddr;

export function Field({
  label,
  placeholder,
  value,
  onInput,
}: {
  label: string;
  placeholder: string;
  value: string;
  onInput: (v: string) => void;
}) {
  return (
    <>
      <div class="modal-label">{label}</div>
      <input
        class="send-input"
        aria-label={label}
        placeholder={placeholder}
        value={value}
        onInput={(e) => onInput(e.currentTarget.value)}
      />
    </>
  );
}

/** An amount of ETH or POL (18 decimals), with the reason a typed one cannot be signed. */
export function WeiAmountField({
  label,
  unit,
  value,
  onInput,
}: {
  label: string;
  unit: string;
  value: string;
  onInput: (v: string) => void;
}) {
  return (
    <AmountField
      unit={unit}
      label={label}
      value={value}
      valid={positiveWei(value) !== undefined}
      problem={ethAmountProblem(value)}
      onInput={onInput}
    />
  );
}

/** What every action panel of the card works with. */
export interface ActionProps {
  owner: string;
  vault: string;
  /** The Cosmos identity that owns the vault. */
  identity: string;
  spendable: bigint | undefined;
  r: VaultReview;
  /** An action of the card is in flight. */
  busy: boolean;
  /** A finished action: its line, the panel closed, the inputs cleared, the balances read again. */
  done: (r: ResultLine) => void;
  amount: string;
  setAmount: (v: string) => void;
}

const spendableText = (spendable: bigint | undefined) =>
  spendable === undefined ? '…' : formatUnits(spendable, 18, CUT6);

/** userWithdraw from the vault to `to`. */
export const withdrawPlan = (
  p: Pick<ActionProps, 'owner' | 'vault'>,
  to: string,
  wei: bigint,
  refuse: VaultTxPlan['refuse'],
  fallbackGas?: number,
): VaultTxPlan => ({
  owner: p.owner,
  to: p.vault,
  data: userWithdrawCall(to, wei),
  symbol: 'ETH',
  refuse,
  fallbackGas,
});

export function SendPanel(p: ActionProps & { dest: string; setDest: (v: string) => void }) {
  const { r, amount, dest } = p;
  const wei = positiveWei(amount);
  const valid = isEthAddress(dest) && wei !== undefined && (p.spendable === undefined || wei <= p.spendable);
  const review = (wei: bigint) => {
    const a = amount.trim();
    const to = dest.trim();
    r.review(
      () =>
        withdrawPlan(
          p,
          to,
          wei,
          (e) =>
            `The vault refused to send ${a} ETH, so nothing was sent and no gas was spent — check it holds that much and that this device owns it. (${e})`,
          80000,
        ),
      `userWithdraw: ${a} ETH from your vault ${shortenMiddle(p.vault, 10, 8)} to ${to}`,
    );
  };
  const confirm = () =>
    r.confirm(async (tx) => {
      const a = amount.trim();
      const to = dest.trim();
      const hash = await sendFrozen(tx);
      p.done({ ok: true, txHash: hash, text: `Sent ${a} ETH from your vault to ${shortenMiddle(to, 10, 8)}` });
    });
  return (
    <div class="vault-panel">
      <Field label="Send ETH to" placeholder="0x… destination" value={dest} onInput={p.setDest} />
      <WeiAmountField label="Amount (ETH)" unit="ETH" value={amount} onInput={p.setAmount} />
      <p class="send-hint muted">in vault: {spendableText(p.spendable)} ETH · you sign + pay gas from your seed key</p>
      <ReviewStep
        r={r}
        chain="Ethereum"
        ready={valid && !p.busy}
        label={valid ? `Send ${amount.trim()} ETH` : 'Enter a destination + amount'}
        busyText="Sending…"
        onReview={() => wei && review(wei)}
        onConfirm={confirm}
      />
    </div>
  );
}

export function BuyPanel(p: ActionProps & { quote: { usdc?: string; error?: string } }) {
  const { r, amount, owner, quote } = p;
  const settles = usePendingSettles((e) => e.rail === 'eth-usdc' && e.owner === owner);
  const wei = positiveWei(amount);
  const review = (wei: bigint) => {
    const a = amount.trim();
    r.review(
      () =>
        withdrawPlan(p, BRIDGE_POOL_EVM_ADDRESS, wei, (e, revert) =>
          revert
            ? `The vault refused to pay ${a} ETH, so nothing was sent and no gas was spent — check it holds that much. (${e})`
            : `Could not reach the node to price the payment, so nothing was sent and no gas was spent. This says nothing about your vault balance — try again in a moment. (${e})`,
        ),
      `userWithdraw: ${a} ETH from your vault ${shortenMiddle(p.vault, 10, 8)} to the Bridge pool, which delivers USDC to ${owner}`,
    );
  };
  // The payment's record is stored before it is signed; once it went out only its delivery is left to do.
  const confirm = () =>
    r.confirm(async (tx) => {
      const a = amount.trim();
      let entry;
      try {
        entry = await sendRecorded(tx.req, {
          rail: 'eth-usdc',
          target: 'USDC',
          amount: a,
          cosmos: '',
          owner,
          at: Date.now(),
        });
      } finally {
        settles.refresh();
      }
      const hash = entry.payTx;
      // The payment went out: a new one needs a new amount and a new review.
      p.setAmount('');
      r.setResult({ ok: true, txHash: hash, text: `Paid ${a} ETH (${hash}) — delivering USDC…` });
      try {
        const d = await deliverEthUsdc(owner, hash);
        removePendingSettle(hash);
        settles.refresh();
        p.done({ ok: true, txHash: d.deliver_tx || hash, text: `Bought ${d.usdc_amount} USDC for ${a} ETH` });
      } catch (e) {
        const mined = await minedAfterSend(entry);
        settles.refresh();
        r.setResult({
          ok: false,
          txHash: hash,
          text: undeliveredText(a, 'ETH', 'the USDC delivery', errorText(e), hash, mined),
        });
      }
    });
  return (
    <div class="vault-panel">
      <PendingSettles state={settles} />
      <p class="vault-note">
        One signature: your vault ETH moves to the pool and the bridge sends real USDC back to your address at the live
        price. Spendable USDC, not a vault.
      </p>
      <WeiAmountField label="Spend (ETH)" unit="ETH" value={amount} onInput={p.setAmount} />
      <p class="send-hint muted">
        in vault: {spendableText(p.spendable)} ETH
        {quote.usdc ? ` · you receive ≈ ${quote.usdc} USDC` : quote.error ? ` · ${quote.error}` : ''}
      </p>
      <ReviewStep
        r={r}
        chain="Ethereum"
        ready={!!wei && !p.busy && !settles.checking}
        label={
          !wei ? 'Enter an ETH amount' : quote.usdc ? `Buy ≈ ${quote.usdc} USDC` : `Buy USDC with ${amount.trim()} ETH`
        }
        busyText="Buying…"
        onReview={() => wei && review(wei)}
        onConfirm={confirm}
      />
    </div>
  );
}

export type DelegateMode = 'delegate' | 'redelegate' | 'undelegate' | 'claim';

const DELEGATE_NOTES: Record<DelegateMode, string> = {
  delegate:
    'One signature: your ETH moves to the pool and the bridge auto-stakes it into the chosen venue (Lido / Rocket Pool / Ether.fi) to earn yield while it accumulates. The 4th venue is our own validator once 32 ETH is pooled — then redelegate to it.',
  redelegate:
    'Move your active bond to a different venue with no exit — this is how you switch to our own validator at 32 ETH. Pick the new venue below.',
  undelegate: 'Unwind part or all of your bond back to liquid in the vault (user vaults only).',
  claim: 'Claim accrued yield for your active bond — rewards return to the vault.',
};

function delegateLabel(mode: DelegateMode, valid: boolean, amount: string, operator: string): string {
  if (valid) {
    if (mode === 'delegate') return `Delegate ${amount} ETH to ${shortenMiddle(operator, 10, 8)}`;
    if (mode === 'redelegate') return `Redelegate to ${shortenMiddle(operator, 10, 8)}`;
    return mode === 'undelegate' ? `Undelegate ${amount} ETH` : 'Claim yield';
  }
  if (mode === 'redelegate') return 'Pick the new operator';
  if (mode === 'undelegate') return 'Enter an amount to unwind';
  return isEthAddress(operator) ? 'Enter an amount to stake' : 'Pick or enter an operator';
}

/** The venue chips, the links to check them, and the operator field. */
function VenuePick({
  mode,
  operator,
  setOperator,
}: {
  mode: DelegateMode;
  operator: string;
  setOperator: (v: string) => void;
}) {
  const chosen = (address: string) => address.toLowerCase() === operator.trim().toLowerCase();
  return (
    <>
      <div class="modal-label">{mode === 'redelegate' ? 'New venue' : 'Venue'}</div>
      <div class="chain-choose">
        {ETH_STAKING_VENUES.map((x) => (
          <span key={x.address}>
            <button
              type="button"
              class={chosen(x.address) ? 'chip chip-on' : 'chip'}
              aria-pressed={chosen(x.address)}
              onClick={() => setOperator(x.address)}
            >
              {x.name}
            </button>{' '}
            <a class="vault-link" href={ETH_ADDR + x.address} target="_blank" rel="noreferrer">
              verify ↗
            </a>
          </span>
        ))}
        <a class="vault-link" href={`${httpsOrigin(HOSTS.staking_compare_host)}/lsd`} target="_blank" rel="noreferrer">
          compare LSTs ↗
        </a>
      </div>
      <input
        class="send-input"
        aria-label="Operator"
        placeholder="0x… operator address"
        value={operator}
        onInput={(e) => setOperator(e.currentTarget.value)}
      />
    </>
  );
}

/** The call a delegation mode signs, priced by the review, and what it does in words. */
function delegateReview(
  p: Pick<ActionProps, 'owner' | 'vault'>,
  mode: DelegateMode,
  a: string,
  op: string,
): [() => VaultTxPlan, string] {
  const { owner, vault } = p;
  if (mode === 'delegate') {
    const key = ethVenueKey(op);
    const plan = () => {
      if (!key) throw new Error('Pick a supported venue (Lido, Rocket Pool, or Ether.fi) for one-step staking.');
      return withdrawPlan(p, BRIDGE_POOL_EVM_ADDRESS, parseEthAmount(a), (e, revert) =>
        revert
          ? `The vault refused to move ${a} ETH, so nothing was sent and no gas was spent — check the vault holds that much and that this device owns it. (${e})`
          : `Could not reach the node to price the move, so nothing was sent and no gas was spent. This says nothing about your vault or your ETH — try again in a moment. (${e})`,
      );
    };
    return [
      plan,
      `userWithdraw: ${a} ETH from your vault ${shortenMiddle(vault, 10, 8)} to the Bridge pool, which stakes it into ${key || op}`,
    ];
  }
  const why: Record<string, string> = {
    redelegate: `is there an active position, is ${shortenMiddle(op, 10, 8)} approved + different from the current operator?`,
    undelegate: 'is there an active position, and is the amount within it?',
    claim: 'is there an active position to claim?',
  };
  const data =
    mode === 'redelegate'
      ? redelegateCall(vault, op)
      : mode === 'undelegate'
        ? undelegateCall(vault, parseEthAmount(a))
        : claimCall(vault);
  const what =
    mode === 'redelegate'
      ? `redelegate your vault ${shortenMiddle(vault, 10, 8)} to ${op}`
      : mode === 'undelegate'
        ? `undelegate ${a} ETH back to your vault ${shortenMiddle(vault, 10, 8)}`
        : `claim the yield of your vault ${shortenMiddle(vault, 10, 8)}`;
  const plan = (): VaultTxPlan => ({
    owner,
    to: DELEGATION_REGISTRY_ADDRESS,
    data,
    symbol: 'ETH',
    refuse: (e, revert) =>
      revert
        ? `${mode} would revert — ${why[mode]} (${e})`
        : `Could not reach the node to price this ${mode}, so nothing was sent and no gas was spent. This says nothing about your position — try again in a moment. (${e})`,
  });
  return [plan, what];
}

export function DelegatePanel(
  p: ActionProps & {
    mode: DelegateMode;
    setMode: (m: DelegateMode) => void;
    operator: string;
    setOperator: (v: string) => void;
  },
) {
  const { r, amount, owner, mode, operator } = p;
  // A one-step stake is a payment into the pool: its record is kept until the stake is done,
  // and a record a closed page left is settled from the chain before anything is offered.
  const settles = usePendingSettles((e) => e.rail === 'eth-stake' && e.owner === owner);
  const wei = positiveWei(amount);
  const valid =
    mode === 'claim' ||
    (mode === 'redelegate' && isEthAddress(operator)) ||
    (mode === 'undelegate' && wei !== undefined) ||
    (mode === 'delegate' &&
      isEthAddress(operator) &&
      wei !== undefined &&
      (p.spendable === undefined || wei <= p.spendable));

  const review = () => {
    const [plan, what] = delegateReview(p, mode, amount.trim(), operator.trim());
    r.review(plan, what);
  };
  // The stake's record is stored before the move is signed; once the ETH is in the pool only the stake is left to do.
  const stake = async (tx: Parameters<typeof sendFrozen>[0], a: string, op: string) => {
    const key = ethVenueKey(op);
    const name = ETH_STAKING_VENUES.find((x) => ethVenueKey(x.address) === key)?.name ?? key;
    let entry;
    try {
      entry = await sendRecorded(tx.req, {
        rail: 'eth-stake',
        target: `a ${name} stake`,
        venue: key,
        amount: a,
        cosmos: p.identity,
        owner,
        at: Date.now(),
      });
    } finally {
      settles.refresh();
    }
    const hash = entry.payTx;
    // The payment went out: a new stake needs a new amount and a new review.
    p.setAmount('');
    r.setResult({ ok: true, txHash: hash, text: `Moved ${a} ETH to the pool (${hash}) — staking into ${key}…` });
    try {
      const d = await ethDelegateOneStep(p.identity, owner, key, a, hash);
      removePendingSettle(hash);
      settles.refresh();
      p.done({
        ok: true,
        txHash: d.stake_tx || hash,
        text: `Delegated ${a} ETH → ${key}${d.lst_token ? ` (${shortenMiddle(d.lst_token, 10, 8)})` : ''} — now earning yield.`,
      });
    } catch (e) {
      const mined = await minedAfterSend(entry);
      settles.refresh();
      r.setResult({ ok: false, txHash: hash, text: undeliveredText(a, 'ETH', 'the stake', errorText(e), hash, mined) });
    }
  };
  const confirm = () =>
    r.confirm(async (tx) => {
      const a = amount.trim();
      const op = operator.trim();
      if (mode === 'delegate') return stake(tx, a, op);
      const hash = await sendFrozen(tx);
      const text =
        mode === 'redelegate'
          ? `Redelegated to ${shortenMiddle(op, 10, 8)}`
          : mode === 'undelegate'
            ? `Undelegated ${a} ETH back to your vault`
            : 'Claimed delegation yield';
      p.done({ ok: true, txHash: hash, text });
    });
  // A stake whose ETH is in the pool shows its record above; redelegate, undelegate and claim stay.
  return (
    <div class="vault-panel">
      <PendingSettles state={settles} />
      <div class="chain-choose">
        {(['delegate', 'redelegate', 'undelegate', 'claim'] as const).map((m) => (
          <button
            key={m}
            type="button"
            class={m === mode ? 'chip chip-on' : 'chip'}
            aria-pressed={m === mode}
            onClick={() => p.setMode(m)}
          >
            {m}
          </button>
        ))}
      </div>
      <p class="vault-note muted">{DELEGATE_NOTES[mode]}</p>
      {mode === 'delegate' || mode === 'redelegate' ? (
        <VenuePick mode={mode} operator={operator} setOperator={p.setOperator} />
      ) : null}
      {mode === 'delegate' || mode === 'undelegate' ? (
        <>
          <WeiAmountField
            label={mode === 'delegate' ? 'Amount to stake (ETH)' : 'Amount to unwind (ETH)'}
            unit="ETH"
            value={amount}
            onInput={p.setAmount}
          />
          {mode === 'delegate' ? (
            <p class="send-hint muted">
              bondable: {spendableText(p.spendable)} ETH · the rest stays liquid{' '}
              <button
                type="button"
                class="chip"
                disabled={p.spendable === undefined}
                onClick={() => p.spendable !== undefined && p.setAmount(formatUnits(p.spendable, 18, CUT6))}
              >
                max
              </button>
            </p>
          ) : null}
        </>
      ) : null}
      <ReviewStep
        r={r}
        chain="Ethereum"
        ready={valid && !p.busy && !(mode === 'delegate' && settles.checking)}
        label={delegateLabel(mode, valid, amount.trim(), operator.trim())}
        busyText={`${mode}…`}
        onReview={review}
        onConfirm={confirm}
      />
    </div>
  );
}
