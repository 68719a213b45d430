// The last bond of each asset, kept in local storage and followed until the
// stake shows on the host chain. The record is written before its deposit is
// signed: it names the sender and the sequence the deposit is signed at, and
// keeps them until the deposit is in a block; a page closed meanwhile leaves
// it, and the next open asks the chain before it offers anything else. A
// deposit waiting in the node's mempool has not moved the sequence: found
// there, it is followed by its hash; the sequence passed, it went out;
// neither, it never did and the record before it comes back.
import { canonicalIntegerString } from '../chains/amounts';
import { CHAINS } from '../chains/registry';
import { waitingTx } from '../chains/mempool';
import { fetchAccountInfo, joinUrl } from '../native/http';
import { asObject } from '../native/json';
import { readStoredJson, writeStoredJson } from '../native/storage';

/** The bond as the Staking tab shows it, followed to the stake. */
export interface BondRecord {
  amount: string;
  validator: string;
  createdAt: string;
  txHash: string;
  pending: boolean;
  delegatedBaseline?: string;
  settledAt?: string;
}

const bondRecordKey = (assetKey: string) => `liquid.lastBondRecord.${assetKey}`;

export function readBondRecord(assetKey: string): BondRecord | null {
  const r = readStoredJson<unknown>(bondRecordKey(assetKey), null) as Partial<BondRecord> | null;
  return r && typeof r === 'object' && typeof r.amount === 'string' && typeof r.validator === 'string'
    ? (r as BondRecord)
    : null;
}

export const writeBondRecord = (assetKey: string, record: BondRecord | null): void =>
  writeStoredJson(bondRecordKey(assetKey), record);

/**
 * The record after a staking read of the host account: the first read sets
 * the baseline; the bond settles once the delegated total has grown by the
 * whole principal since then. The same record when nothing changes.
 */
export function followBond(record: BondRecord, totalStaked: string, nowIso: string): BondRecord {
  if (record.settledAt) return record;
  const staked = canonicalIntegerString(totalStaked);
  if (staked === null) return record;
  if (record.delegatedBaseline === undefined) return { ...record, delegatedBaseline: staked };
  const amount = canonicalIntegerString(record.amount);
  const baseline = canonicalIntegerString(record.delegatedBaseline);
  if (amount === null || baseline === null || BigInt(amount) <= 0n) return record;
  return BigInt(staked) - BigInt(baseline) >= BigInt(amount) ? { ...record, settledAt: nowIso } : record;
}

/** The deposit being signed: who signs it, where its account is read, and at which sequence. */
export interface SigningDeposit {
  sender: string;
  rest: string;
  sequence: string;
  /** The chain's Tendermint RPC, where its mempool is read (the registry's, by `rest`, when absent). */
  rpc?: string;
}

export interface HeldBondRecord extends BondRecord {
  signing?: SigningDeposit;
  /** The record this one replaced, back in place when the deposit never went out. */
  previous?: BondRecord | null;
  /** The chain says the deposit went out, but its transaction id was never returned. */
  sentUnknown?: boolean;
  /** The deposit's block said it failed (its code): nothing was bonded. */
  failedCode?: number;
}

export const NOT_RECORDED = 'The wallet could not store the record of this bond, so nothing was signed. Try again.';

/** A record whose deposit the chain has not yet said went out or not: nothing else is offered until it has. */
export const isBondUnsettled = (r: HeldBondRecord | null): boolean =>
  Boolean(r?.signing && !r.txHash && !r.sentUnknown);

/** Deposits being signed in this page: their outcome is not asked of the chain while the send runs. */
const inFlight = new Set<string>();

/** Where a deposit signed at a sequence stands: waiting in the mempool (its hash), in a block, or never sent. */
export type DepositFate = { kind: 'waiting'; txHash: string } | { kind: 'landed' } | { kind: 'never' };

/**
 * The deposit's fate, from the node: the mempool is read before the account,
 * so a block that takes the deposit between the two reads shows as a
 * sequence passed, never as "never sent". Throws when either cannot be read.
 */
export async function depositFate(s: SigningDeposit): Promise<DepositFate> {
  const rpc = s.rpc || CHAINS.find((c) => c.rest === s.rest)?.rpc;
  if (!rpc) throw new Error('this chain has no RPC to read its mempool');
  const waiting = await waitingTx(rpc, s.sender, s.sequence);
  if (waiting) return { kind: 'waiting', txHash: waiting };
  const info = await fetchAccountInfo(s.rest, s.sender);
  return BigInt(info.sequence) > BigInt(s.sequence) ? { kind: 'landed' } : { kind: 'never' };
}

/** The record once its deposit's fate is known: followed by its hash, gone out without one, or the record before it. */
export function withFate(record: HeldBondRecord, fate: DepositFate): HeldBondRecord | null {
  if (fate.kind === 'waiting') return { ...record, txHash: fate.txHash, pending: true, sentUnknown: undefined };
  if (fate.kind === 'landed') return record.txHash ? record : { ...record, sentUnknown: true, pending: true };
  return record.previous ?? null;
}

/** A deposit that may still land: no new bond is offered beside it. */
export const mayStillLand = (r: HeldBondRecord | null): boolean =>
  Boolean(r?.signing && r.pending && !r.settledAt && r.failedCode === undefined);

/** The code of a transaction's block, or nothing while no block holds it (or the node cannot say). */
export async function includedCode(rest: string, hash: string): Promise<number | undefined> {
  try {
    const res = await fetch(joinUrl(rest, `cosmos/tx/v1beta1/txs/${hash}`));
    if (!res.ok) return undefined;
    const tx = asObject(asObject(await res.json())?.tx_response);
    return tx && tx.code !== null && tx.code !== undefined ? Number(tx.code) : undefined;
  } catch {
    return undefined;
  }
}

/**
 * One look at a deposit that may still land: its block (landed or failed),
 * else its fate again (it may have left the mempool unsent). The record
 * unchanged when nothing is known yet.
 */
export async function followDeposit(record: HeldBondRecord): Promise<HeldBondRecord | null> {
  const s = record.signing;
  if (!s || !mayStillLand(record)) return record;
  if (record.txHash) {
    const code = await includedCode(s.rest, record.txHash);
    if (code === 0) return { ...record, pending: false };
    if (code !== undefined) return { ...record, pending: false, failedCode: code };
  }
  const fate = await depositFate(s).catch(() => undefined);
  // In a block but not yet found by its hash: asked again next time.
  if (!fate || (fate.kind === 'landed' && record.txHash)) return record;
  return withFate(record, fate);
}

/** Stores the record of a deposit about to be signed; throws, signing nothing, when it does not hold. */
export function recordBeforeSigning(assetKey: string, draft: HeldBondRecord): void {
  writeBondRecord(assetKey, draft);
  const held = readBondRecord(assetKey) as HeldBondRecord | null;
  if (!held || held.createdAt !== draft.createdAt || !held.signing) throw new Error(NOT_RECORDED);
  inFlight.add(assetKey);
}

/** The deposit's send has ended (with any outcome); the record may be settled from the chain again. */
export const sendEnded = (assetKey: string) => void inFlight.delete(assetKey);

/**
 * The record after asking the chain about an unsettled one: followed by its
 * hash while it waits in the mempool, the same bond marked when it went out,
 * the record before it when it never did, unchanged when the chain cannot
 * tell (or the send still runs here).
 */
export async function settleRecord(assetKey: string, fate = depositFate): Promise<HeldBondRecord | null> {
  const record = readBondRecord(assetKey) as HeldBondRecord | null;
  if (!record || !isBondUnsettled(record) || inFlight.has(assetKey)) return record;
  const known = await fate(record.signing as SigningDeposit).catch(() => undefined);
  if (known === undefined) return record;
  const next = withFate(record, known);
  writeBondRecord(assetKey, next);
  return next;
}
