// What the vault gate's buttons need before they may be pressed, and the
// check a recovery phrase must pass before an existing vault is replaced.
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

export const canSeal = (f: GateFields) => !f.busy && wordCount(f.phrase) >= 12 && passwordsReady(f.password, f.confirm) && f.backup;
export const canImportKey = (f: GateFields) => !f.busy && isValidKey(f.key) && passwordsReady(f.password, f.confirm);
export const canUnlock = (f: GateFields) => !f.busy && f.password !== '';
export const canReimport = (f: GateFields) => !f.busy && wordCount(f.phrase) >= 12 && passwordsReady(f.password, f.confirm);
export const canForget = (f: GateFields) => !f.busy && f.forget === FORGET_WORD;

export type Digest = (data: Uint8Array) => Promise<Uint8Array>;

/** SHA-256 of the page's Web Crypto; undefined where the page has none. */
const pageSha256: Digest | undefined =
  typeof globalThis.crypto?.subtle?.digest === 'function'
    ? async (data) => new Uint8Array(await globalThis.crypto.subtle.digest('SHA-256', data))
    : undefined;

let wordIndex: Map<string, number> | undefined;
const indexOfWord = (word: string) => (wordIndex ??= new Map(wordlist.map((w, i) => [w, i]))).get(word);

/**
 * True when the phrase is a BIP-39 English phrase the native side will take:
 * trimmed, NFKD, words between runs of white space, 12 to 24 words in steps
 * of 3, every word exactly in the list, checksum matching. Without a digest
 * the checksum cannot be tested and only the words are (null).
 */
export async function isImportablePhrase(phrase: string, sha256: Digest | null = pageSha256 ?? null): Promise<boolean> {
  const words = phrase.trim().normalize('NFKD').split(/\s+/).filter(Boolean);
  if (![12, 15, 18, 21, 24].includes(words.length)) return false;
  const bits: number[] = [];
  for (const w of words) {
    const i = indexOfWord(w);
    if (i === undefined) return false;
    for (let b = 10; b >= 0; b--) bits.push((i >> b) & 1);
  }
  if (!sha256) return true;
  const checksumBits = words.length / 3;
  const entropy = new Uint8Array((bits.length - checksumBits) / 8);
  for (let i = 0; i < entropy.length * 8; i++) entropy[i >> 3] |= bits[i] << (7 - (i & 7));
  const hash = await sha256(entropy);
  for (let i = 0; i < checksumBits; i++) {
    if (((hash[i >> 3] >> (7 - (i & 7))) & 1) !== bits[entropy.length * 8 + i]) return false;
  }
  return true;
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
