import { readVaultInspection, type LoadState, type WalletView } from '../services/vaults';
import { useVaultRead } from './useVaultRead';

/** One recorded vault's detail view, or notFound. */
export function useVaultInspection(cosmos: string, hostId: string, userVaultId: string): LoadState<WalletView> {
  const args = [cosmos.trim(), hostId.trim(), userVaultId.trim()];
  return useVaultRead(args.every(Boolean) ? JSON.stringify(args) : null, () => readVaultInspection(args));
}
