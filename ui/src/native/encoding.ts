// Byte encodings shared by the interface: bech32 addresses, hexadecimal,
// standard Base64 with padding, and UTF-8.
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

export const bytesToHex = (bytes: Uint8Array): string => hex.encode(bytes);
export const hexToBytes = (text: string): Uint8Array => hex.decode(text.toLowerCase());
export const bytesToBase64 = (bytes: Uint8Array): string => base64.encode(bytes);
/** Strict standard Base64; throws on any other text. */
export const base64ToBytes = (text: string): Uint8Array => base64.decode(text);

export const utf8Bytes = (text: string): Uint8Array => new TextEncoder().encode(text);
/** UTF-8 text of the bytes; invalid sequences become U+FFFD. */
export const utf8Text = (bytes: Uint8Array): string => new TextDecoder().decode(bytes);
