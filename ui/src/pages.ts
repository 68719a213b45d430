// Every page is its own module, fetched the first time it is shown; so is the
// banner of unconfirmed EVM sends, which the first paint does not need.
import { createElement, type ComponentType } from 'preact';
import { lazy } from 'preact/compat';
import { useState } from 'preact/hooks';
import type { PortfolioPageProps } from './portfolio/PortfolioPage';

let loadedHome: ComponentType<PortfolioPageProps> | undefined;
const portfolio = () => import('./portfolio/PortfolioPage').then((m) => ((loadedHome = m.PortfolioPage), m));
const LazyPortfolio = lazy(portfolio);
/**
 * The home page. Once its module is loaded it is drawn at once, with no
 * loading state in between; which of the two a mount uses stays for that mount.
 */
export function PortfolioPage(props: PortfolioPageProps) {
  const [Page] = useState(() => loadedHome ?? LazyPortfolio);
  return createElement(Page, props);
}
/**
 * The home's summary as it first paints, for the shell to draw unseen
 * while the vault gate waits (see PortfolioBehindGate): the home page's module
 * is loaded then, so an unlock does not wait for it to be fetched and compiled
 * after the key is derived (the native side serves no file while it derives).
 */
export const HomeBehindGate = lazy((): Promise<{ default: ComponentType<{ onDrawn: () => void }> }> =>
  portfolio().then(
    (m) => ({ default: m.PortfolioBehindGate }),
    // Nothing to draw: the page itself says so when it is shown.
    () => ({ default: ({ onDrawn }) => (queueMicrotask(onDrawn), null) }),
  ),
);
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
