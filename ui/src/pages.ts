// Every page is its own module, fetched the first time it is shown; so is the
// banner of unconfirmed EVM sends, which the first paint does not need.
import { lazy } from 'preact/compat';

const portfolio = () => import('./portfolio/PortfolioPage');
export const PortfolioPage = lazy(portfolio);
/**
 * Loads the home page's module (the Portfolio) ahead of its first render: the
 * gate calls it while it waits, so an unlock does not wait for the module to
 * be fetched and compiled after the key is derived (the native side serves
 * no file while it derives).
 */
export const preloadHome = (): void => void portfolio().catch(() => undefined);
export const WalletPage = lazy(() => import('./wallet/WalletPage'));
export const NativeRewardsPage = lazy(() => import('./rewards/NativeRewardsPage'));
export const StakingPage = lazy(() => import('./staking/StakingPage'));
export const NativeValidatorsPage = lazy(() => import('./validators/NativeValidatorsPage'));
export const VaultsPage = lazy(() => import('./hostvaults/VaultsPage'));
export const FundCashPage = lazy(() => import('./fundcash/FundCashPage'));
export const MinePage = lazy(() => import('./mine/MinePage'));
export const ProviderPage = lazy(() => import('./provider/ProviderPage'));
export const PolicyPage = lazy(() => import('./policy/PolicyPage'));
export const VaultGate = lazy(() => import('./vault/VaultGate'));
export const PendingEthTxBanner = lazy(() =>
  import('./eth/PendingEthTxBanner').then((m) => ({ default: m.PendingEthTxBanner })),
);
