import { bech32 } from '@scure/base';
import { describe, expect, it } from 'vitest';
import { DEFAULT_VALIDATORS } from './deployment';

// The validator operator prefix of each host chain the wallet bonds on.
const OPERATOR_PREFIX: Record<string, string> = {
  'cosmoshub-4': 'cosmosvaloper',
  celestia: 'celestiavaloper',
  'lava-mainnet-1': 'lava@valoper',
  'osmosis-1': 'osmovaloper',
  'axelar-dojo-1': 'axelarvaloper',
  'akashnet-2': 'akashvaloper',
};

describe('the default validators', () => {
  it('name one validator of every host chain and no other chain', () => {
    expect(Object.keys(DEFAULT_VALIDATORS).sort()).toEqual(Object.keys(OPERATOR_PREFIX).sort());
  });

  it.each(Object.entries(OPERATOR_PREFIX))('%s: a bech32 operator address of that chain over a 20-byte id', (chain, prefix) => {
    const address = (DEFAULT_VALIDATORS as Record<string, string>)[chain];
    const decoded = bech32.decode(address as `${string}1${string}`);
    expect(decoded.prefix).toBe(prefix);
    expect(bech32.fromWords(decoded.words)).toHaveLength(20);
  });
});
