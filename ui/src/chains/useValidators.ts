// A chain's validator set, read through the shared cache.
import { cached } from '../native/cache';
import { fetchJson, joinUrl } from '../native/http';
import { errorText } from './errors';
import type { ChainRecord } from './registry';
import { VALIDATORS_TTL_MS, validatorsFrom, validatorsKey, type ValidatorsState } from './staking';
import { useKeyed } from './useKeyed';

export function useValidators(chain: ChainRecord, refreshKey = ''): ValidatorsState {
  const active = chain.queryMode === 'rest-bank' && Boolean(chain.rest);
  const rest = chain.rest;
  return useKeyed<ValidatorsState>(
    [rest, chain.queryMode, chain.prefix, refreshKey].join('\n'),
    () =>
      active
        ? { loading: true, validators: [], totalBonded: 0 }
        : { loading: false, validators: [], totalBonded: 0, unavailable: chain.notes },
    (set) => {
      if (!active) return;
      cached(validatorsKey(rest, refreshKey), VALIDATORS_TTL_MS, () =>
        fetchJson(joinUrl(rest, 'cosmos/staking/v1beta1/validators?pagination.limit=300')),
      ).then(
        (reply) => set({ loading: false, ...validatorsFrom(chain, reply) }),
        (e) => set({ loading: false, validators: [], totalBonded: 0, error: errorText(e) }),
      );
    },
  );
}
