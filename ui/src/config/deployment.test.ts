import { bech32 } from '@scure/base';
import { describe, expect, it } from 'vitest';
import { DEFAULT_VALIDATORS, SERVICE_ADDRESSES } from './deployment';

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

  it.each(Object.entries(OPERATOR_PREFIX))(
    '%s: a bech32 operator address of that chain over a 20-byte id',
    (chain, prefix) => {
      const address = (DEFAULT_VALIDATORS as Record<string, string>)[chain];
      const decoded = bech32.decode(address as `${string}1${string}`);
      expect(decoded.prefix).toBe(prefix);
      expect(bech32.fromWords(decoded.words)).toHaveLength(20);
    },
  );
});

describe('the service addresses', () => {
  const evm = /^0x[0-9a-fA-F]{40}$/;
  it('name an EVM address for the pool, the registry and the vault intake of both host chains', () => {
    expect(SERVICE_ADDRESSES.bridge_pool_evm_address).toMatch(evm);
    expect(SERVICE_ADDRESSES.delegation_registry_address).toMatch(evm);
    expect(Object.keys(SERVICE_ADDRESSES.vault_intake_contracts).sort()).toEqual([
      'ethereum-mainnet',
      'polygon-pos-mainnet',
    ]);
    for (const a of Object.values(SERVICE_ADDRESSES.vault_intake_contracts)) expect(a).toMatch(evm);
    expect(SERVICE_ADDRESSES.vault_intake_selector).toMatch(/^[0-9a-f]{8}$/);
  });

  it.each(['bridge_swap_address', 'bridge_pool_intake_address', 'bridge_deposit_bridge_address'] as const)(
    '%s is a bridge chain account',
    (key) => {
      const decoded = bech32.decode(SERVICE_ADDRESSES[key] as `${string}1${string}`);
      expect(decoded.prefix).toBe('bridge');
      expect(bech32.fromWords(decoded.words)).toHaveLength(20);
    },
  );
});
