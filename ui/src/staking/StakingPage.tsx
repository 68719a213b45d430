// The Staking tab. "Native yield": bond a host asset held anywhere on the
// stack to its host chain through a per-wallet interchain account (a signed
// bond intent, then the deposit bound to it by memo), follow the bond until
// the stake shows, and the host vault card below. "Liquidity": the venue.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { parseAmount } from '../chains/amounts';
import { friendlyChainError } from '../chains/errors';
import { EXACT, formatUnits } from '../chains/format';
import { useStaking } from '../chains/staking';
import { ibcTimeoutNs } from '../native/gas';
import { readStored, readStoredJson, writeStored, writeStoredJson } from '../native/storage';
import type { LiquidIntentReceipt } from '../native/types';
import {
  BOND_ASSETS,
  SETUP_RESERVE_UNITS,
  bondAssetOrDefault,
  isBondAssetPaused,
  isBondable,
  isValidatorAddress,
  type BondAsset,
} from '../services/bondAssets';
import { bridgeDepositAddress, liquidBondMemo } from '../services/bridge';
import type { PageProps } from '../shell/types';
import { copyIntent, depositRequest, liquidRequest, type SignRequest } from '../liquid/deposit';
import { useSigning } from '../dialogs/useSigning';
import { FrozenRequest, FrozenRow } from '../liquid/FrozenRequest';
import { liquidSubmitBondIntent, signAndBroadcast } from '../native/commands';
import { IcaVaultCard } from '../liquid/IcaVaultCard';
import { fetchIcaInfo, useIcaAddress } from '../liquid/icaAddress';
import {
  MEMO_LIMIT,
  PENDING_KEY,
  admitted,
  buildBondIntent,
  validPending,
  withPending,
  type LiquidIntent,
} from '../liquid/intents';
import { LiquiditySide } from '../liquid/LiquidityVenue';
import {
  LIQUID_DIRECT_CHANNELS,
  bondReadiness,
  chainByKey,
  chainNames,
  chooseSource,
  followBond,
  ibcVoucherDenom,
  isRoutable,
  largestSource,
  maxUnits,
  readBondRecord,
  shortRef,
  sourceFeeUnits,
  stakeValidator,
  sumOnChain,
  writeBondRecord,
  type BondRecord,
  type Readiness,
} from '../liquid/sources';
import { useBondSources } from '../liquid/useSources';

const ASSET_KEY = 'liquid.stakeAsset';
const LAST_INTENT_KEY = 'liquid.lastBondIntent';
const RESEND_MS = 15_000;

/** The assets the page offers: the registry's, less those whose host the intake does not take. */
export const OFFERED_BOND_ASSETS = BOND_ASSETS.filter(isBondable);

function offeredAsset(key: string): BondAsset {
  const asset = bondAssetOrDefault(key);
  return isBondable(asset) ? asset : (OFFERED_BOND_ASSETS.find((a) => !isBondAssetPaused(a)) ?? OFFERED_BOND_ASSETS[0]);
}

interface DirectLane {
  depositAccount: string;
  sourceChannel: string;
  envelopeUnits: string;
}

/** The one-hop lane from the liquid chain to the asset's host, when the adapter reports it ready. */
export async function fetchDirectBondLane(liquidAddress: string, asset: BondAsset): Promise<DirectLane | null> {
  const info = await fetchIcaInfo(liquidAddress, asset);
  if (!info || info.bond_direct_ready !== true) return null;
  const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
  const account = text(info.bond_deposit_account);
  const channel = text(info.liquid_to_host_channel);
  const envelope = info.bond_gas_envelope_units;
  const envelopeText = typeof envelope === 'number' && Number.isSafeInteger(envelope) ? String(envelope) : text(envelope);
  if (text(info.host_id) !== asset.hostId) return null;
  if (!account.startsWith(asset.icaPrefix) || account.length <= asset.icaPrefix.length) return null;
  if (!channel || channel !== LIQUID_DIRECT_CHANNELS[asset.hostId]) return null;
  if (!/^\d+$/.test(envelopeText) || BigInt(envelopeText) <= 0n) return null;
  return { depositAccount: account, sourceChannel: channel, envelopeUnits: envelopeText };
}

/** Re-sends the stored intents not yet admitted; never runs twice at once. */
let resending = false;
async function resendPendingBondIntents(): Promise<void> {
  if (resending) return;
  resending = true;
  try {
    for (const intent of validPending(readStoredJson<unknown>(PENDING_KEY, []))) {
      try {
        if (admitted(await liquidSubmitBondIntent(intent))) {
          writeStoredJson(PENDING_KEY, validPending(readStoredJson<unknown>(PENDING_KEY, [])).filter((i) => i.messageRoot !== intent.messageRoot));
        }
      } catch {
        /* left for the next round */
      }
    }
  } finally {
    resending = false;
  }
}

const pendingCount = () => validPending(readStoredJson<unknown>(PENDING_KEY, [])).length;
const dropPending = (root: string) =>
  writeStoredJson(PENDING_KEY, validPending(readStoredJson<unknown>(PENDING_KEY, [])).filter((i) => i.messageRoot !== root));

function readinessText(r: Readiness, label: string, decimals: number, needWithFee: bigint | undefined): string {
  const fmt = (u: bigint) => formatUnits(u.toString(), decimals);
  const tail = (s: { units: bigint; chainIds: string[] }) =>
    s.units > 0n ? ` A further ${fmt(s.units)} ${label} sits on ${chainNames(s.chainIds)}, which has no bond route configured yet.` : '';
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

interface DepositOutcome {
  ok: boolean;
  text: string;
}

function BondRecordCard({ asset, record, onClear }: { asset: BondAsset; record: BondRecord; onClear: () => void }) {
  const settled = Boolean(record.settledAt);
  const when = (iso: string) => new Date(iso).toLocaleString();
  return (
    <div class="card bond-record">
      <div class="card-head">
        <strong>Your bond</strong>
        <span class="muted">{settled ? `delegated to your ${asset.hostName} stake` : `walking to your ${asset.hostName} stake`}</span>
        <span class={`status ${settled ? 'status-live' : 'status-pending'}`}>{settled ? 'staked' : 'in flight'}</span>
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
      <p class="muted">
        {settled
          ? `Bonded and delegated to your ${asset.hostName} stake · ${when(record.settledAt as string)}.`
          : `${record.pending ? 'Deposit pending block inclusion. ' : 'Deposit sent. '}Walking through the stack (bridge → liquid → core) to your ${asset.hostName} stake — usually a few minutes.`}
      </p>
      {record.txHash && <p class="muted">Deposit {shortRef(record.txHash)}</p>}
      <p class="muted vault-note">Your live ICA balance and delegated amount show in the {asset.hostName} vault below.</p>
      <div class="btn-row">
        <button type="button" class="btn" onClick={onClear}>
          {settled ? 'Clear' : 'Dismiss'}
        </button>
      </div>
    </div>
  );
}

/** The bond as its review froze it: the deposit as it will be signed, the validator and the request. */
function FrozenBond({ intent, req, label, decimals }: { intent: LiquidIntent; req: SignRequest; label: string; decimals: number }) {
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

interface BondSideProps extends PageProps {
  liquidAddress: string;
  asset: BondAsset;
  setAssetKey: (key: string) => void;
}

function BondSide({ account, native, canSign, liquidAddress, asset, setAssetKey }: BondSideProps) {
  const [refresh, setRefresh] = useState(0);
  const [amountText, setAmountText] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [intakeError, setIntakeError] = useState('');
  const [intent, setIntent] = useState<LiquidIntent | null>(null);
  const [receipt, setReceipt] = useState<LiquidIntentReceipt | null>(null);
  const [deposit, setDeposit] = useState<DepositOutcome | null>(null);
  const [pending, setPending] = useState(pendingCount);
  const [record, setRecord] = useState<BondRecord | null>(() => readBondRecord(asset.key));
  const [lane, setLane] = useState<DirectLane | null>(null);
  const [copyLabel, setCopyLabel] = useState('');

  const validator = stakeValidator(asset);
  const storedConnection = (readStored(asset.icaConnectionStorageKey) ?? '').trim();
  const connectionId = storedConnection || asset.defaultIcaConnectionId;
  const configured = isValidatorAddress(asset, validator) && Boolean(connectionId);

  const { sources, loading, partial } = useBondSources(asset, account, refresh);
  const directChannel = LIQUID_DIRECT_CHANNELS[asset.hostId];
  const voucher = directChannel ? ibcVoucherDenom(directChannel, asset.denom) : undefined;

  useEffect(() => {
    setLane(null);
    if (!directChannel || !liquidAddress) return undefined;
    let live = true;
    void fetchDirectBondLane(liquidAddress, asset).then((l) => live && setLane(l));
    return () => {
      live = false;
    };
  }, [asset.key, liquidAddress, refresh]);

  // Intents left over from earlier rounds are re-sent while the tab is open.
  useEffect(() => {
    setPending(pendingCount());
    const round = () => void resendPendingBondIntents().then(() => setPending(pendingCount()));
    round();
    const timer = setInterval(round, RESEND_MS);
    return () => clearInterval(timer);
  }, []);

  const hostAddress = useIcaAddress(liquidAddress, asset);
  const staking = useStaking(asset.read, record && !record.settledAt ? hostAddress : '', String(refresh));
  useEffect(() => {
    if (!record || record.settledAt || !hostAddress || staking.loading || staking.error) return;
    const next = followBond(record, staking.totalStaked, new Date().toISOString());
    if (next !== record) {
      writeBondRecord(asset.key, next);
      setRecord(next);
    }
  }, [record, hostAddress, staking.loading, staking.error, staking.totalStaked]);

  const marked = sources.map((s) => ({ ...s, routable: isRoutable(s, voucher, lane !== null) }));
  const routable = marked.filter((s) => s.routable);
  const amountUnits = parseAmount(amountText, asset.decimals);
  const need = amountUnits !== undefined ? BigInt(amountUnits) + BigInt(SETUP_RESERVE_UNITS) : undefined;
  const largest = largestSource(routable);
  const max = maxUnits(largest);
  const chosen = chooseSource(routable, need);
  const readiness = bondReadiness(marked, need);
  const total = sources.reduce((s, x) => s + BigInt(x.amount), 0n);
  const routableTotal = routable.reduce((s, x) => s + BigInt(x.amount), 0n);
  const chainsSpanned = new Set(sources.map((s) => s.chain.id)).size;
  const fmt = (u: bigint | string) => formatUnits(u.toString(), asset.decimals);
  const label = asset.label;

  const status = routable.length ? 'ready' : loading ? 'checking' : sources.length ? 'no route' : 'empty';
  const canBond = amountUnits !== undefined && chosen !== undefined && native && canSign && configured && !busy;
  const sig = useSigning<{ intent: LiquidIntent; req: SignRequest }>({
    account: liquidAddress,
    chain: chosen?.chain.id ?? '',
    target: `${asset.key} ${validator} ${connectionId}`,
    inputs: [amountText.trim(), chosen?.denom ?? ''],
  });
  const frozen = sig.reviewed;

  const choose = (a: BondAsset) => {
    writeStored(ASSET_KEY, a.key);
    setAssetKey(a.key);
    setAmountText('');
    setIntent(null);
    setError('');
    setIntakeError('');
    setReceipt(null);
    setDeposit(null);
    setRecord(readBondRecord(a.key));
  };

  const depositForBond = async (bond: LiquidIntent): Promise<SignRequest> => {
    const p = bond.message.packet as Record<string, string | number>;
    const chain = chainByKey(String(p.SourceChain));
    if (!chain?.rest) throw new Error('bond source chain unavailable');
    const sender = addressOn(account, chain);
    const gross = String(p.GrossDepositUnits);
    const denom = String(p.SourceDenom);
    const held = sumOnChain(sources, chain.id, denom);
    if (p.SourceChain === 'liquid') {
      if (!lane) throw new Error('the Liquid direct bond lane is not ready');
      if (denom !== voucher) throw new Error(`this Liquid ${label} is not a direct one-hop deposit for ${asset.hostName}`);
      if (held < BigInt(gross)) throw new Error(`Liquid ${label} is below the signed gross deposit`);
      if (!chain.rpc) throw new Error('liquid has no RPC tx door configured');
      return liquidRequest(liquidAddress, {
        kind: 'ibctransfer', source_channel: lane.sourceChannel, receiver: lane.depositAccount, denom, amount: gross, timeout_timestamp: ibcTimeoutNs(600),
      });
    }
    const key = String(p.SourceChain);
    const to = bridgeDepositAddress(key);
    if (!to) throw new Error(`the ${key} bond source route is not configured yet`);
    const memo = liquidBondMemo({ messageRoot: bond.messageRoot, icaPort: String(p.ICAControllerPortID), ingressChain: String(p.IngressChain) });
    if (memo.length > MEMO_LIMIT) throw new Error('bond memo exceeds the chain memo limit');
    return depositRequest({
      chain, key, sender, to, denom, gross, memo, held, shortText: `${key} ${label} is below the signed gross deposit plus source fee`,
    });
  };

  // The review builds the bond intent and the deposit bound to it, exactly as they will be sent and signed.
  const review = () =>
    sig.runReview(async () => {
      const built = buildBondIntent({ asset, owner: account, liquidAddress, amountUnits, source: chosen, validator, connectionId, configured, nowMs: Date.now() });
      return { intent: built, req: await depositForBond(built) };
    }, (e) => (e instanceof Error ? e.message : String(e)));

  const bond = () =>
    sig.runConfirm(async ({ intent: built, req }) => {
      await submitBond(built, req);
      return undefined;
    });

  const submitBond = async (built: LiquidIntent, req: SignRequest) => {
    setBusy(true);
    setError('');
    setReceipt(null);
    setDeposit(null);
    setIntakeError('');
    try {
      setIntent(built);
      writeStoredJson(LAST_INTENT_KEY, built);
      writeStoredJson(PENDING_KEY, withPending(validPending(readStoredJson<unknown>(PENDING_KEY, [])), built));
      let refusal = '';
      try {
        const answer = await liquidSubmitBondIntent(built);
        if (admitted(answer)) setReceipt(answer);
        else refusal = friendlyChainError(typeof answer?.raw_log === 'string' && answer.raw_log ? answer.raw_log : 'the intake did not admit this bond intent');
      } catch (e) {
        refusal = friendlyChainError(e);
      }
      // Admitted or refused, the intent needs no re-sending: a refused one
      // has no deposit waiting on it.
      dropPending(built.messageRoot);
      setPending(pendingCount());
      if (refusal) {
        setIntakeError(refusal);
        return;
      }
      try {
        const result = await signAndBroadcast(req);
        const hash = result.txhash ? ` — ${shortRef(result.txhash)}` : '';
        if (result.code === 0) {
          setDeposit({
            ok: true,
            text: `${result.pending ? `${label} deposit pending block inclusion` : `${label} deposit accepted for your ${asset.hostName} stake`}${hash}`,
          });
          const next: BondRecord = {
            amount: String(built.message.packet.ICAPrincipalUnits),
            validator,
            createdAt: new Date().toISOString(),
            txHash: result.txhash || '',
            pending: Boolean(result.pending),
          };
          writeBondRecord(asset.key, next);
          setRecord(next);
          setAmountText('');
        } else {
          setDeposit({ ok: false, text: `Bond intent recorded, but the ${label} deposit failed: ${friendlyChainError(result.raw_log, result.code)}` });
        }
      } catch (e) {
        setDeposit({ ok: false, text: `Bond intent recorded, but the ${label} deposit failed: ${friendlyChainError(e)}` });
      }
    } finally {
      setBusy(false);
    }
  };

  const copy = async () => {
    if (!intent) return;
    setCopyLabel(await copyIntent(intent, 'request copied'));
    setTimeout(() => setCopyLabel(''), 1400);
  };

  const feeOfLargest = largest ? sourceFeeUnits(largest.chain, largest.denom) : 0n;
  const showReadiness = (amountText.trim() !== '' || readiness.kind === 'no_route') && readiness.kind !== 'ready' && readiness.kind !== 'no_balance';
  const laneWaiting = sources.some((s) => s.sourceChain === 'liquid' && s.denom === voucher) && !lane;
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
              class={`chip ${a.key === asset.key ? 'chip-on' : ''}`} aria-pressed={a.key === asset.key}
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
      <div class="card bond-card">
        <div class="card-head">
          <strong>{label} staking</strong>
          <span class="muted">bond and withdraw</span>
          <span class={`status ${status === 'ready' ? 'status-live' : 'status-pending'}`}>{status}</span>
        </div>
        <div class="field-label">Available {label}</div>
        <div class="amount bond-available">
          {fmt(total)} {label}
        </div>
        <p class="muted">
          {routable.length && routableTotal < total
            ? `${fmt(routableTotal)} of this is on a chain that can fund a bond.`
            : chainsSpanned > 1
              ? `Merged from all readable ${label} balances in this wallet.`
              : sources.length
                ? 'Found in this wallet.'
                : loading
                  ? 'Checking wallet balances...'
                  : `No ${label} reported by the readable stack accounts yet.`}
        </p>
        <label class="field-label" for="bond-amount">
          Amount to bond
        </label>
        <input
          id="bond-amount"
          class={`send-input ${amountText.trim() && amountUnits === undefined ? 'send-input-bad' : ''}`}
          inputMode="decimal"
          placeholder={max !== undefined ? formatUnits(max, asset.decimals, EXACT) : '0'}
          value={amountText}
          onInput={(e) => {
            setAmountText((e.target as HTMLInputElement).value);
            setIntent(null);
          }}
        />
        <p class="muted send-hint">
          {max !== undefined
            ? `${fmt(max)} ${label} available after setup reserve.`
            : !routable.length
              ? `No ${label} on a chain with a bond route yet.`
              : `Waiting for enough ${label} to cover setup.`}
        </p>
        <div class="btn-row">
          {frozen ? (
            <button type="button" class="btn vault-action-primary bond-submit" disabled={busy || sig.busy !== ''} onClick={() => void bond()}>
              Confirm bond of {amountText.trim()} {label}
            </button>
          ) : (
            <button type="button" class="btn vault-action-primary bond-submit" disabled={!canBond || sig.busy !== ''} onClick={review}>
              {busy ? 'Submitting' : sig.busy === 'review' ? 'Reviewing…' : `Review bond of ${label}`}
            </button>
          )}
          <button type="button" class="btn" disabled>
            Withdraw {label}
          </button>
          <button type="button" class="btn" disabled={max === undefined} onClick={() => max !== undefined && setAmountText(formatUnits(max, asset.decimals, EXACT))}>
            Max
          </button>
          <button type="button" class="btn" onClick={() => setRefresh((n) => n + 1)}>
            Refresh
          </button>
        </div>
        {showReadiness && <p class="err">{readinessText(readiness, label, asset.decimals, need !== undefined ? need + feeOfLargest : undefined)}</p>}
        {laneWaiting && (
          <p class="muted vault-note">
            Your Liquid {label} is one hop from {asset.hostName}, so it can fund a bond directly — but the lane is not ready yet. It opens once your {asset.hostName}{' '}
            vault account exists (bond once from another source, or press Refresh if you just did).
          </p>
        )}
        {!configured && <p class="muted vault-note">Liquid staking is waiting for the {asset.hostName} IBC route to be published.</p>}
        {partial && <p class="muted vault-note">Some chain reads are unavailable; readable {label} is still merged above.</p>}
        {!native && <p class="muted vault-note">Open the native wallet to stake.</p>}
        {native && !canSign && <p class="muted vault-note">Unlock the wallet to stake.</p>}
        {frozen && <FrozenBond intent={frozen.intent} req={frozen.req} label={label} decimals={asset.decimals} />}
        {sig.error && <p class="err review-err">{sig.error}</p>}
        {error && <p class="err">{error}</p>}
        {intakeError ? (
          <p class="err intake-refused">
            A bond intent was NOT admitted by the intake: {intakeError}. No deposit was sent, so nothing left this wallet; the bond can be tried again once
            the intake admits it.
          </p>
        ) : (
          pending > 0 && (
            <p class="muted vault-note">
              {pending} bond intent{pending === 1 ? '' : 's'} still waiting to be admitted — the wallet re-sends {pending === 1 ? 'it' : 'them'} every 15s while this
              tab is open.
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
        {deposit && <p class={deposit.ok ? 'send-ok' : 'err'}>{deposit.text}</p>}
      </div>
      {record && (
        <BondRecordCard
          asset={asset}
          record={record}
          onClear={() => {
            writeBondRecord(asset.key, null);
            setRecord(null);
          }}
        />
      )}
      {liquidAddress && <IcaVaultCard liquidAddress={liquidAddress} asset={asset} nativeShell={native} canSign={canSign} />}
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
            class={`chip ${side === key ? 'chip-on' : ''}`} aria-pressed={side === key}
            style={side === key ? { borderColor: '#a45cff', color: '#a45cff' } : undefined}
            onClick={() => setSide(key)}
          >
            {text}
          </button>
        ))}
      </div>
      {side === 'yield' ? (
        <BondSide account={account} native={native} canSign={canSign} liquidAddress={liquidAddress} asset={asset} setAssetKey={setAssetKey} />
      ) : (
        <LiquiditySide account={account} native={native} canSign={canSign} liquidAddress={liquidAddress} />
      )}
    </section>
  );
}

export default StakingPage;
