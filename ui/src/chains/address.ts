// Bech32 account addresses and the byte-encoding helpers of the interface.
import { base64, bech32, hex } from '@scure/base';

export interface Bech32Parts {
  prefix: string;
  data: Uint8Array;
}

/** Decodes BIP-173 bech32 of any prefix and length; throws on invalid text. */
export function bech32Decode(text: string): Bech32Parts {
  const { prefix, words } = bech32.decode(text as `${string}1${string}`, false);
  return { prefix, data: bech32.fromWords(words) };
}

/** Encodes bytes under a prefix (lower case, at most 90 characters). */
export function bech32Encode(prefix: string, data: Uint8Array): string {
  return bech32.encode(prefix, bech32.toWords(data));
}

/** The same account under another prefix; throws when the text is not bech32. */
export function reencodeAddress(address: string, prefix: string): string {
  return bech32Encode(prefix, bech32Decode(address.trim()).data);
}

/** The account under the chain's prefix, or the empty text when it is not bech32. */
export function addressOn(account: string, chain: { prefix: string }): string {
  try {
    return reencodeAddress(account, chain.prefix);
  } catch {
    return '';
  }
}

/** True for bech32 text of any prefix carrying exactly 20 bytes. */
export function isAccountAddress(text: string): boolean {
  try {
    return bech32Decode(text.trim()).data.length === 20;
  } catch {
    return false;
  }
}

export const bytesToHex = (bytes: Uint8Array): string => hex.encode(bytes);
export const hexToBytes = (text: string): Uint8Array => hex.decode(text.toLowerCase());
export const bytesToBase64 = (bytes: Uint8Array): string => base64.encode(bytes);
export const base64ToBytes = (text: string): Uint8Array => base64.decode(text);
