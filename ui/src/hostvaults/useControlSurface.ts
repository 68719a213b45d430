import { readControlSurface, type ControlSurface, type LoadState } from '../services/vaults';
import { useVaultRead } from './useVaultRead';

/** What the service keeps for a Cosmos identity; a reply without a control surface is an empty one. */
export function useControlSurface(cosmos: string, refresh = ''): LoadState<ControlSurface> {
  const c = cosmos.trim();
  return useVaultRead(c ? JSON.stringify([c, refresh]) : null, () => readControlSurface(c));
}
