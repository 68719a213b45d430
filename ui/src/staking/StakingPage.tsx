// The Staking tab. "Native yield": bond a host asset held anywhere on the
// stack to its host chain through a per-wallet interchain account (a signed
// bond intent, then the deposit bound to it by memo), follow the bond until
// the stake shows, and the host vault card below. "Liquidity": the venue.
import { useMemo, useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { EXACT, formatUnits, UNREADABLE } from '../chains/format';
import type { ResultLine } from '../dialogs/signing';
import { ibcTimeoutNs } from '../native/gas';
import { readStored, writeStored } from '../native/storage';
import {
  BOND_ASSETS,
  bondAssetOrDefault,
  isBondAssetPaused,
  isBondable,
  isValidatorAddress,
  type BondAsset,
} from '../services/bondAssets';
import { bridgeDepositAddress, liquidBondMemo } from '../services/bridge';
import { ActionButton, Shown } from '../pageshell/parts';
import type { PageProps } from '../pageshell/types';
import { copyIntent, depositRequest, liquidRequest } from '../liquid/deposit';
import type { SignRequest } from '../native/types';
import { useSigning } from '../dialogs/useSigning';
import { FrozenRequest, FrozenRow } from '../liquid/FrozenRequest';
import { IcaVaultCard } from '../liquid/IcaVaultCard';
import { MEMO_LIMIT, buildBondIntent, type LiquidIntent } from '../liquid/intents';
import { LiquiditySide } from '../liquid/LiquidityVenue';
import {
  chainByKey,
  chainNames,
  shortRef,
  sourceFeeUnits,
  stakeValidator,
  sumOnChain,
  type BondSource,
  type Readiness,
} from '../liquid/sources';
import {
  isBondUnsettled,
  mayStillLand,
  readBondRecord,
  writeBondRecord,
  type HeldBondRecord,
} from '../liquid/bondRecord';
import { useBondFunds, type BondFunds } from './useBondFunds';
import { useBondRecord } from './useBondRecord';
import { useBondSubmit, type IntakeOutcome } from './useBondSubmit';
import { useDirectLane, type DirectLane } from './useDirectLane';
import { usePendingIntents } from './usePendingIntents';

const ASSET_KEY = 'liquid.stakeAsset';

/** The assets the page offers: the registry's, less those whose host the intake does not take. */
export const OFFERED_BOND_ASSETS = BOND_ASSETS.filter(isBondable);

function offeredAsset(key: string): BondAsset {
  const asset = bondAssetOrDefault(key);
  return isBondable(asset) ? asset : (OFFERED_BOND_ASSETS.find((a) => !isBondAssetPaused(a)) ?? OFFERED_BOND_ASSETS[0]);
}

function readinessText(r: Readiness, label: string, decimals: number, needWithFee: bigint | undefined): string {
  const fmt = (u: bigint) => formatUnits(u.toString(), decimals);
  const tail = (s: { units: bigint; chainIds: string[] }) =>
    s.units > 0n
      ? ` A further ${fmt(s.units)} ${label} sits on ${chainNames(s.chainIds)}, which has no bond route configured yet.`
      : '';
  switch (r.kind) {
    case 'no_route':
      return `Your ${fmt(r.stranded.units)} ${label} is held on ${chainNames(r.stranded.chainIds)}, which has no bond route configured yet — a bond can only be funded from a chain with a configured bond relayer. The balance is safe and readable; it just cannot fund a bond today.`;
    case 'split':
      return `Your routable ${label} is split across sources and a bond must be funded from ONE of them — the signed request commits a single source denom. Largest single source: ${fmt(r.largest)} of ${fmt(r.total)} routable ${label}.${tail(r.stranded)}`;
    case 'short':
      return `Routable ${label} is ${fmt(r.total)}, below the ${fmt(needWithFee ?? 0n)} this bond needs (amount plus setup reserve and source fee).${tail(r.stranded)}`;
    default:
      return '';
  }
}

function BondRecordCard({
  asset,
  record,
  onClear,
  onCheck,
}: {
  asset: BondAsset;
  record: HeldBondRecord;
  onClear: () => void;
  onCheck: () => void;
}) {
  const settled = Boolean(record.settledAt);
  const unsettled = isBondUnsettled(record);
  const when = (iso: string) => new Date(iso).toLocaleString();
  const waiting = mayStillLand(record);
  const failed = record.failedCode !== undefined;
  const status = settled
    ? `Bonded and delegated to your ${asset.hostName} stake · ${when(record.settledAt as string)}.`
    : unsettled
      ? 'This deposit was being signed when the wallet closed. Checking on the chain whether it went out — nothing else is offered until then.'
      : failed
        ? `The deposit's block refused it (code ${record.failedCode}), so nothing was bonded and its amount stayed in your wallet. Dismiss this record to bond again.`
        : `${record.sentUnknown ? 'Deposit went out while the wallet was closing; its transaction id was never returned. ' : record.pending ? 'Deposit pending block inclusion. ' : 'Deposit sent. '}${waiting ? 'A new bond is offered once it is in a block. ' : ''}Walking through the stack (bridge → liquid → core) to your ${asset.hostName} stake — usually a few minutes.`;
  return (
    <div class="card bond-record">
      <div class="card-head">
        <strong>Your bond</strong>
        <span class="muted">
          {settled ? `delegated to your ${asset.hostName} stake` : `walking to your ${asset.hostName} stake`}
        </span>
        <span class={`status ${settled ? 'status-live' : 'status-pending'}`}>
          {settled ? 'staked' : unsettled ? 'checking' : failed ? 'failed' : 'in flight'}
        </span>
      </div>
      <div class="field-label">Bonded</div>
      <div class="amount">
        {formatUnits(record.amount, asset.decimals)} {asset.label}
      </div>
      <p class="muted">
        {'Staking to '}
        {shortRef(record.validator)}
        {' · '}
        {when(record.createdAt)}
      </p>
      <div class="field-label">Status</div>
      <p class="muted">{status}</p>
      {record.txHash && <p class="muted">Deposit {shortRef(record.txHash)}</p>}
      <p class="muted vault-note">
        Your live ICA balance and delegated amount show in the {asset.hostName} vault below.
      </p>
      <div class="btn-row">
        {unsettled || waiting ? (
          <button type="button" class="btn" onClick={onCheck}>
            Check status
          </button>
        ) : (
          <button type="button" class="btn" onClick={onClear}>
            {settled ? 'Clear' : 'Dismiss'}
          </button>
        )}
      </div>
    </div>
  );
}

/** The bond as its review froze it: the deposit as it will be signed, the validator and the request. */
function FrozenBond({
  intent,
  req,
  label,
  decimals,
}: {
  intent: LiquidIntent;
  req: SignRequest;
  label: string;
  decimals: number;
}) {
  const p = intent.message.packet as Record<string, string | number>;
  const send = req.intent as { amount: string };
  return (
    <FrozenRequest req={req} cls="bond-review">
      <FrozenRow label="Deposit">
        {formatUnits(send.amount, decimals)} {label}
      </FrozenRow>
      <FrozenRow label="Stakes with">{String(p.ValidatorAddress ?? '')}</FrozenRow>
      <FrozenRow label="Request">{shortRef(intent.messageRoot)}</FrozenRow>
    </FrozenRequest>
  );
}

function BondAssetChips({ asset, choose }: { asset: BondAsset; choose: (a: BondAsset) => void }) {
  const paused = BOND_ASSETS.filter((a) => isBondable(a) && isBondAssetPaused(a));
  return (
    <>
      <div class="chips bond-assets">
        {OFFERED_BOND_ASSETS.map((a) => {
          const off = isBondAssetPaused(a);
          return (
            <button
              type="button"
              key={a.key}
              class={`chip ${a.key === asset.key ? 'chip-on' : ''}`}
              aria-pressed={a.key === asset.key}
              style={a.key === asset.key ? { borderColor: a.accent, color: a.accent } : undefined}
              disabled={off}
              title={off ? `${a.label} bonding is paused ${a.disabledReason}` : undefined}
              onClick={() => choose(a)}
            >
              {off ? `${a.label} · paused` : a.label}
            </button>
          );
        })}
      </div>
      {paused.map((a) => (
        <p key={a.key} class="muted send-hint">
          {a.label} bonding is paused {a.disabledReason}.
        </p>
      ))}
    </>
  );
}

/** What the intake and the deposit answered, the intents still waiting, and the request to copy. */
function BondOutcome({
  outcome,
  deposit,
  pending,
}: {
  outcome: IntakeOutcome;
  deposit: ResultLine | undefined;
  pending: number;
}) {
  const [copyLabel, setCopyLabel] = useState('');
  const { intent, receipt, intakeError } = outcome;
  const copy = async () => {
    if (!intent) return;
    setCopyLabel(await copyIntent(intent, 'request copied'));
    setTimeout(() => setCopyLabel(''), 1400);
  };
  return (
    <>
      {intakeError ? (
        <p class="err intake-refused" role="alert">
          A bond intent was NOT admitted by the intake: {intakeError}. No deposit was sent, so nothing left this wallet;
          the bond can be tried again once the intake admits it.
        </p>
      ) : (
        pending > 0 && (
          <p class="muted vault-note">
            {pending} bond intent{pending === 1 ? '' : 's'} still waiting to be admitted — the wallet re-sends{' '}
            {pending === 1 ? 'it' : 'them'} every 15s while this tab is open.
          </p>
        )
      )}
      {intent && (
        <p class="muted receipt-line">
          {receipt
            ? `Bond request accepted. Receipt ${shortRef(String(receipt.receipt_root || receipt.message_root || ''))}`
            : `Bond request ready. Receipt ${shortRef(intent.messageRoot)}`}{' '}
          <button type="button" class="btn" onClick={() => void copy()}>
            {copyLabel || 'Copy request'}
          </button>
        </p>
      )}
      {deposit && (
        <p class={deposit.ok ? 'send-ok' : 'err'} role={deposit.ok ? 'status' : 'alert'}>
          {deposit.text}
        </p>
      )}
    </>
  );
}

interface BondSideProps extends PageProps {
  liquidAddress: string;
  asset: BondAsset;
  setAssetKey: (key: string) => void;
}

/** How much of the asset the wallet holds, and where. */
function BondAvailable({ asset, funds: f }: { asset: BondAsset; funds: BondFunds }) {
  const label = asset.label;
  const fmt = (u: bigint) => formatUnits(u.toString(), asset.decimals);
  if (f.unread)
    return (
      <>
        <div class="field-label">Available {label}</div>
        <div class="amount bond-available">{UNREADABLE}</div>
        <p class="err" role="alert">
          Your {label} balances could not be read — check your connection, then press Refresh.
        </p>
      </>
    );
  return (
    <>
      <div class="field-label">Available {label}</div>
      <div class="amount bond-available">
        {fmt(f.total)} {label}
      </div>
      <p class="muted">
        {f.routable.length && f.routableTotal < f.total
          ? `${fmt(f.routableTotal)} of this is on a chain that can fund a bond.`
          : f.chainsSpanned > 1
            ? `Merged from all readable ${label} balances in this wallet.`
            : f.sources.length
              ? 'Found in this wallet.'
              : f.loading
                ? 'Checking wallet balances...'
                : `No ${label} reported by the readable stack accounts yet.`}
      </p>
    </>
  );
}

/** Why a bond cannot go ahead yet, when it cannot. */
function BondNotes({
  asset,
  funds: f,
  amountText,
  configured,
  native,
  canSign,
}: {
  asset: BondAsset;
  funds: BondFunds;
  amountText: string;
  configured: boolean;
  native: boolean;
  canSign: boolean;
}) {
  const label = asset.label;
  const feeOfLargest = f.largest ? sourceFeeUnits(f.largest.chain, f.largest.denom) : 0n;
  const showReadiness =
    (amountText.trim() !== '' || f.readiness.kind === 'no_route') &&
    f.readiness.kind !== 'ready' &&
    f.readiness.kind !== 'no_balance';
  return (
    <>
      <div role="status">
        {showReadiness && (
          <p class="err">
            {readinessText(
              f.readiness,
              label,
              asset.decimals,
              f.need !== undefined ? f.need + feeOfLargest : undefined,
            )}
          </p>
        )}
      </div>
      {f.laneWaiting && (
        <p class="muted vault-note">
          Your Liquid {label} is one hop from {asset.hostName}, so it can fund a bond directly — but the lane is not
          ready yet. It opens once your {asset.hostName} vault account exists (bond once from another source, or press
          Refresh if you just did).
        </p>
      )}
      {!configured && (
        <p class="muted vault-note">Liquid staking is waiting for the {asset.hostName} IBC route to be published.</p>
      )}
      <div role="status">
        {f.partial && !f.unread && (
          <p class="muted vault-note">Some chain reads are unavailable; readable {label} is still merged above.</p>
        )}
      </div>
      {!native && <p class="muted vault-note">Open the native wallet to stake.</p>}
      {native && !canSign && <p class="muted vault-note">Unlock the wallet to stake.</p>}
    </>
  );
}

/** What a bond's deposit is built from: the wallet's addresses, the sources read and the lane. */
interface DepositContext {
  asset: BondAsset;
  account: string;
  liquidAddress: string;
  sources: BondSource[];
  lane: DirectLane | null;
  voucher: string | undefined;
}

/** The deposit a bond intent binds, as it will be signed, and its sender. */
async function depositForBond(
  bond: LiquidIntent,
  { asset, account, liquidAddress, sources, lane, voucher }: DepositContext,
): Promise<{ req: SignRequest; sender: string }> {
  const label = asset.label;
  const p = bond.message.packet as Record<string, string | number>;
  const chain = chainByKey(String(p.SourceChain));
  if (!chain?.rest) throw new Error('bond source chain unavailable');
  const sender = addressOn(account, chain);
  const gross = String(p.GrossDepositUnits);
  const denom = String(p.SourceDenom);
  const held = sumOnChain(sources, chain.id, denom);
  if (p.SourceChain === 'liquid') {
    if (!lane) throw new Error('the Liquid direct bond lane is not ready');
    if (denom !== voucher)
      throw new Error(`this Liquid ${label} is not a direct one-hop deposit for ${asset.hostName}`);
    if (held < BigInt(gross)) throw new Error(`Liquid ${label} is below the signed gross deposit`);
    if (!chain.rpc) throw new Error('liquid has no RPC tx door configured');
    const req = await liquidRequest(liquidAddress, {
      kind: 'ibctransfer',
      source_channel: lane.sourceChannel,
      receiver: lane.depositAccount,
      denom,
      amount: gross,
      timeout_timestamp: ibcTimeoutNs(600),
    });
    return { req, sender: liquidAddress };
  }
  const key = String(p.SourceChain);
  const to = bridgeDepositAddress(key);
  if (!to) throw new Error(`the ${key} bond source route is not configured yet`);
  const memo = liquidBondMemo({
    messageRoot: bond.messageRoot,
    icaPort: String(p.ICAControllerPortID),
    ingressChain: String(p.IngressChain),
  });
  if (memo.length > MEMO_LIMIT) throw new Error('bond memo exceeds the chain memo limit');
  const req = await depositRequest({
    chain,
    key,
    sender,
    to,
    denom,
    gross,
    memo,
    held,
    shortText: `${key} ${label} is below the signed gross deposit plus source fee`,
  });
  return { req, sender };
}

function BondSide({ account, native, canSign, liquidAddress, asset, setAssetKey }: BondSideProps) {
  const [refresh, setRefresh] = useState(0);
  const [amountText, setAmountText] = useState('');
  const { pending, recount } = usePendingIntents();
  const lane = useDirectLane(asset, liquidAddress, refresh);
  const bonds = useBondRecord(asset, liquidAddress, refresh);
  const { record } = bonds;

  const validator = stakeValidator(asset);
  const storedConnection = (readStored(asset.icaConnectionStorageKey) ?? '').trim();
  const connectionId = storedConnection || asset.defaultIcaConnectionId;
  const configured = isValidatorAddress(asset, validator) && Boolean(connectionId);
  const f = useBondFunds(asset, account, amountText, refresh, lane);
  const { sources, routable, chosen, voucher } = f;
  const sub = useBondSubmit(asset, validator, bonds, () => setAmountText(''), recount);
  const fmt = (u: bigint | string) => formatUnits(u.toString(), asset.decimals);
  const label = asset.label;

  const status = routable.length
    ? 'ready'
    : f.loading
      ? 'checking'
      : sources.length
        ? 'no route'
        : f.unread
          ? UNREADABLE
          : 'empty';
  const sig = useSigning<{ intent: LiquidIntent; req: SignRequest; sender: string }>({
    account: liquidAddress,
    chain: chosen?.chain.id ?? '',
    target: `${asset.key} ${validator} ${connectionId}`,
    inputs: [amountText.trim(), chosen?.denom ?? ''],
  });
  const frozen = sig.reviewed;
  const busy = sig.busy === 'broadcast';
  const canBond =
    f.amountUnits !== undefined &&
    chosen !== undefined &&
    native &&
    canSign &&
    configured &&
    !busy &&
    !isBondUnsettled(record) &&
    !mayStillLand(record);

  const choose = (a: BondAsset) => {
    writeStored(ASSET_KEY, a.key);
    setAssetKey(a.key);
    setAmountText('');
    sub.clear();
    sig.setResult(undefined);
    bonds.setRecord(readBondRecord(a.key));
  };

  // The review builds the bond intent and the deposit bound to it, exactly as they will be sent and signed.
  const review = () =>
    sig.runReview(
      async () => {
        const built = buildBondIntent({
          asset,
          owner: account,
          liquidAddress,
          amountUnits: f.amountUnits,
          source: chosen,
          validator,
          connectionId,
          configured,
          nowMs: Date.now(),
        });
        return {
          intent: built,
          ...(await depositForBond(built, { asset, account, liquidAddress, sources, lane, voucher })),
        };
      },
      (e) => (e instanceof Error ? e.message : String(e)),
    );

  const bond = () => sig.runConfirm(({ intent: built, req, sender }) => sub.submit(built, req, sender));

  return (
    <>
      <BondAssetChips asset={asset} choose={choose} />
      <div class="card bond-card">
        <div class="card-head">
          <strong>{label} staking</strong>
          <span class="muted">bond and withdraw</span>
          <span class={`status ${status === 'ready' ? 'status-live' : 'status-pending'}`}>{status}</span>
        </div>
        <BondAvailable asset={asset} funds={f} />
        <label class="field-label" for="bond-amount">
          Amount to bond
        </label>
        <input
          id="bond-amount"
          class={`send-input ${amountText.trim() && f.amountUnits === undefined ? 'send-input-bad' : ''}`}
          inputMode="decimal"
          placeholder={f.max !== undefined ? formatUnits(f.max, asset.decimals, EXACT) : '0'}
          value={amountText}
          onInput={(e) => {
            setAmountText((e.target as HTMLInputElement).value);
            sub.forgetIntent();
          }}
        />
        <p class="muted send-hint">
          {f.max !== undefined
            ? `${fmt(f.max)} ${label} available after setup reserve.`
            : f.unread
              ? `Nothing can be bonded until your ${label} balances are read.`
              : !routable.length
                ? `No ${label} on a chain with a bond route yet.`
                : `Waiting for enough ${label} to cover setup.`}
        </p>
        <div class="btn-row">
          {frozen ? (
            <ActionButton
              class="btn vault-action-primary bond-submit"
              working={sig.busy !== ''}
              onClick={() => void bond()}
            >
              Confirm bond of {amountText.trim()} {label}
            </ActionButton>
          ) : (
            <ActionButton
              class="btn vault-action-primary bond-submit"
              working={sig.busy !== ''}
              disabled={!canBond}
              onClick={review}
            >
              {busy ? 'Submitting' : sig.busy === 'review' ? 'Reviewing…' : `Review bond of ${label}`}
            </ActionButton>
          )}
          <button type="button" class="btn" disabled>
            Withdraw {label}
          </button>
          <button
            type="button"
            class="btn"
            disabled={f.max === undefined}
            onClick={() => f.max !== undefined && setAmountText(formatUnits(f.max, asset.decimals, EXACT))}
          >
            Max
          </button>
          <button type="button" class="btn" onClick={() => setRefresh((n) => n + 1)}>
            Refresh
          </button>
        </div>
        <BondNotes
          asset={asset}
          funds={f}
          amountText={amountText}
          configured={configured}
          native={native}
          canSign={canSign}
        />
        <Shown>
          {frozen && <FrozenBond intent={frozen.intent} req={frozen.req} label={label} decimals={asset.decimals} />}
          {sig.error && (
            <p class="err review-err" role="alert">
              {sig.error}
            </p>
          )}
          <BondOutcome outcome={sub.outcome} deposit={sig.result} pending={pending} />
        </Shown>
      </div>
      {record && (
        <BondRecordCard
          asset={asset}
          record={record}
          onCheck={bonds.check}
          onClear={() => {
            writeBondRecord(asset.key, null);
            bonds.setRecord(null);
          }}
        />
      )}
      {liquidAddress && (
        <IcaVaultCard liquidAddress={liquidAddress} asset={asset} nativeShell={native} canSign={canSign} />
      )}
    </>
  );
}

export function StakingPage({ account, native, canSign }: PageProps) {
  const [side, setSide] = useState<'yield' | 'liquidity'>('yield');
  const liquidAddress = useMemo(() => {
    const liquid = chainByKey('liquid');
    return liquid ? addressOn(account, liquid) : '';
  }, [account]);
  const [assetKey, setAssetKey] = useState(() => offeredAsset(readStored(ASSET_KEY) ?? 'atom').key);
  const asset = offeredAsset(assetKey);
  if (!account) {
    return (
      <section class="staking-page">
        <p class="page-intro">Staking finds stakeable assets in your wallet and prepares a Liquid bond request.</p>
        <p class="muted">Load or unlock a wallet first, then Staking will look for {asset.label}.</p>
      </section>
    );
  }
  return (
    <section class="staking-page">
      <p class="page-intro">
        {side === 'yield'
          ? `Staking finds ${asset.label} in this wallet and prepares a Liquid bond request.`
          : 'Liquidity adds assets from your own accounts into stack venues; your pool shares stay in your account.'}
      </p>
      <div class="chips staking-sides">
        {(
          [
            ['yield', 'Native yield'],
            ['liquidity', 'Liquidity'],
          ] as const
        ).map(([key, text]) => (
          <button
            type="button"
            key={key}
            class={`chip ${side === key ? 'chip-on' : ''}`}
            aria-pressed={side === key}
            style={side === key ? { borderColor: '#a45cff', color: '#a45cff' } : undefined}
            onClick={() => setSide(key)}
          >
            {text}
          </button>
        ))}
      </div>
      {side === 'yield' ? (
        <BondSide
          account={account}
          native={native}
          canSign={canSign}
          liquidAddress={liquidAddress}
          asset={asset}
          setAssetKey={setAssetKey}
        />
      ) : (
        <LiquiditySide account={account} native={native} canSign={canSign} liquidAddress={liquidAddress} />
      )}
    </section>
  );
}

export default StakingPage;
