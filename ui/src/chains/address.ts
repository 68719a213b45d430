// Bech32 account addresses; the byte encodings themselves live in native/encoding.
import { bech32Decode, bech32Encode } from '../native/encoding';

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
