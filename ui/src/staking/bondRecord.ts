// The bond's record written before its deposit is signed. While the deposit
// is being signed the record names the sender and the sequence it is signed
// at; a page closed meanwhile leaves it, and the next open asks the chain
// whether the sender's sequence has passed that one before it offers
// anything else: if not, the deposit never went out and the record before
// it comes back; if so, the bond is followed like any other.
import { fetchAccountInfo } from '../native/http';
import { readBondRecord, writeBondRecord, type BondRecord } from '../liquid/sources';

/** The deposit being signed: who signs it, where its account is read, and at which sequence. */
export interface SigningDeposit {
  sender: string;
  rest: string;
  sequence: string;
}

export interface HeldBondRecord extends BondRecord {
  signing?: SigningDeposit;
  /** The record this one replaced, back in place when the deposit never went out. */
  previous?: BondRecord | null;
  /** The chain says the deposit went out, but its transaction id was never returned. */
  sentUnknown?: boolean;
}

export const NOT_RECORDED = 'The wallet could not store the record of this bond, so nothing was signed. Try again.';

/** A record whose deposit the chain has not yet said went out or not: nothing else is offered until it has. */
export const isUnsettled = (r: HeldBondRecord | null): boolean => Boolean(r?.signing && !r.txHash && !r.sentUnknown);

/** Deposits being signed in this page: their outcome is not asked of the chain while the send runs. */
const inFlight = new Set<string>();

/** Whether the sender's account has passed the sequence the deposit was signed at. */
export async function depositWentOut(s: SigningDeposit): Promise<boolean> {
  const info = await fetchAccountInfo(s.rest, s.sender);
  return BigInt(info.sequence) > BigInt(s.sequence);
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
 * The record after asking the chain about an unsettled one: the record
 * before it when the deposit never went out, the same bond marked when it
 * did, unchanged when the chain cannot tell (or the send still runs here).
 */
export async function settleRecord(assetKey: string, went = depositWentOut): Promise<HeldBondRecord | null> {
  const record = readBondRecord(assetKey) as HeldBondRecord | null;
  if (!record || !isUnsettled(record) || inFlight.has(assetKey)) return record;
  const out = await went(record.signing as SigningDeposit).catch(() => undefined);
  if (out === undefined) return record;
  const next: HeldBondRecord | null = out ? { ...record, sentUnknown: true, pending: true } : (record.previous ?? null);
  writeBondRecord(assetKey, next);
  return next;
}
