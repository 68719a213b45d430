// The safe-address form's own checks and texts: each names the field it is about and what to enter.
import { isAccountAddress } from '../chains/address';

const ETH_ADDRESS = /^0x[0-9a-f]{40}$/i;

/** The field that cannot be saved and what to enter instead, or the empty text. */
export function badSafeField(cosmos: string, eth: string): string {
  if (cosmos.trim() && !isAccountAddress(cosmos))
    return 'Cosmos safe: not a valid account address — enter a bech32 address such as cosmos1… or morv1…';
  if (eth.trim() && !ETH_ADDRESS.test(eth.trim()))
    return 'Ethereum safe: not a valid address — enter 0x followed by 40 hex digits';
  return '';
}

export function saveErrorText(text: string): string {
  if (text === 'address encoding failed')
    return 'Safe address not saved: address encoding failed — check the Cosmos and Ethereum safe fields.';
  return text ? `Safe address not saved: ${text}` : 'could not save the safe address';
}
