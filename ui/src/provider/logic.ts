// The provider's pure pieces: content-id spellings, the challenge a held
// replica is proved against, and the figures the page shows.
import { sha256 } from '@noble/hashes/sha256';
import { shortenMiddle } from '../chains/format';
import { bytesToHex } from '../native/encoding';
import type { Challenge } from '../native/types';

const CID_PREFIX = 'sha256:';

/** The cid with its first "sha256:" removed. */
export function stripCidPrefix(cid: string): string {
  const at = cid.indexOf(CID_PREFIX);
  return at < 0 ? cid : cid.slice(0, at) + cid.slice(at + CID_PREFIX.length);
}

/**
 * The one spelling two content ids are compared in: trimmed, lower case,
 * without a leading "sha256:" (the native store accepts every such spelling
 * of the same digest as the same blob).
 */
export function normaliseCid(cid: string): string {
  const lower = cid.trim().toLowerCase();
  return lower.startsWith(CID_PREFIX) ? lower.slice(CID_PREFIX.length) : lower;
}

/** First 10 and last 6 characters of the stripped cid. */
export function shortCid(cid: string): string {
  return shortenMiddle(stripCidPrefix(cid), 10, 6, 0);
}

export function formatBytes(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(2)} MB`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)} kB`;
  return `${n} B`;
}

/** SHA-256 of the bytes as lower-case hex (no web cryptography needed, so it
 * also runs where `crypto.subtle` is missing). */
export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  return bytesToHex(sha256(bytes));
}

/** Blobs above this many bytes are proved with the full storage proof. */
export const SUCCINCT_MAX_BYTES = 1024;

/**
 * The challenge of one replica. The nonce decides the proved leaf, so it is
 * fresh each time: nowMs in hex and a random integer below 1,000,000.
 */
export function buildChallenge(
  cid: string,
  size: number,
  contractId: string,
  providerId: string,
  nowMs: number,
  random: () => number = Math.random,
): Challenge {
  const head = stripCidPrefix(cid).slice(0, 8);
  const time = nowMs.toString(16);
  const nonce = Math.floor(random() * 1_000_000).toString(16);
  return {
    verdict_id: `wallet-${providerId || 'demo'}-${head}-${time}`,
    contract_id: contractId,
    provider_id: providerId || 'wallet-provider',
    cid,
    replica_id: `${cid}-r0`,
    archive_class: 'PUBLIC_RENTED',
    proof_family: size > SUCCINCT_MAX_BYTES ? 'cryptographic_storage_proof' : 'succinct_pdp',
    worldview_id: 'wv-mainnet-live-proving',
    challenge_nonce: `wallet-${time}-${nonce}`,
    proof_id: `wallet-proof-${head}`,
  };
}

/** A thrown value as the cycle's notes show it: an Error reads "Error: message". */
export const thrownText = (e: unknown): string => String(e);
