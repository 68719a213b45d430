// The Staking tab. "Native yield": bond a host asset held anywhere on the
// stack to its host chain through a per-wallet interchain account (a signed
// bond intent, then the deposit bound to it by memo), follow the bond until
// the stake shows, and the host vault card below. "Liquidity": the venue.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { parseAmount } from '../chains/amounts';
import { errorText, friendlyChainError } from '../chains/errors';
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
import { copyIntent, depositRequest, liquidRequest } from '../liquid/deposit';
import type { SignRequest } from '../native/types';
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
  type Readiness,
} from '../liquid/sources';
import { useBondSources } from '../liquid/useSources';
import {
  depositFate,
  followDeposit,
  isUnsettled,
  mayStillLand,
  recordBeforeSigning,
  sendEnded,
  settleRecord,
  withFate,
  type HeldBondRecord,
  type SigningDeposit,
} from './bondRecord';

const ASSET_KEY = 'liquid.stakeAsset';
const LAST_INTENT_KEY = 'liquid.lastBondIntent';
const RESEND_MS = 15_000;
/** How often a deposit that may still land is looked for in a block. */
const FOLLOW_MS = 6_000;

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

function BondRecordCard({ asset, record, onClear, onCheck }: { asset: BondAsset; record: HeldBondRecord; onClear: () => void; onCheck: () => void }) {
  const settled = Boolean(record.settledAt);
  const unsettled = isUnsettled(record);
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
        <span class="muted">{settled ? `delegated to your ${asset.hostName} stake` : `walking to your ${asset.hostName} stake`}</span>
        <span class={`status ${settled ? 'status-live' : 'status-pending'}`}>{settled ? 'staked' : unsettled ? 'checking' : failed ? 'failed' : 'in flight'}</span>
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
      <p class="muted vault-note">Your live ICA balance and delegated amount show in the {asset.hostName} vault below.</p>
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

/** The count of stored intents not yet admitted; they are re-sent while the tab is open. */
function usePendingIntents() {
  const [pending, setPending] = useState(pendingCount);
  useEffect(() => {
    setPending(pendingCount());
    const round = () => void resendPendingBondIntents().then(() => setPending(pendingCount()));
    round();
    const timer = setInterval(round, RESEND_MS);
    return () => clearInterval(timer);
  }, []);
  return { pending, recount: () => setPending(pendingCount()) };
}

/** The one-hop lane from the liquid chain, for an asset that has one. */
function useDirectLane(asset: BondAsset, liquidAddress: string, refresh: number): DirectLane | null {
  const [lane, setLane] = useState<DirectLane | null>(null);
  useEffect(() => {
    setLane(null);
    if (!LIQUID_DIRECT_CHANNELS[asset.hostId] || !liquidAddress) return undefined;
    let live = true;
    void fetchDirectBondLane(liquidAddress, asset).then((l) => live && setLane(l));
    return () => {
      live = false;
    };
  }, [asset.key, liquidAddress, refresh]);
  return lane;
}

/**
 * The asset's bond record: followed until the stake shows, and, when a closed
 * page left it while its deposit was being signed, settled from the chain first.
 */
function useBondRecord(asset: BondAsset, liquidAddress: string, refresh: number) {
  const [record, setRecord] = useState<HeldBondRecord | null>(() => readBondRecord(asset.key));
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);
  const check = async (key = asset.key) => {
    const held = readBondRecord(key) as HeldBondRecord | null;
    let next = held;
    if (isUnsettled(held)) next = await settleRecord(key);
    else if (held && mayStillLand(held)) {
      next = await followDeposit(held);
      if (next !== held) writeBondRecord(key, next);
    }
    if (live.current && key === asset.key) setRecord(next);
  };
  useEffect(() => {
    if (isUnsettled(readBondRecord(asset.key))) void check(asset.key);
  }, [asset.key]);
  // A deposit that may still land is looked for until a block holds it (or
  // the node says it left the mempool unsent).
  const landing = mayStillLand(record) && !isUnsettled(record);
  useEffect(() => {
    if (!landing) return undefined;
    void check(asset.key);
    const timer = setInterval(() => void check(asset.key), FOLLOW_MS);
    return () => clearInterval(timer);
  }, [landing, asset.key, record?.txHash]);

  const hostAddress = useIcaAddress(liquidAddress, asset);
  const following = record && !record.settledAt && !isUnsettled(record) && record.failedCode === undefined;
  const staking = useStaking(asset.read, following ? hostAddress : '', String(refresh));
  useEffect(() => {
    if (!record || !following || !hostAddress || staking.loading || staking.error) return;
    const next = followBond(record, staking.totalStaked, new Date().toISOString());
    if (next !== record) {
      writeBondRecord(asset.key, next);
      setRecord(next);
    }
  }, [record, hostAddress, staking.loading, staking.error, staking.totalStaked]);
  return { record, setRecord, check: () => void check() };
}

interface Outcome {
  intent: LiquidIntent | null;
  receipt: LiquidIntentReceipt | null;
  deposit: DepositOutcome | null;
  intakeError: string;
}
const NO_OUTCOME: Outcome = { intent: null, receipt: null, deposit: null, intakeError: '' };

/**
 * Submits a reviewed bond: the intent to the intake, then, once admitted, the
 * deposit, whose record is stored before it is signed.
 */
function useBondSubmit(asset: BondAsset, validator: string, bonds: ReturnType<typeof useBondRecord>, onBonded: () => void, recount: () => void) {
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(NO_OUTCOME);
  const label = asset.label;
  const failed = (why: string) => ({ ok: false, text: `Bond intent recorded, but the ${label} deposit failed: ${why}` });

  const admit = async (built: LiquidIntent): Promise<boolean> => {
    writeStoredJson(LAST_INTENT_KEY, built);
    writeStoredJson(PENDING_KEY, withPending(validPending(readStoredJson<unknown>(PENDING_KEY, [])), built));
    let refusal = '';
    try {
      const answer = await liquidSubmitBondIntent(built);
      if (admitted(answer)) setOutcome((o) => ({ ...o, receipt: answer }));
      else refusal = friendlyChainError(typeof answer?.raw_log === 'string' && answer.raw_log ? answer.raw_log : 'the intake did not admit this bond intent');
    } catch (e) {
      refusal = friendlyChainError(e);
    }
    // Admitted or refused, the intent needs no re-sending: a refused one
    // has no deposit waiting on it.
    dropPending(built.messageRoot);
    recount();
    if (refusal) setOutcome((o) => ({ ...o, intakeError: refusal }));
    return !refusal;
  };

  const keep = (next: HeldBondRecord | null) => {
    writeBondRecord(asset.key, next);
    bonds.setRecord(next);
  };

  const pay = async (built: LiquidIntent, req: SignRequest, sender: string) => {
    const previous = readBondRecord(asset.key);
    const amount = String(built.message.packet.ICAPrincipalUnits);
    const draft: HeldBondRecord = {
      amount, validator, createdAt: new Date().toISOString(), txHash: '', pending: true, signing: { sender, rest: req.rest, rpc: req.rpc, sequence: String(req.sequence) }, previous,
    };
    try {
      recordBeforeSigning(asset.key, draft);
    } catch (e) {
      setOutcome((o) => ({ ...o, deposit: { ok: false, text: errorText(e) } }));
      return;
    }
    bonds.setRecord(draft);
    try {
      const result = await signAndBroadcast(req);
      const hash = result.txhash ? ` — ${shortRef(result.txhash)}` : '';
      if (result.code === 0) {
        const text = `${result.pending ? `${label} deposit pending block inclusion` : `${label} deposit accepted for your ${asset.hostName} stake`}${hash}`;
        setOutcome((o) => ({ ...o, deposit: { ok: true, text } }));
        // Followed until a block holds it; while it waits, no new bond is offered.
        const pending = Boolean(result.pending);
        keep({ amount, validator, createdAt: draft.createdAt, txHash: result.txhash || '', pending, ...(pending ? { signing: draft.signing, previous } : {}) });
        onBonded();
      } else {
        // Refused by the chain: nothing moved, and the record before it is back.
        keep(previous);
        setOutcome((o) => ({ ...o, deposit: failed(friendlyChainError(result.raw_log, result.code)) }));
      }
    } catch (e) {
      // The node's mempool and the account's sequence tell whether the deposit went out; unknown, it stays to be checked.
      const fate = await depositFate(draft.signing as SigningDeposit).catch(() => undefined);
      keep(fate ? withFate(draft, fate) : draft);
      if (fate && fate.kind !== 'never') onBonded();
      setOutcome((o) => ({ ...o, deposit: failed(friendlyChainError(e)) }));
    } finally {
      sendEnded(asset.key);
    }
  };

  const submit = async (built: LiquidIntent, req: SignRequest, sender: string) => {
    setBusy(true);
    setOutcome({ ...NO_OUTCOME, intent: built });
    try {
      if (await admit(built)) await pay(built, req, sender);
    } finally {
      setBusy(false);
    }
  };
  return { busy, outcome, submit, clear: () => setOutcome(NO_OUTCOME), forgetIntent: () => setOutcome((o) => ({ ...o, intent: null })) };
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
    </>
  );
}

/** What the intake and the deposit answered, the intents still waiting, and the request to copy. */
function BondOutcome({ outcome, pending }: { outcome: Outcome; pending: number }) {
  const [copyLabel, setCopyLabel] = useState('');
  const { intent, receipt, deposit, intakeError } = outcome;
  const copy = async () => {
    if (!intent) return;
    setCopyLabel(await copyIntent(intent, 'request copied'));
    setTimeout(() => setCopyLabel(''), 1400);
  };
  return (
    <>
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
    </>
  );
}

interface BondSideProps extends PageProps {
  liquidAddress: string;
  asset: BondAsset;
  setAssetKey: (key: string) => void;
}

/** Where the balances stand for a bond of the amount typed. */
function useBondFunds(asset: BondAsset, account: string, amountText: string, refresh: number, lane: DirectLane | null) {
  const { sources, loading, partial } = useBondSources(asset, account, refresh);
  const directChannel = LIQUID_DIRECT_CHANNELS[asset.hostId];
  const voucher = directChannel ? ibcVoucherDenom(directChannel, asset.denom) : undefined;
  const marked = sources.map((s) => ({ ...s, routable: isRoutable(s, voucher, lane !== null) }));
  const routable = marked.filter((s) => s.routable);
  const amountUnits = parseAmount(amountText, asset.decimals);
  const need = amountUnits !== undefined ? BigInt(amountUnits) + BigInt(SETUP_RESERVE_UNITS) : undefined;
  const largest = largestSource(routable);
  return {
    sources, loading, partial, voucher, routable, amountUnits, need, largest,
    max: maxUnits(largest),
    chosen: chooseSource(routable, need),
    readiness: bondReadiness(marked, need),
    total: sources.reduce((s, x) => s + BigInt(x.amount), 0n),
    routableTotal: routable.reduce((s, x) => s + BigInt(x.amount), 0n),
    chainsSpanned: new Set(sources.map((s) => s.chain.id)).size,
    laneWaiting: sources.some((s) => s.sourceChain === 'liquid' && s.denom === voucher) && !lane,
  };
}

type BondFunds = ReturnType<typeof useBondFunds>;

/** How much of the asset the wallet holds, and where. */
function BondAvailable({ asset, funds: f }: { asset: BondAsset; funds: BondFunds }) {
  const label = asset.label;
  const fmt = (u: bigint) => formatUnits(u.toString(), asset.decimals);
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
function BondNotes({ asset, funds: f, amountText, configured, native, canSign }: { asset: BondAsset; funds: BondFunds; amountText: string; configured: boolean; native: boolean; canSign: boolean }) {
  const label = asset.label;
  const feeOfLargest = f.largest ? sourceFeeUnits(f.largest.chain, f.largest.denom) : 0n;
  const showReadiness = (amountText.trim() !== '' || f.readiness.kind === 'no_route') && f.readiness.kind !== 'ready' && f.readiness.kind !== 'no_balance';
  return (
    <>
      {showReadiness && <p class="err">{readinessText(f.readiness, label, asset.decimals, f.need !== undefined ? f.need + feeOfLargest : undefined)}</p>}
      {f.laneWaiting && (
        <p class="muted vault-note">
          Your Liquid {label} is one hop from {asset.hostName}, so it can fund a bond directly — but the lane is not ready yet. It opens once your {asset.hostName}{' '}
          vault account exists (bond once from another source, or press Refresh if you just did).
        </p>
      )}
      {!configured && <p class="muted vault-note">Liquid staking is waiting for the {asset.hostName} IBC route to be published.</p>}
      {f.partial && <p class="muted vault-note">Some chain reads are unavailable; readable {label} is still merged above.</p>}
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
  sources: ReturnType<typeof useBondSources>['sources'];
  lane: DirectLane | null;
  voucher: string | undefined;
}

/** The deposit a bond intent binds, as it will be signed, and its sender. */
async function depositForBond(bond: LiquidIntent, { asset, account, liquidAddress, sources, lane, voucher }: DepositContext): Promise<{ req: SignRequest; sender: string }> {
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
    if (denom !== voucher) throw new Error(`this Liquid ${label} is not a direct one-hop deposit for ${asset.hostName}`);
    if (held < BigInt(gross)) throw new Error(`Liquid ${label} is below the signed gross deposit`);
    if (!chain.rpc) throw new Error('liquid has no RPC tx door configured');
    const req = await liquidRequest(liquidAddress, {
      kind: 'ibctransfer', source_channel: lane.sourceChannel, receiver: lane.depositAccount, denom, amount: gross, timeout_timestamp: ibcTimeoutNs(600),
    });
    return { req, sender: liquidAddress };
  }
  const key = String(p.SourceChain);
  const to = bridgeDepositAddress(key);
  if (!to) throw new Error(`the ${key} bond source route is not configured yet`);
  const memo = liquidBondMemo({ messageRoot: bond.messageRoot, icaPort: String(p.ICAControllerPortID), ingressChain: String(p.IngressChain) });
  if (memo.length > MEMO_LIMIT) throw new Error('bond memo exceeds the chain memo limit');
  const req = await depositRequest({
    chain, key, sender, to, denom, gross, memo, held, shortText: `${key} ${label} is below the signed gross deposit plus source fee`,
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
  const busy = sub.busy;
  const fmt = (u: bigint | string) => formatUnits(u.toString(), asset.decimals);
  const label = asset.label;

  const status = routable.length ? 'ready' : f.loading ? 'checking' : sources.length ? 'no route' : 'empty';
  const canBond = f.amountUnits !== undefined && chosen !== undefined && native && canSign && configured && !busy && !isUnsettled(record) && !mayStillLand(record);
  const sig = useSigning<{ intent: LiquidIntent; req: SignRequest; sender: string }>({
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
    sub.clear();
    bonds.setRecord(readBondRecord(a.key));
  };

  // The review builds the bond intent and the deposit bound to it, exactly as they will be sent and signed.
  const review = () =>
    sig.runReview(async () => {
      const built = buildBondIntent({ asset, owner: account, liquidAddress, amountUnits: f.amountUnits, source: chosen, validator, connectionId, configured, nowMs: Date.now() });
      return { intent: built, ...(await depositForBond(built, { asset, account, liquidAddress, sources, lane, voucher })) };
    }, (e) => (e instanceof Error ? e.message : String(e)));

  const bond = () =>
    sig.runConfirm(async ({ intent: built, req, sender }) => {
      await sub.submit(built, req, sender);
      return undefined;
    });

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
          <button type="button" class="btn" disabled={f.max === undefined} onClick={() => f.max !== undefined && setAmountText(formatUnits(f.max, asset.decimals, EXACT))}>
            Max
          </button>
          <button type="button" class="btn" onClick={() => setRefresh((n) => n + 1)}>
            Refresh
          </button>
        </div>
        <BondNotes asset={asset} funds={f} amountText={amountText} configured={configured} native={native} canSign={canSign} />
        {frozen && <FrozenBond intent={frozen.intent} req={frozen.req} label={label} decimals={asset.decimals} />}
        {sig.error && <p class="err review-err">{sig.error}</p>}
        <BondOutcome outcome={sub.outcome} pending={pending} />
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
