// The user's own gold vault on Ethereum: activation from the device's owner
// key, balances, send, buy USDC, swap and the delegation calls; every action
// is one EIP-1559 transaction signed on the device.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { denomMetadata } from '../chains/denoms';
import { errorText } from '../chains/errors';
import { CUT6, formatUnits } from '../chains/format';
import {
  BRIDGE_POOL_EVM_ADDRESS,
  deliverEthUsdc,
  ETHEREUM_HOST,
  ethDelegateOneStep,
  fetchEthDelegations,
  fetchEthUsdcBalance,
  isEthAddress,
  quoteEthUsdc,
  type ProvisioningPacket,
} from '../services/vaults';
import {
  addrShort,
  checkActivation,
  claimCall,
  ETH_STAKING_VENUES,
  ethVenueKey,
  EXTRA_VAULT_DUST_WEI,
  MIN_PRIORITY_WEI_ETH_PROVISIONING_QUOTE,
  parseEthAmount,
  positiveWei,
  redelegateCall,
  undelegateCall,
  userWithdrawCall,
  DELEGATION_REGISTRY_ADDRESS,
  type ActivationCall,
} from '../services/vaultCalls';
import { shortAddress } from './claims';
import { Balance, Chips, LiveLine, ResultNote, useVaultAction, useCopied, useEthOwner, useHostAccount, VaultCard, VRow, weiOf, type VaultResult } from './parts';
import { useGoldVault } from './useVault';
import { priceVaultTx, type VaultTxFacts, type VaultTxPlan } from '../services/vaultTx';
import { PendingSettles, usePendingSettles } from '../dialogs/PendingSettles';
import { removePendingSettle } from '../dialogs/swapRules';
import { sendRecorded } from '../dialogs/vaultSwap';
import { HOSTS, httpsOrigin } from '../config/hosts';
import { ReviewStep, sendFrozen, useVaultReview } from './review';

const SEIZE_CHIPS = ['withdraw anywhere', 'protocol cannot seize', 'self-custodied from seed'];
const ETH_TX = ETHEREUM_HOST.explorerTx;
const ETH_ADDR = ETHEREUM_HOST.explorerAddr;

const parsesAbove0 = positiveWei;

export const activationRevertText = (host: string, error: string) =>
  `The vault-creation call would revert — your ${host} vault is almost certainly already deployed. Nothing was sent and no gas was spent. (${error})`;

/** The checked activation of a packet, or its refusal. */
export function activationOf(packet: ProvisioningPacket | undefined, host: string, owner: string, cosmos: string): ActivationCall | string | undefined {
  if (!packet || !owner) return undefined;
  try {
    return checkActivation(packet, host, owner, cosmos);
  } catch (e) {
    return errorText(e);
  }
}

export function ActivationCallRows({ check }: { check: ActivationCall | string | undefined }) {
  if (check === undefined) return null;
  if (typeof check === 'string') {
    return (
      <p class="send-err activation-refused" role="alert">
        {check}
      </p>
    );
  }
  return (
    <>
      <VRow label="Sends to (vault intake)">{shortAddress(check.to)}</VRow>
      <VRow label="Call">{check.decoded}</VRow>
    </>
  );
}

export function TokenList({ tokens }: { tokens: ReadonlyArray<{ denom: string; symbol: string; amount: string }> }) {
  if (tokens.length === 0) return null;
  return (
    <div class="vault-tokens">
      <div class="vault-tokens-label">Tokens</div>
      {tokens.map((t) => {
        const meta = denomMetadata(t.denom);
        const label = meta?.label ?? t.symbol;
        return (
          <div class="vault-token" key={t.denom}>
            <span class="token-fallback">{label.slice(0, 1) || '?'}</span>
            <span class="vault-token-amt">{t.amount}</span>
            <span class="vault-token-sym">{label}</span>
          </div>
        );
      })}
    </div>
  );
}

function Field({ label, placeholder, value, onInput }: { label: string; placeholder: string; value: string; onInput: (v: string) => void }) {
  return (
    <>
      <div class="modal-label">{label}</div>
      <input class="send-input" aria-label={label} placeholder={placeholder} value={value} onInput={(e) => onInput(e.currentTarget.value)} />
    </>
  );
}

export function ExtraEthVaultCard({ owner, vault, core }: { owner: string; vault: string; core: string }) {
  const [refresh, setRefresh] = useState(0);
  const info = useHostAccount(vault, undefined, refresh);
  const balance = weiOf(info);
  const [open, setOpen] = useState(false);
  const [dest, setDest] = useState('');
  const [amount, setAmount] = useState('');
  const { busy, result, setResult, act } = useVaultAction();
  const r = useVaultReview({ account: `${core} ${owner}`, chain: 'ethereum-mainnet', target: `${vault} ${dest.trim()}`, inputs: [amount.trim(), open] });
  if (balance !== undefined && balance < EXTRA_VAULT_DUST_WEI) return null;
  const wei = parsesAbove0(amount);
  const valid = isEthAddress(dest) && wei !== undefined && (balance === undefined || wei <= balance);
  const review = () => {
    const a = amount.trim();
    const to = dest.trim();
    if (!wei) return;
    r.review(
      () => ({
        owner, to: vault, data: userWithdrawCall(to, wei), symbol: 'ETH', fallbackGas: 80000,
        refuse: (e) => `The vault refused to send ${a} ETH, so nothing was sent and no gas was spent — check it holds that much and that this device owns it. (${e})`,
      }),
      `userWithdraw: ${a} ETH out of the extra vault ${addrShort(vault)} to ${to}`,
    );
  };
  const confirm = () =>
    r.confirm(act, async (tx) => {
      const hash = await sendFrozen(tx);
      setResult({ ok: true, hash, text: `Sent ${amount.trim()} ETH out of ${addrShort(vault)} to ${addrShort(dest.trim())}` });
      setOpen(false);
      setRefresh((n) => n + 1);
    });
  return (
    <VaultCard title="ETH · extra vault" sub="ethereum-mainnet" badge="consolidate" grade="pending_host_finality">
      <p class="vault-note">
        A second vault the intake assigned to your owner address. It is yours — the same key controls it — but it is not the canonical vault, so balances here do not accumulate
        with the rest. Sign it out to consolidate.
      </p>
      <div class="vault-rows">
        <VRow label="Host vault">{shortAddress(vault)}</VRow>
        {core ? <VRow label="Controlled by">{shortAddress(core)} · Cosmos</VRow> : null}
        <VRow label="Balance">{balance === undefined ? '…' : formatUnits(balance, 18, CUT6)} ETH</VRow>
      </div>
      <div class="vault-finality">
        {info ? (info.code_present ? 'live' : 'not deployed') : '…'}{' '}
        <a class="vault-link" href={ETH_ADDR + vault} target="_blank" rel="noreferrer">
          etherscan
        </a>
      </div>
      {balance !== undefined && balance > 0n ? (
        <button type="button" class="vault-action" onClick={() => (r.reset(), setOpen(!open))}>
          {open ? 'Cancel' : `Sign out ${formatUnits(balance, 18, CUT6)} ETH`}
        </button>
      ) : null}
      {open && balance !== undefined ? (
        <div class="vault-panel">
          <Field label="Destination (0x)" placeholder="0x… destination" value={dest} onInput={setDest} />
          <Field label="Amount (ETH)" placeholder="0.0" value={amount} onInput={setAmount} />
          <p class="send-hint muted">
            in vault: {formatUnits(balance, 18, CUT6)} ETH · you sign + pay gas from your seed key{' '}
            <button type="button" class="chip" onClick={() => setAmount(formatUnits(balance, 18, CUT6))}>
              send all
            </button>
          </p>
          <ReviewStep
            r={r}
            chain="Ethereum"
            ready={valid && !busy}
            label={valid ? `Send ${amount.trim()} ETH` : 'Enter a destination + amount'}
            busyText="Sending…"
            onReview={review}
            onConfirm={confirm}
          />
        </div>
      ) : null}
      {result ? (
        <div class="vault-note">
          {result.text}{' '}
          {result.hash ? (
            <a class="vault-tx-link" href={ETH_TX + result.hash} target="_blank" rel="noreferrer">
              tx
            </a>
          ) : null}
        </div>
      ) : null}
    </VaultCard>
  );
}

type Panel = '' | 'send' | 'buy' | 'delegate';
type DelegateMode = 'delegate' | 'redelegate' | 'undelegate' | 'claim';

const DELEGATE_NOTES: Record<DelegateMode, string> = {
  delegate:
    'One signature: your ETH moves to the pool and the bridge auto-stakes it into the chosen venue (Lido / Rocket Pool / Ether.fi) to earn yield while it accumulates. The 4th venue is our own validator once 32 ETH is pooled — then redelegate to it.',
  redelegate: 'Move your active bond to a different venue with no exit — this is how you switch to our own validator at 32 ETH. Pick the new venue below.',
  undelegate: 'Unwind part or all of your bond back to liquid in the vault (user vaults only).',
  claim: 'Claim accrued yield for your active bond — rewards return to the vault.',
};

interface Estimate extends VaultTxFacts {
  maxCost: bigint;
  expected: bigint;
  balance: bigint;
}

export interface EthGoldVaultPanelProps {
  core: string;
  bridge: string;
  silverTotal: bigint;
  onOpenSwap?: (pay: string[]) => void;
  polygonSlot?: ComponentChildren;
  zephSlot?: ComponentChildren;
}

export function EthGoldVaultPanel({ core, bridge, silverTotal, onOpenSwap, polygonSlot, zephSlot }: EthGoldVaultPanelProps) {
  const { owner = '', error: ownerError } = useEthOwner(core);
  const [refresh, setRefresh] = useState(0);
  const v = useGoldVault(core, bridge, owner, '', undefined, refresh);
  const vault = v.found?.vault ?? v.core.data?.predicted_address ?? '';
  const deployed = v.found?.deployed;
  const spendable = v.found?.deployed ? v.found.balance : undefined;
  const [delegated, setDelegated] = useState<bigint | undefined>();
  const [usdc, setUsdc] = useState<string | undefined>();
  const [panel, setPanel] = useState<Panel>('');
  const { busy, result, setResult, act } = useVaultAction();
  const usdcSettles = usePendingSettles((e) => e.rail === 'eth-usdc' && e.owner === owner);
  const [note, setNote] = useState('');
  const [dest, setDest] = useState('');
  const [amount, setAmount] = useState('');
  const [quote, setQuote] = useState<{ usdc?: string; error?: string }>({});
  const [mode, setMode] = useState<DelegateMode>('delegate');
  const [operator, setOperator] = useState('');
  const [estimate, setEstimate] = useState<Estimate | string | undefined>();
  const [copied, copy] = useCopied(1500);
  const activation = activationOf(v.core.data, 'ethereum-mainnet', owner, core);
  const account = `${core} ${owner}`;
  const r = useVaultReview({
    account,
    chain: 'ethereum-mainnet',
    target: `${panel} ${vault} ${panel === 'send' ? dest.trim() : panel === 'delegate' ? operator.trim() : ''}`,
    inputs: [amount.trim(), panel === 'delegate' ? mode : ''],
  });
  const ra = useVaultReview({ account, chain: 'ethereum-mainnet', target: typeof activation === 'object' ? activation.to : '', inputs: [v.core.data?.calldata ?? ''] });

  useEffect(() => {
    if (!owner) return;
    let on = true;
    fetchEthDelegations(owner).then(
      (d) => on && setDelegated(d.bonds.reduce((s, b) => s + BigInt(b.current_value_wei || '0'), 0n)),
      () => on && setDelegated(undefined),
    );
    fetchEthUsdcBalance(owner).then(
      (b) => on && setUsdc(b.balance),
      () => on && setUsdc(undefined),
    );
    return () => void (on = false);
  }, [owner, refresh]);

  // The activation's cost, prepared while the vault is known not to be deployed.
  useEffect(() => {
    setEstimate(undefined);
    if (deployed !== false || !owner || typeof activation !== 'object') return;
    let on = true;
    const plan = activationPlan(owner, activation, v.core.data!);
    priceVaultTx(plan).then(
      (f) => {
        if (!on) return;
        const base = (f.maxFee - f.priority) / 2n;
        setEstimate({ ...f, maxCost: f.gasLimit * f.maxFee, expected: f.gas * (base + f.priority), balance: BigInt(f.account.balance_wei || '0') });
      },
      (e: unknown) => on && setEstimate(errorText(e)),
    );
    return () => void (on = false);
  }, [deployed, owner, typeof activation === 'object' ? activation.decoded : activation, refresh]);

  // A buy quote 350 ms after the amount settles.
  useEffect(() => {
    setQuote({});
    if (panel !== 'buy') return;
    const wei = parsesAbove0(amount);
    if (!wei) return;
    let on = true;
    const t = setTimeout(() => {
      quoteEthUsdc(wei.toString()).then(
        (q) => on && setQuote({ usdc: q.usdc_amount }),
        (e: unknown) => on && setQuote({ error: errorText(e) }),
      );
    }, 350);
    return () => {
      on = false;
      clearTimeout(t);
    };
  }, [amount, panel]);

  if (ownerError) {
    return (
      <section class="vault-gold">
        <VaultCard title="ETH · gold vault" sub="ethereum-mainnet" badge="…" grade="silver">
          <p class="vault-note">Unlock your wallet to derive your ETH owner and activate the vault.</p>
        </VaultCard>
        {polygonSlot}
        {zephSlot}
      </section>
    );
  }

  const open = (p: Panel) => {
    r.reset();
    setPanel(panel === p ? '' : p);
    setNote('');
    setAmount('');
  };

  const done = (r: VaultResult) => {
    setResult(r);
    setPanel('');
    setAmount('');
    setDest('');
    setRefresh((n) => n + 1);
  };
  const withdrawPlan = (to: string, wei: bigint, refuse: VaultTxPlan['refuse'], fallbackGas?: number): VaultTxPlan => ({
    owner, to: vault, data: userWithdrawCall(to, wei), symbol: 'ETH', refuse, fallbackGas,
  });

  const reviewSend = (wei: bigint) => {
    const a = amount.trim();
    const to = dest.trim();
    r.review(
      () => withdrawPlan(to, wei, (e) => `The vault refused to send ${a} ETH, so nothing was sent and no gas was spent — check it holds that much and that this device owns it. (${e})`, 80000),
      `userWithdraw: ${a} ETH from your vault ${addrShort(vault)} to ${to}`,
    );
  };
  const confirmSend = () =>
    r.confirm(act, async (tx) => {
      const a = amount.trim();
      const to = dest.trim();
      const hash = await sendFrozen(tx);
      done({ ok: true, hash, text: `Sent ${a} ETH from your vault to ${addrShort(to)}` });
    });

  const reviewBuy = (wei: bigint) => {
    const a = amount.trim();
    r.review(
      () =>
        withdrawPlan(BRIDGE_POOL_EVM_ADDRESS, wei, (e, revert) =>
          revert
            ? `The vault refused to pay ${a} ETH, so nothing was sent and no gas was spent — check it holds that much. (${e})`
            : `Could not reach the node to price the payment, so nothing was sent and no gas was spent. This says nothing about your vault balance — try again in a moment. (${e})`,
        ),
      `userWithdraw: ${a} ETH from your vault ${addrShort(vault)} to the Bridge pool, which delivers USDC to ${owner}`,
    );
  };
  // The payment's record is stored before it is signed; once it went out only its delivery is left to do.
  const confirmBuy = () =>
    r.confirm(act, async (tx) => {
      const a = amount.trim();
      let entry;
      try {
        entry = await sendRecorded(tx.req, { rail: 'eth-usdc', target: 'USDC', amount: a, cosmos: '', owner, at: Date.now() });
      } finally {
        usdcSettles.refresh();
      }
      const hash = entry.payTx;
      setResult({ ok: true, hash, text: `Paid ${a} ETH (${hash}) — delivering USDC…` });
      try {
        const d = await deliverEthUsdc(owner, hash);
        removePendingSettle(hash);
        usdcSettles.refresh();
        done({ ok: true, hash: d.deliver_tx || hash, text: `Bought ${d.usdc_amount} USDC for ${a} ETH` });
      } catch (e) {
        setResult({
          ok: false, hash,
          text: `Your ${a} ETH left the vault and is held in the Bridge pool — it is NOT lost — but the USDC delivery did not complete (${errorText(e)}). Use "Retry delivery" above; it never pays again. Keep this id: ${hash}`,
        });
      }
    });

  const why: Record<string, string> = {
    redelegate: `is there an active position, is ${addrShort(operator.trim())} approved + different from the current operator?`,
    undelegate: 'is there an active position, and is the amount within it?',
    claim: 'is there an active position to claim?',
  };
  const reviewDelegate = () => {
    const a = amount.trim();
    const op = operator.trim();
    const key = ethVenueKey(op);
    if (mode === 'delegate') {
      r.review(() => {
        if (!key) throw new Error('Pick a supported venue (Lido, Rocket Pool, or Ether.fi) for one-step staking.');
        return withdrawPlan(BRIDGE_POOL_EVM_ADDRESS, parseEthAmount(a), (e, revert) =>
          revert
            ? `The vault refused to move ${a} ETH, so nothing was sent and no gas was spent — check the vault holds that much and that this device owns it. (${e})`
            : `Could not reach the node to price the move, so nothing was sent and no gas was spent. This says nothing about your vault or your ETH — try again in a moment. (${e})`,
        );
      }, `userWithdraw: ${a} ETH from your vault ${addrShort(vault)} to the Bridge pool, which stakes it into ${key || op}`);
      return;
    }
    const data = mode === 'redelegate' ? redelegateCall(vault, op) : mode === 'undelegate' ? undelegateCall(vault, parseEthAmount(a)) : claimCall(vault);
    const what = mode === 'redelegate' ? `redelegate your vault ${addrShort(vault)} to ${op}` : mode === 'undelegate' ? `undelegate ${a} ETH back to your vault ${addrShort(vault)}` : `claim the yield of your vault ${addrShort(vault)}`;
    r.review(
      () => ({
        owner, to: DELEGATION_REGISTRY_ADDRESS, data, symbol: 'ETH',
        refuse: (e, revert) =>
          revert
            ? `${mode} would revert — ${why[mode]} (${e})`
            : `Could not reach the node to price this ${mode}, so nothing was sent and no gas was spent. This says nothing about your position — try again in a moment. (${e})`,
      }),
      what,
    );
  };
  const confirmDelegate = () =>
    r.confirm(act, async (tx) => {
      const a = amount.trim();
      const op = operator.trim();
      const hash = await sendFrozen(tx);
      if (mode === 'delegate') {
        const key = ethVenueKey(op);
        setResult({ ok: true, hash, text: `Moved ${a} ETH to the pool (${hash}) — staking into ${key}…` });
        try {
          const d = await ethDelegateOneStep(v.found?.identity || core, owner, key, a, hash);
          done({ ok: true, hash: d.stake_tx || hash, text: `Delegated ${a} ETH → ${key}${d.lst_token ? ` (${addrShort(d.lst_token)})` : ''} — now earning yield.` });
        } catch (e) {
          setResult({
            ok: false, hash,
            text: `Your ${a} ETH left the vault and is held in the Bridge pool — it is NOT lost — but the stake did not complete (${errorText(e)}). Quote this id to support: ${hash}`,
          });
        }
        return;
      }
      const text = mode === 'redelegate' ? `Redelegated to ${addrShort(op)}` : mode === 'undelegate' ? `Undelegated ${a} ETH back to your vault` : 'Claimed delegation yield';
      setResult({ ok: true, hash, text });
      setPanel('');
      setAmount('');
    });

  const reviewProvision = () => {
    if (typeof activation !== 'object') return;
    ra.review(() => activationPlan(owner, activation, v.core.data!), activation.decoded);
  };
  const confirmProvision = () =>
    ra.confirm(act, async (tx) => {
      const hash = await sendFrozen(tx);
      setResult({ ok: true, hash, text: 'Provisioning broadcast — your ETH vault is deploying' });
      setRefresh((n) => n + 1);
    });
  const badge = deployed === true ? 'ready' : deployed === false ? 'provision' : '…';
  const wei = parsesAbove0(amount);
  const sendValid = isEthAddress(dest) && wei !== undefined && (spendable === undefined || wei <= spendable);
  const usdcNum = Number(usdc);
  const delegateValid =
    mode === 'claim' ||
    (mode === 'redelegate' && isEthAddress(operator)) ||
    (mode === 'undelegate' && wei !== undefined) ||
    (mode === 'delegate' && isEthAddress(operator) && wei !== undefined && (spendable === undefined || wei <= spendable));
  const delegateLabel = delegateValid
    ? mode === 'delegate'
      ? `Delegate ${amount.trim()} ETH to ${addrShort(operator.trim())}`
      : mode === 'redelegate'
        ? `Redelegate to ${addrShort(operator.trim())}`
        : mode === 'undelegate'
          ? `Undelegate ${amount.trim()} ETH`
          : 'Claim yield'
    : mode === 'redelegate'
      ? 'Pick the new operator'
      : mode === 'undelegate'
        ? 'Enter an amount to unwind'
        : isEthAddress(operator)
          ? 'Enter an amount to stake'
          : 'Pick or enter an operator';

  return (
    <section class="vault-gold">
      {deployed !== true ? (
        <VaultCard title="ETH · gold vault" sub="ethereum-mainnet" badge={badge} grade={deployed === false ? 'pending_host_finality' : 'silver'}>
          {!owner ? (
            <p class="vault-note muted">deriving your ETH owner from the seed…</p>
          ) : (
            <>
              <div class="vault-rows">
                <VRow label="Your ETH owner">{shortAddress(owner)} · from seed</VRow>
                <VRow label="Predicted vault">{vault ? shortAddress(vault) : '…'}</VRow>
                <VRow label="Controlled by">{shortAddress(core)} · Cosmos</VRow>
                {deployed === false ? <ActivationCallRows check={activation} /> : null}
              </div>
              {v.core.loading ? <p class="vault-note muted">predicting your vault…</p> : null}
              {v.core.error ? <p class="vault-note send-err">conversion unavailable: {v.core.error}</p> : null}
              {deployed === undefined && !v.core.loading && !v.core.error ? <p class="vault-note muted">checking whether your vault is already deployed…</p> : null}
              {deployed === false ? (
                <>
                  <p class="vault-note">
                    No vault deployed for your identity yet. Provision it by signing from your ETH owner {owner} and paying the one-time creation gas yourself — you keep your full
                    silver claim. No ETH on hand? Use “Convert silver → gold” on your silver claim above and the Bridge pool fronts the gas (debited from your claim). Either way the
                    protocol can never seize the vault, and only you can ever withdraw from it.
                  </p>
                  {typeof estimate === 'string' ? <p class="vault-note send-err">cost estimate unavailable: {estimate}</p> : null}
                  <div class="fee-box">
                    <VRow label="Est. gas cost">{typeof estimate === 'object' ? `~${formatUnits(estimate.expected, 18, CUT6)} ETH` : '…'}</VRow>
                    <VRow label="Must hold (max)">{typeof estimate === 'object' ? `${formatUnits(estimate.maxCost, 18, CUT6)} ETH` : '…'}</VRow>
                    <VRow label="Your ETH">{typeof estimate === 'object' ? `${formatUnits(estimate.balance, 18, CUT6)} ETH` : '…'}</VRow>
                  </div>
                  {typeof estimate === 'object' && estimate.balance < estimate.maxCost ? (
                    <p class="vault-note send-hint-warn">
                      Insufficient ETH on {owner} — fund it with ~{formatUnits(estimate.maxCost - estimate.balance, 18, CUT6)} more ETH, or use “Convert silver → gold” on your silver claim
                      above (the Bridge pool fronts the gas — no ETH needed).
                    </p>
                  ) : null}
                  <ReviewStep
                    r={ra}
                    chain="Ethereum"
                    ready={!busy && typeof estimate === 'object' && estimate.balance >= estimate.maxCost && typeof activation === 'object'}
                    label={
                      typeof estimate !== 'object'
                        ? 'Estimating cost…'
                        : estimate.balance < estimate.maxCost
                          ? 'Insufficient ETH to provision'
                          : `Provision your ETH vault (~${formatUnits(estimate.expected, 18, CUT6)} ETH)`
                    }
                    busyText="Provisioning…"
                    onReview={reviewProvision}
                    onConfirm={confirmProvision}
                  />
                  <Chips chips={['gas: you pay from held ETH', 'withdraw anywhere', 'protocol cannot seize', 'self-custodied from seed']} />
                </>
              ) : null}
            </>
          )}
        </VaultCard>
      ) : (
        <>
          <p class="vault-note">
            Your silver claim (above) converts to real rava ZED in your gold vault (below). Residual silver of {formatUnits(silverTotal, 18, CUT6)} ETH keeps pooling and flips in the next
            batch.
          </p>
          <div class="vault-section-head">
            Your gold vaults <span class="vault-addr">{shortAddress(vault)}</span>
          </div>
          {(v.packet?.additional_assigned_vaults ?? []).map((x) => (
            <ExtraEthVaultCard key={x} owner={owner} vault={x} core={core} />
          ))}
          <VaultCard title="ETH · host vault" sub="ethereum-mainnet" badge="gold" grade="gold_backed">
            <div class="vault-rows">
              <VRow label="Host vault">{shortAddress(vault)}</VRow>
              <VRow label="Controlled by">{shortAddress(v.found?.identity || core)} · Cosmos</VRow>
            </div>
            <LiveLine href={ETH_ADDR + vault} text="view on Etherscan ↗" />
            <div class="vault-balances">
              <Balance label="Spendable" amount={`${spendable === undefined ? '…' : formatUnits(spendable, 18, CUT6)} ETH`} note="real, withdrawable" />
              <Balance label="Delegated" amount={`${delegated === undefined ? '…' : formatUnits(delegated, 18, CUT6)} ETH`} note={delegated !== undefined && delegated > 0n ? 'staked · earning' : 'none staked'} />
            </div>
            <TokenList tokens={usdcNum > 0 ? [{ denom: 'uusdc', symbol: 'USDC', amount: String(usdc) }] : []} />
            <div class="vault-actions">
              <button type="button" class="vault-action" disabled={busy} onClick={() => open('send')}>
                Send
              </button>
              <button type="button" class="vault-action" onClick={() => (copy(vault), setNote('Vault address copied — send ETH here to add to your gold.'))}>
                {copied ? 'Copied ✓' : 'Receive'}
              </button>
              <button type="button" class="vault-action" disabled={busy} onClick={() => open('buy')}>
                Buy USDC
              </button>
              <button type="button" class="vault-action" disabled={!onOpenSwap} onClick={() => onOpenSwap?.(usdcNum > 0 ? ['ueth', 'uusdc'] : ['ueth'])}>
                Swap
              </button>
              <button type="button" class="vault-action" disabled={busy} onClick={() => open('delegate')}>
                Delegate
              </button>
            </div>
            {note ? <p class="vault-note muted">{note}</p> : null}
            {panel === 'send' ? (
              <div class="vault-panel">
                <Field label="Send ETH to" placeholder="0x… destination" value={dest} onInput={setDest} />
                <Field label="Amount (ETH)" placeholder="0.0" value={amount} onInput={setAmount} />
                <p class="send-hint muted">in vault: {spendable === undefined ? '…' : formatUnits(spendable, 18, CUT6)} ETH · you sign + pay gas from your seed key</p>
                <ReviewStep
                  r={r}
                  chain="Ethereum"
                  ready={sendValid && !busy}
                  label={sendValid ? `Send ${amount.trim()} ETH` : 'Enter a destination + amount'}
                  busyText="Sending…"
                  onReview={() => wei && reviewSend(wei)}
                  onConfirm={confirmSend}
                />
              </div>
            ) : null}
            {panel === 'buy' ? (
              <div class="vault-panel">
                <PendingSettles state={usdcSettles} />
                <p class="vault-note">
                  One signature: your vault ETH moves to the pool and the bridge sends real USDC back to your address at the live price. Spendable USDC, not a vault.
                </p>
                <Field label="Spend (ETH)" placeholder="0.0" value={amount} onInput={setAmount} />
                <p class="send-hint muted">
                  in vault: {spendable === undefined ? '…' : formatUnits(spendable, 18, CUT6)} ETH
                  {quote.usdc ? ` · you receive ≈ ${quote.usdc} USDC` : quote.error ? ` · ${quote.error}` : ''}
                </p>
                {usdcSettles.list.length ? null : (
                  <ReviewStep
                    r={r}
                    chain="Ethereum"
                    ready={!!wei && !busy && !usdcSettles.checking}
                    label={!wei ? 'Enter an ETH amount' : quote.usdc ? `Buy ≈ ${quote.usdc} USDC` : `Buy USDC with ${amount.trim()} ETH`}
                    busyText="Buying…"
                    onReview={() => wei && reviewBuy(wei)}
                    onConfirm={confirmBuy}
                  />
                )}
              </div>
            ) : null}
            {panel === 'delegate' ? (
              <div class="vault-panel">
                <div class="chain-choose">
                  {(['delegate', 'redelegate', 'undelegate', 'claim'] as const).map((m) => (
                    <button key={m} type="button" class={m === mode ? 'chip chip-on' : 'chip'} aria-pressed={m === mode} onClick={() => setMode(m)}>
                      {m}
                    </button>
                  ))}
                </div>
                <p class="vault-note muted">{DELEGATE_NOTES[mode]}</p>
                {mode === 'delegate' || mode === 'redelegate' ? (
                  <>
                    <div class="modal-label">{mode === 'redelegate' ? 'New venue' : 'Venue'}</div>
                    <div class="chain-choose">
                      {ETH_STAKING_VENUES.map((x) => (
                        <span key={x.address}>
                          <button type="button" class={x.address.toLowerCase() === operator.trim().toLowerCase() ? 'chip chip-on' : 'chip'} aria-pressed={x.address.toLowerCase() === operator.trim().toLowerCase()} onClick={() => setOperator(x.address)}>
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
                    <input class="send-input" aria-label="Operator" placeholder="0x… operator address" value={operator} onInput={(e) => setOperator(e.currentTarget.value)} />
                  </>
                ) : null}
                {mode === 'delegate' || mode === 'undelegate' ? (
                  <>
                    <Field label={mode === 'delegate' ? 'Amount to stake (ETH)' : 'Amount to unwind (ETH)'} placeholder="0.0" value={amount} onInput={setAmount} />
                    {mode === 'delegate' ? (
                      <p class="send-hint muted">
                        bondable: {spendable === undefined ? '…' : formatUnits(spendable, 18, CUT6)} ETH · the rest stays liquid{' '}
                        <button type="button" class="chip" disabled={spendable === undefined} onClick={() => spendable !== undefined && setAmount(formatUnits(spendable, 18, CUT6))}>
                          max
                        </button>
                      </p>
                    ) : null}
                  </>
                ) : null}
                <ReviewStep
                  r={r}
                  chain="Ethereum"
                  ready={delegateValid && !busy}
                  label={delegateLabel}
                  busyText={`${mode}…`}
                  onReview={reviewDelegate}
                  onConfirm={confirmDelegate}
                />
              </div>
            ) : null}
            <Chips chips={SEIZE_CHIPS} />
          </VaultCard>
        </>
      )}
      <ResultNote result={result} explorerTx={ETH_TX} linkText="Etherscan ↗" />
      {polygonSlot}
      {zephSlot}
    </section>
  );
}

function activationPlan(owner: string, check: ActivationCall, packet: ProvisioningPacket): VaultTxPlan {
  return {
    owner,
    to: check.to,
    data: packet.calldata,
    symbol: 'ETH',
    fallbackGas: 1000000,
    noReserveCheck: true,
    priority: (s) => BigInt(s && s !== '0' ? s : MIN_PRIORITY_WEI_ETH_PROVISIONING_QUOTE),
    refuse: (e) => activationRevertText('ETH', e),
  };
}

