// What the vault gate's buttons need before they may be pressed, and the
// check a recovery phrase must pass before an existing vault is replaced.
import { validateMnemonic } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english';

export const MIN_PASSWORD = 8;
export const FORGET_WORD = 'FORGET';

/** Non-empty pieces of the trimmed phrase split at runs of white space. */
export function wordCount(phrase: string): number {
  const trimmed = phrase.trim();
  return trimmed ? trimmed.split(/\s+/).length : 0;
}

/** 64 hex digits of either case, optionally after a lower-case "0x"; blanks around are allowed. */
export function isValidKey(key: string): boolean {
  return /^(0x)?[0-9a-fA-F]{64}$/.test(key.trim());
}

/** Long enough (UTF-16 code units) and confirmed. */
export function passwordsReady(password: string, confirm: string): boolean {
  return password.length >= MIN_PASSWORD && password === confirm;
}

export interface GateFields {
  phrase: string;
  key: string;
  password: string;
  confirm: string;
  backup: boolean;
  forget: string;
  busy: boolean;
}

export const canSeal = (f: GateFields) =>
  !f.busy && wordCount(f.phrase) >= 12 && passwordsReady(f.password, f.confirm) && f.backup;
export const canImportKey = (f: GateFields) => !f.busy && isValidKey(f.key) && passwordsReady(f.password, f.confirm);
export const canUnlock = (f: GateFields) => !f.busy && f.password !== '';
export const canReimport = (f: GateFields) =>
  !f.busy && wordCount(f.phrase) >= 12 && passwordsReady(f.password, f.confirm);
export const canForget = (f: GateFields) => !f.busy && f.forget === FORGET_WORD;

/**
 * True when the phrase is a BIP-39 English phrase the native side will take:
 * trimmed, NFKD, words between runs of white space, 12 to 24 words in steps
 * of 3, every word exactly in the list, checksum matching. Synchronous and
 * independent of the page's Web Crypto.
 */
export function isImportablePhrase(phrase: string): boolean {
  const words = phrase.trim().normalize('NFKD').split(/\s+/).filter(Boolean);
  return validateMnemonic(words.join(' '), wordlist);
}

export const PHRASE_REFUSED =
  "that isn't a valid recovery phrase — check every word and its spelling; the current vault was left as it is";

// Order of the secp256k1 group: a private key must lie in [1, n - 1].
const CURVE_ORDER = BigInt('0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141');

/** A key the native import would take: 64 hex digits whose value is a valid secp256k1 scalar. */
export function isImportableKey(key: string): boolean {
  if (!isValidKey(key)) return false;
  const hex = key.trim().replace(/^0x/, '');
  const value = BigInt('0x' + hex);
  return value > 0n && value < CURVE_ORDER;
}

export const KEY_REFUSED =
  "that isn't a usable private key — it must be a number between 1 and the curve order; the current vault was left as it is";
