import { readDemoVaultView, type LoadState, type WalletView } from '../services/vaults';
import { useVaultRead } from './useVaultRead';

/** The demo vault's detail view, read once on mount. */
export function useDemoVaultView(): LoadState<WalletView> {
  return useVaultRead('demo', readDemoVaultView);
}
