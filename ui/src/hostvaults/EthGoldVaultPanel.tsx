// The user's own gold vault on Ethereum: activation from the device's owner
// key, balances, send, buy USDC, swap and the delegation calls; every action
// is one EIP-1559 transaction signed on the device.
import { CUT6, formatUnits, shortenMiddle, UNREADABLE } from '../chains/format';
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { denomMetadata } from '../chains/denoms';
import { errorText } from '../chains/errors';
import { ETHEREUM_HOST, isEthAddress, type ProvisioningPacket } from '../services/vaults';
import {
  checkActivation,
  EXTRA_VAULT_DUST_WEI,
  MIN_PRIORITY_WEI_ETH_PROVISIONING_QUOTE,
  positiveWei,
  userWithdrawCall,
  type ActivationCall,
} from '../services/vaultCalls';
import type { VaultTxPlan } from '../services/vaultTx';
import type { ResultLine } from '../dialogs/signing';
import { CopyButton, TokenIcon } from '../pageshell/parts';
import { BuyPanel, DelegatePanel, Field, SendPanel, type ActionProps, type DelegateMode } from './EthVaultActions';
import { Balance, Chips, LiveLine, ResultNote, VaultCard, VRow, weiOf } from './parts';
import { useCopied } from './useCopied';
import { useActivationEstimate, type ActivationEstimate } from './useActivationEstimate';
import { useBuyQuote } from './useBuyQuote';
import { useEthHoldings } from './useEthHoldings';
import { useEthOwner } from './useEthOwner';
import { useHostAccount } from './useHostAccount';
import { ReviewStep, sendFrozen } from './review';
import { useVaultReview, type VaultReview } from './useVaultReview';
import { useGoldVault } from './useVault';

const SEIZE_CHIPS = ['withdraw anywhere', 'protocol cannot seize', 'self-custodied from seed'];
const ETH_TX = ETHEREUM_HOST.explorerTx;
const ETH_ADDR = ETHEREUM_HOST.explorerAddr;

export const activationRevertText = (host: string, error: string) =>
  `The vault-creation call would revert — your ${host} vault is almost certainly already deployed. Nothing was sent and no gas was spent. (${error})`;

/** The checked activation of a packet, or its refusal. */
export function activationOf(
  packet: ProvisioningPacket | undefined,
  host: string,
  owner: string,
  cosmos: string,
): ActivationCall | string | undefined {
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
      {/* What the signature does, whole: the user compares these before signing. */}
      <VRow label="Sends to (vault intake)">
        <code class="vault-whole">{check.to}</code> <CopyButton text={check.to} label="copy the vault intake address" />
      </VRow>
      <VRow label="Call">
        <code class="vault-whole">{check.decoded}</code> <CopyButton text={check.decoded} label="copy the call" />
      </VRow>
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
            <TokenIcon label={label} logo={meta?.logo} />
            <span class="vault-token-amt">{t.amount}</span>
            <span class="vault-token-sym">{label}</span>
          </div>
        );
      })}
    </div>
  );
}

export function ExtraEthVaultCard({ owner, vault, core }: { owner: string; vault: string; core: string }) {
  const [refresh, setRefresh] = useState(0);
  const info = useHostAccount(vault, undefined, refresh);
  const balance = weiOf(info);
  const [open, setOpen] = useState(false);
  const [dest, setDest] = useState('');
  const [amount, setAmount] = useState('');
  const r = useVaultReview({
    account: `${core} ${owner}`,
    chain: 'ethereum-mainnet',
    target: `${vault} ${dest.trim()}`,
    inputs: [amount.trim(), open],
  });
  const { sending: busy, result, setResult } = r;
  if (balance !== undefined && balance < EXTRA_VAULT_DUST_WEI) return null;
  const wei = positiveWei(amount);
  const valid = isEthAddress(dest) && wei !== undefined && (balance === undefined || wei <= balance);
  const review = () => {
    const a = amount.trim();
    const to = dest.trim();
    if (!wei) return;
    r.review(
      () => ({
        owner,
        to: vault,
        data: userWithdrawCall(to, wei),
        symbol: 'ETH',
        fallbackGas: 80000,
        refuse: (e) =>
          `The vault refused to send ${a} ETH, so nothing was sent and no gas was spent — check it holds that much and that this device owns it. (${e})`,
      }),
      `userWithdraw: ${a} ETH out of the extra vault ${shortenMiddle(vault, 10, 8)} to ${to}`,
    );
  };
  const confirm = () =>
    r.confirm(async (tx) => {
      const hash = await sendFrozen(tx);
      setResult({
        ok: true,
        txHash: hash,
        text: `Sent ${amount.trim()} ETH out of ${shortenMiddle(vault, 10, 8)} to ${shortenMiddle(dest.trim(), 10, 8)}`,
      });
      setOpen(false);
      setRefresh((n) => n + 1);
    });
  return (
    <VaultCard title="ETH · extra vault" sub="ethereum-mainnet" badge="consolidate" grade="pending_host_finality">
      <p class="vault-note">
        A second vault the intake assigned to your owner address. It is yours — the same key controls it — but it is not
        the canonical vault, so balances here do not accumulate with the rest. Sign it out to consolidate.
      </p>
      <div class="vault-rows">
        <VRow label="Host vault">{shortenMiddle(vault, 10, 8)}</VRow>
        {core ? <VRow label="Controlled by">{shortenMiddle(core, 10, 8)} · Cosmos</VRow> : null}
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
          {result.txHash ? (
            <a class="vault-tx-link" href={ETH_TX + result.txHash} target="_blank" rel="noreferrer">
              tx
            </a>
          ) : null}
        </div>
      ) : null}
    </VaultCard>
  );
}

type Panel = '' | 'send' | 'buy' | 'delegate';

export interface EthGoldVaultPanelProps {
  core: string;
  bridge: string;
  /** Null when a settled amount did not read. */
  silverTotal: bigint | null;
  onOpenSwap?: (pay: string[]) => void;
  polygonSlot?: ComponentChildren;
  zephSlot?: ComponentChildren;
}

interface ActivationCardProps {
  owner: string;
  core: string;
  vault: string;
  deployed: boolean | undefined;
  activation: ActivationCall | string | undefined;
  packet: { data?: ProvisioningPacket; loading?: boolean; error?: string };
  estimate: ActivationEstimate | string | undefined;
  ra: VaultReview;
  busy: boolean;
  result?: ResultLine;
  onReview: () => void;
  onConfirm: () => void;
}

/** The vault before it is deployed: the prediction, the pinned activation call and its cost. */
function EthActivationCard({
  owner,
  core,
  vault,
  deployed,
  activation,
  packet,
  estimate,
  ra,
  busy,
  result,
  onReview,
  onConfirm,
}: ActivationCardProps) {
  const badge = deployed === true ? 'ready' : deployed === false ? 'provision' : '…';
  const priced = typeof estimate === 'object' ? estimate : undefined;
  return (
    <VaultCard
      title="ETH · gold vault"
      sub="ethereum-mainnet"
      badge={badge}
      grade={deployed === false ? 'pending_host_finality' : 'silver'}
    >
      {!owner ? (
        <p class="vault-note muted">deriving your ETH owner from the seed…</p>
      ) : (
        <>
          <div class="vault-rows">
            <VRow label="Your ETH owner">{shortenMiddle(owner, 10, 8)} · from seed</VRow>
            <VRow label="Predicted vault">{vault ? shortenMiddle(vault, 10, 8) : '…'}</VRow>
            <VRow label="Controlled by">{shortenMiddle(core, 10, 8)} · Cosmos</VRow>
            {deployed === false ? <ActivationCallRows check={activation} /> : null}
          </div>
          {packet.loading ? <p class="vault-note muted">predicting your vault…</p> : null}
          {packet.error ? (
            <p class="vault-note send-err" role="status">
              conversion unavailable: {packet.error}
            </p>
          ) : null}
          {deployed === undefined && !packet.loading && !packet.error ? (
            <p class="vault-note muted">checking whether your vault is already deployed…</p>
          ) : null}
          {deployed === false ? (
            <>
              <p class="vault-note">
                No vault deployed for your identity yet. Provision it by signing from your ETH owner {owner} and paying
                the one-time creation gas yourself — you keep your full silver claim. No ETH on hand? Use “Convert
                silver → gold” on your silver claim above and the Bridge pool fronts the gas (debited from your claim).
                Either way the protocol can never seize the vault, and only you can ever withdraw from it.
              </p>
              {typeof estimate === 'string' ? (
                <p class="vault-note send-err" role="status">
                  cost estimate unavailable: {estimate}
                </p>
              ) : null}
              <div class="fee-box">
                <VRow label="Est. gas cost">{priced ? `~${formatUnits(priced.expected, 18, CUT6)} ETH` : '…'}</VRow>
                <VRow label="Must hold (max)">{priced ? `${formatUnits(priced.maxCost, 18, CUT6)} ETH` : '…'}</VRow>
                <VRow label="Your ETH">{priced ? `${formatUnits(priced.balance, 18, CUT6)} ETH` : '…'}</VRow>
              </div>
              {priced && priced.balance < priced.maxCost ? (
                <p class="vault-note send-hint-warn" role="status">
                  Insufficient ETH on {owner} — fund it with ~{formatUnits(priced.maxCost - priced.balance, 18, CUT6)}{' '}
                  more ETH, or use “Convert silver → gold” on your silver claim above (the Bridge pool fronts the gas —
                  no ETH needed).
                </p>
              ) : null}
              <ReviewStep
                r={ra}
                chain="Ethereum"
                ready={
                  !busy && priced !== undefined && priced.balance >= priced.maxCost && typeof activation === 'object'
                }
                label={
                  !priced
                    ? 'Estimating cost…'
                    : priced.balance < priced.maxCost
                      ? 'Insufficient ETH to provision'
                      : `Provision your ETH vault (~${formatUnits(priced.expected, 18, CUT6)} ETH)`
                }
                busyText="Provisioning…"
                onReview={onReview}
                onConfirm={onConfirm}
              />
              <Chips
                chips={[
                  'gas: you pay from held ETH',
                  'withdraw anywhere',
                  'protocol cannot seize',
                  'self-custodied from seed',
                ]}
              />
            </>
          ) : null}
        </>
      )}
      <ResultNote result={result} explorerTx={ETH_TX} linkText="Etherscan ↗" />
    </VaultCard>
  );
}

interface HostVaultCardProps {
  action: ActionProps;
  delegated: bigint | null | undefined;
  /** USDC base units (6 decimals); null when the reply's amount does not read. */
  usdc: string | null | undefined;
  panel: Panel;
  open: (p: Panel) => void;
  onOpenSwap?: (pay: string[]) => void;
  dest: string;
  setDest: (v: string) => void;
  mode: DelegateMode;
  setMode: (m: DelegateMode) => void;
  operator: string;
  setOperator: (v: string) => void;
}

/** The deployed vault: its balances, the action buttons and the open action's panel. */
const DELEGATED_UNREADABLE = 'the host-vault service gave a value that does not read';

function EthHostVaultCard({ action, delegated, usdc, panel, open, onOpenSwap, ...inputs }: HostVaultCardProps) {
  const { vault, identity, spendable, busy } = action;
  const [note, setNote] = useState('');
  const [copied, copy] = useCopied(1500);
  const quote = useBuyQuote(action.amount, panel === 'buy');
  const usdcHeld = typeof usdc === 'string' && BigInt(usdc) > 0n;
  const openPanel = (p: Panel) => {
    setNote('');
    open(p);
  };
  return (
    <VaultCard title="ETH · host vault" sub="ethereum-mainnet" badge="gold" grade="gold_backed">
      <div class="vault-rows">
        <VRow label="Host vault">{shortenMiddle(vault, 10, 8)}</VRow>
        <VRow label="Controlled by">{shortenMiddle(identity, 10, 8)} · Cosmos</VRow>
      </div>
      <LiveLine href={ETH_ADDR + vault} text="view on Etherscan ↗" />
      <div class="vault-balances">
        <Balance
          label="Spendable"
          amount={`${spendable === undefined ? '…' : formatUnits(spendable, 18, CUT6)} ETH`}
          note="real, withdrawable"
        />
        <Balance
          label="Delegated"
          amount={
            delegated === null ? UNREADABLE : `${delegated === undefined ? '…' : formatUnits(delegated, 18, CUT6)} ETH`
          }
          note={
            delegated === null
              ? DELEGATED_UNREADABLE
              : delegated !== undefined && delegated > 0n
                ? 'staked · earning'
                : 'none staked'
          }
        />
      </div>
      <TokenList
        tokens={
          usdc === null || usdcHeld
            ? [{ denom: 'uusdc', symbol: 'USDC', amount: usdc === null ? UNREADABLE : formatUnits(usdc, 6) }]
            : []
        }
      />
      <div class="vault-actions">
        <button type="button" class="vault-action" disabled={busy} onClick={() => openPanel('send')}>
          Send
        </button>
        <button
          type="button"
          class="vault-action"
          onClick={() => (copy(vault), setNote('Vault address copied — send ETH here to add to your gold.'))}
        >
          {copied ? 'Copied ✓' : 'Receive'}
        </button>
        <button type="button" class="vault-action" disabled={busy} onClick={() => openPanel('buy')}>
          Buy USDC
        </button>
        <button
          type="button"
          class="vault-action"
          disabled={!onOpenSwap}
          onClick={() => onOpenSwap?.(usdcHeld ? ['ueth', 'uusdc'] : ['ueth'])}
        >
          Swap
        </button>
        <button type="button" class="vault-action" disabled={busy} onClick={() => openPanel('delegate')}>
          Delegate
        </button>
      </div>
      {note ? <p class="vault-note muted">{note}</p> : null}
      {panel === 'send' ? <SendPanel {...action} dest={inputs.dest} setDest={inputs.setDest} /> : null}
      {panel === 'buy' ? <BuyPanel {...action} quote={quote} /> : null}
      {panel === 'delegate' ? (
        <DelegatePanel
          {...action}
          mode={inputs.mode}
          setMode={inputs.setMode}
          operator={inputs.operator}
          setOperator={inputs.setOperator}
        />
      ) : null}
      <ResultNote result={action.r.result} explorerTx={ETH_TX} linkText="Etherscan ↗" />
      <Chips chips={SEIZE_CHIPS} />
    </VaultCard>
  );
}

export function EthGoldVaultPanel({
  core,
  bridge,
  silverTotal,
  onOpenSwap,
  polygonSlot,
  zephSlot,
}: EthGoldVaultPanelProps) {
  const { owner = '', error: ownerError } = useEthOwner(core);
  const [refresh, setRefresh] = useState(0);
  const v = useGoldVault(core, bridge, owner, '', undefined, refresh);
  const vault = v.found?.vault ?? v.core.data?.predicted_address ?? '';
  const deployed = v.found?.deployed;
  const spendable = v.found?.deployed ? v.found.balance : undefined;
  const { delegated, usdc } = useEthHoldings(owner, refresh);
  const [panel, setPanel] = useState<Panel>('');
  const [dest, setDest] = useState('');
  const [amount, setAmount] = useState('');
  const [mode, setMode] = useState<DelegateMode>('delegate');
  const [operator, setOperator] = useState('');
  const activation = activationOf(v.core.data, 'ethereum-mainnet', owner, core);
  const estimate = useActivationEstimate(
    deployed === false && owner && typeof activation === 'object' && v.core.data
      ? activationPlan(owner, activation, v.core.data)
      : undefined,
    refresh,
  );
  const account = `${core} ${owner}`;
  const r = useVaultReview({
    account,
    chain: 'ethereum-mainnet',
    target: `${panel} ${vault} ${panel === 'send' ? dest.trim() : panel === 'delegate' ? operator.trim() : ''}`,
    inputs: [amount.trim(), panel === 'delegate' ? mode : ''],
  });
  // The activation's line is the card's, kept by the actions' review.
  const ra = useVaultReview(
    {
      account,
      chain: 'ethereum-mainnet',
      target: typeof activation === 'object' ? activation.to : '',
      inputs: [v.core.data?.calldata ?? ''],
    },
    { line: r },
  );
  const { result, setResult } = r;
  const busy = r.sending || ra.sending;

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
    setAmount('');
  };
  const done = (res: ResultLine) => {
    setResult(res);
    setPanel('');
    setAmount('');
    setDest('');
    setRefresh((n) => n + 1);
  };
  const reviewProvision = () => {
    if (typeof activation !== 'object') return;
    ra.review(() => activationPlan(owner, activation, v.core.data!), activation.decoded);
  };
  const confirmProvision = () =>
    ra.confirm(async (tx) => {
      const hash = await sendFrozen(tx);
      setResult({ ok: true, txHash: hash, text: 'Provisioning broadcast — your ETH vault is deploying' });
      setRefresh((n) => n + 1);
    });
  const action: ActionProps = {
    owner,
    vault,
    identity: v.found?.identity || core,
    spendable,
    r,
    busy,
    done,
    amount,
    setAmount,
  };

  return (
    <section class="vault-gold">
      {deployed !== true ? (
        <EthActivationCard
          owner={owner}
          core={core}
          vault={vault}
          deployed={deployed}
          activation={activation}
          packet={v.core}
          estimate={estimate}
          ra={ra}
          busy={busy}
          result={result}
          onReview={reviewProvision}
          onConfirm={confirmProvision}
        />
      ) : (
        <>
          <p class="vault-note">
            Your silver claim (above) converts to real rava ZED in your gold vault (below). Residual silver of{' '}
            {silverTotal === null ? UNREADABLE : formatUnits(silverTotal, 18, CUT6)} ETH keeps pooling and flips in the
            next batch.
          </p>
          <div class="vault-section-head">
            Your gold vaults <span class="vault-addr">{shortenMiddle(vault, 10, 8)}</span>
          </div>
          {(v.packet?.additional_assigned_vaults ?? []).map((x) => (
            <ExtraEthVaultCard key={x} owner={owner} vault={x} core={core} />
          ))}
          <EthHostVaultCard
            action={action}
            delegated={delegated}
            usdc={usdc}
            panel={panel}
            open={open}
            onOpenSwap={onOpenSwap}
            dest={dest}
            setDest={setDest}
            mode={mode}
            setMode={setMode}
            operator={operator}
            setOperator={setOperator}
          />
        </>
      )}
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
