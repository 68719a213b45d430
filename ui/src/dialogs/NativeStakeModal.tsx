// The stake dialog: delegate to a validator, claim staking rewards, or claim
// the core chain's yield share, reviewed before the device vault signs.
import { useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { parseAmount } from '../chains/amounts';
import { useBalances } from '../chains/useBalances';
import { ChainFreshness } from '../chains/ChainFreshness';
import { useDenomInfo } from '../chains/useDenomInfo';
import { formatUnits, shortenMiddle } from '../chains/format';
import type { ChainRecord, FeeToken } from '../chains/registry';
import type { StakeIntent } from '../chains/staking';
import type { Coin } from '../native/chainReads';
import { GAS_DEFAULTS } from '../native/gas';
import type { IntentPayload } from '../native/types';
import { Modal } from './Modal';
import { ManualFee, Row, SignerStrip, SignFooter, VAULT_WARNING } from './SignParts';
import { AmountField } from '../pageshell/parts';
import { confirmReview, prepareReview, type ReviewContext } from './signing';
import { stakeTarget } from './stakeTarget';
import { useSigning } from './useSigning';

export interface NativeStakeModalProps {
  chain: ChainRecord;
  /** The active account's address, any prefix. */
  account: string;
  intent: StakeIntent;
  onClose: () => void;
  onDone?: () => void;
}

/** The default gas of a stake intent. */
export function stakeDefaultGas(intent: StakeIntent): number {
  if (intent.mode === 'delegate') return GAS_DEFAULTS.delegate;
  if (intent.mode === 'claim-yield')
    return GAS_DEFAULTS.claimYieldBase + GAS_DEFAULTS.claimYieldPerDenom * Math.max(1, intent.pool.length);
  return GAS_DEFAULTS.claimPer * Math.max(1, intent.validators.length);
}

/** The sign intent of a stake intent (the delegated amount in base units). */
export function stakeSignIntent(chain: Pick<ChainRecord, 'denom'>, intent: StakeIntent, amount: string): IntentPayload {
  if (intent.mode === 'delegate') return { kind: 'delegate', validator: intent.validator, denom: chain.denom, amount };
  if (intent.mode === 'claim-yield') return { kind: 'claimyield', denoms: intent.pool.map((c) => c.denom) };
  return { kind: 'claim', validators: intent.validators };
}

const TITLES = { delegate: 'Delegate', 'claim-yield': 'Claim yield share', claim: 'Claim rewards' } as const;
const DONE = { delegate: 'Delegated', 'claim-yield': 'Yield claimed', claim: 'Claimed' } as const;

function CoinLine({ chain, coin }: { chain: ChainRecord; coin: Coin }) {
  const info = useDenomInfo(chain, coin.denom);
  return (
    <div class="stake-coin">
      {formatUnits(coin.amount, info.decimals)} {info.label}
    </div>
  );
}

interface StakePlan {
  inputs: readonly unknown[];
  chain: ChainRecord;
  token: FeeToken;
  own: string;
  intent: StakeIntent;
  /** The delegated amount in base units ('0' for a claim). */
  units: string;
  manualGas: string;
  manualFee: string;
}

/** Simulates and prices the stake intent; a yield claim must simulate and needs something to claim. */
async function prepareStake({
  inputs,
  chain,
  token,
  own,
  intent,
  units,
  manualGas,
  manualFee,
}: StakePlan): Promise<ReviewContext> {
  if (!chain.rest) throw new Error('this chain has no REST endpoint');
  if (intent.mode === 'claim-yield' && intent.pool.length === 0) throw new Error('no yield to claim');
  return prepareReview({
    inputs,
    chain,
    token,
    address: own,
    intent: stakeSignIntent(chain, intent, units),
    memo: '',
    defaultGas: stakeDefaultGas(intent),
    strictSimulation: intent.mode === 'claim-yield',
    feeParams: true,
    noRestText: 'this chain has no REST endpoint',
    manualGas,
    manualFee,
  });
}

/** What a claim takes, or that there is nothing to take, and from where. */
function ClaimingList({ chain, intent, coins }: { chain: ChainRecord; intent: StakeIntent; coins: readonly Coin[] }) {
  const n = intent.mode === 'claim' ? intent.validators.length : 0;
  return (
    <>
      <div class="modal-label">Claiming</div>
      {coins.length ? (
        coins.map((c) => <CoinLine key={c.denom} chain={chain} coin={c} />)
      ) : (
        <p class="muted">{intent.mode === 'claim' ? 'No rewards to claim.' : 'No yield to claim.'}</p>
      )}
      <p class="send-hint muted">
        {intent.mode === 'claim'
          ? `from ${n} validator${n === 1 ? '' : 's'}`
          : `your share of released yield, pro-rata on your bonded ${chain.displayDenom}`}
      </p>
    </>
  );
}

export function NativeStakeModal({ chain, account, intent, onClose, onDone }: NativeStakeModalProps) {
  const [amount, setAmount] = useState('');
  const [manualGas, setManualGas] = useState('');
  const [manualFee, setManualFee] = useState('');
  const [tick, setTick] = useState(0);
  const s = useSigning<ReviewContext>({
    account,
    chain: chain.id,
    target: stakeTarget(intent),
    inputs: [amount, manualGas, manualFee],
  });
  const own = addressOn(account, chain);
  const balances = useBalances(chain, own, String(tick));
  const token = chain.feeTokens[0];
  const units = parseAmount(amount, chain.decimals);
  const coins = intent.mode === 'claim' ? intent.rewards : intent.mode === 'claim-yield' ? intent.pool : [];
  const empty =
    intent.mode === 'claim'
      ? intent.rewards.length === 0 || intent.validators.length === 0
      : intent.mode === 'claim-yield' && intent.pool.length === 0;
  const canReview =
    (intent.mode !== 'delegate' || Boolean(units)) && Boolean(own) && !empty && Boolean(token) && s.busy === '';
  const available = balances.coins.find((c) => c.denom === chain.denom)?.amount ?? '0';

  const review = () => {
    if (!canReview || !token) return;
    const inputs = [amount, manualGas, manualFee];
    void s.runReview(() =>
      prepareStake({ inputs, chain, token, own, intent, units: units ?? '0', manualGas, manualFee }),
    );
  };
  const confirm = () =>
    s.runConfirm(async (r) => {
      const outcome = await confirmReview(r);
      if (!outcome.ok) return { ok: false, text: outcome.text };
      setTick((n) => n + 1);
      onDone?.();
      const { pending, txhash } = outcome.result;
      return pending
        ? { ok: true, pending: true, text: 'Pending — not yet confirmed', txHash: txhash }
        : { ok: true, text: DONE[intent.mode], txHash: txhash };
    });

  const sub =
    intent.mode === 'delegate'
      ? `Stake ${chain.displayDenom} to ${intent.moniker}. Device vault only.`
      : intent.mode === 'claim-yield'
        ? 'Claim your share of released external yield. Device vault only.'
        : 'Withdraw all pending rewards in one transaction. Device vault only.';
  const confirmLabel =
    intent.mode === 'delegate'
      ? `Confirm — delegate ${amount.trim()} ${chain.displayDenom}`
      : 'Confirm — claim rewards';
  return (
    <Modal title={TITLES[intent.mode]} onClose={onClose} holdOpen={s.holdOpen} heldText={s.heldText}>
      <p class="send-sub">{sub}</p>
      <SignerStrip />
      <ChainFreshness chain={chain} />
      {intent.mode === 'delegate' ? (
        <AmountField
          unit={chain.displayDenom}
          value={amount}
          valid={Boolean(units)}
          onInput={s.edit(setAmount)}
          held={available}
          decimals={chain.decimals}
          heldWord="available"
        />
      ) : (
        <ClaimingList chain={chain} intent={intent} coins={coins} />
      )}
      <ManualFee
        gas={manualGas}
        fee={manualFee}
        onGas={s.edit(setManualGas)}
        onFee={s.edit(setManualFee)}
        feeLabel={`Fee amount (${token?.denom ?? chain.denom})`}
        flatFee={token?.flatFee}
        denom={token?.denom ?? chain.denom}
        hint={`${chain.displayDenom} fees are flat — the chain has no gas price. Overrides are exact base units; leave blank for the chain default.`}
      />
      <div class="send-identity">
        <Row label="Vault account">{own ? shortenMiddle(own) : 'vault locked'}</Row>
      </div>
      <p class="send-warn">{VAULT_WARNING}</p>
      <SignFooter
        signing={s}
        fee={(r) =>
          token
            ? {
                gas: r.gas,
                amount: r.feeAmount,
                denom: token.denom,
                displayDenom: token.displayDenom,
                decimals: chain.decimals,
                burnShare: r.burnShare,
                manual: r.manual,
              }
            : undefined
        }
        canReview={canReview}
        reviewLabel={intent.mode === 'delegate' ? 'Review delegation' : 'Review claim'}
        confirmLabel={confirmLabel}
        onReview={review}
        onConfirm={confirm}
      />
    </Modal>
  );
}

export default NativeStakeModal;
