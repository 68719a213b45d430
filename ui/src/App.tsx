import { Suspense } from 'preact/compat';
import { useRef, useState } from 'preact/hooks';
import { isAccountAddress } from './chains/address';
import { AutoSelfStake } from './liquid/AutoSelfStake';
import { useMinerEffort } from './mine/useMinerEffort';
import { useMinerOptIn } from './mine/useMinerOptIn';
import { useMinerWorker } from './mine/useMinerWorker';
import { inNativeShell } from './native/ipc';
import { useProviderConfig } from './provider/useProviderConfig';
import { useProviderLoop } from './provider/useProviderLoop';
import * as Pages from './pages';
import { PageBoundary } from './pageshell/PageBoundary';
import { isMobileAgent, visibleTabs, type TabKey } from './pageshell/tabs';
import { UpdateBanner } from './pageshell/UpdateBanner';
import { useFocusAfterGate } from './useFocusAfterGate';
import { useRecordsSettle } from './useRecordsSettle';
import { useSwipe } from './useSwipe';
import { useUpdateOffer } from './useUpdateOffer';
import { AccountSwitcher } from './vault/AccountSwitcher';
import type { AccountView } from './native/types';
import { type VaultSession } from './vault/session';
import { useVaultKeepAlive } from './vault/useVaultKeepAlive';
import { useVaultSession } from './vault/useVaultSession';

/** The header's control at the right: lock, back to unlock, reload the vault, or what custody this is. */
function HeaderControl({
  native,
  session,
  gated,
  minerOn,
  viewOnly,
  setTab,
  reload,
}: {
  native: boolean;
  session: VaultSession;
  gated: boolean;
  minerOn: boolean;
  viewOnly: boolean;
  setTab: (tab: TabKey) => void;
  reload: () => void;
}) {
  if (native && session.state === 'unlocked') {
    return (
      <button
        type="button"
        class="watch-only"
        aria-label="Lock — lock the device vault"
        onClick={() => void session.lock().catch(() => undefined)}
      >
        Lock
      </button>
    );
  }
  if (gated && minerOn) {
    return (
      <button
        type="button"
        class="watch-only"
        title="unlock the rest of the wallet"
        onClick={() => setTab('portfolio')}
      >
        🔒 Unlock
      </button>
    );
  }
  if (viewOnly) {
    return (
      <button
        type="button"
        class="watch-only"
        title="device identity changed — re-import your recovery phrase to enable signing here"
        onClick={reload}
      >
        🔑 Reload vault
      </button>
    );
  }
  if (native) {
    return (
      <span class="watch-only" title="keys sealed in the native vault">
        native custody
      </span>
    );
  }
  return (
    <span class="watch-only" title="watch any address; signing is native-only">
      watch + sign
    </span>
  );
}

/** The tab bar. */
function TabNav({
  tabs,
  current,
  setTab,
}: {
  tabs: ReturnType<typeof visibleTabs>;
  current: TabKey;
  setTab: (tab: TabKey) => void;
}) {
  return (
    <nav class="nav">
      {tabs.map((t) => (
        <button
          type="button"
          key={t.key}
          class={t.key === current ? 'nav-btn nav-on' : 'nav-btn'}
          aria-current={t.key === current ? 'page' : undefined}
          onClick={() => setTab(t.key)}
        >
          {t.label}
        </button>
      ))}
    </nav>
  );
}

function Footer({ version }: { version: string }) {
  return (
    <footer class="foot">
      Chain metadata lives in <code>src/chains</code>. The vault is sealed locally; unlocked keys stay in native memory.
      {version && (
        <>
          {' · '}
          <span title="The build you are running. Quote this in any bug report.">v{version}</span>
        </>
      )}
    </footer>
  );
}

/**
 * What an unlock shows first, the unlocked header's tabs and account and the
 * home's summary, drawn while the gate waits, under a cover of the page's own
 * background and out of reach, and gone again once one frame has painted it:
 * the unlock then finds their code run, their text styles and fonts resolved
 * and their glyphs already drawn once.
 */
function BehindGate({ session, tabs }: { session: VaultSession; tabs: ReturnType<typeof visibleTabs> }) {
  const [drawn, setDrawn] = useState(false);
  // A frame's animation callbacks run just before it paints; a task they queue, right after.
  const painted = () => requestAnimationFrame(() => setTimeout(() => setDrawn(true), 0));
  if (drawn) return null;
  const one = [{ index: 0, label: 'Account 1' } as AccountView];
  return (
    <div class="behind-gate" aria-hidden="true" inert>
      {/* All at once, when the home's module is there. */}
      <Suspense fallback={null}>
        <TabNav tabs={tabs} current="portfolio" setTab={() => undefined} />
        <AccountSwitcher session={{ ...session, accounts: one, activeIndex: 0 }} canSign />
        <Pages.HomeBehindGate onDrawn={painted} />
      </Suspense>
    </div>
  );
}

export function App() {
  const native = inNativeShell();
  const isMobile = isMobileAgent(typeof navigator === 'undefined' ? '' : navigator.userAgent);
  const session = useVaultSession();
  useVaultKeepAlive(session);

  const [tab, setTab] = useState<TabKey>('portfolio');
  const [input, setInput] = useState('');
  const [reloadVault, setReloadVault] = useState(false);

  const trimmed = input.trim();
  const watched = isAccountAddress(trimmed) ? trimmed : '';
  const account = native ? session.address : watched;
  const viewOnly = native && session.state === 'view-only';
  const canSign = session.state === 'unlocked';
  useRecordsSettle(native && canSign);
  const gated = native && session.state !== 'unlocked' && session.state !== 'view-only';

  const [optIn, setOptIn] = useMinerOptIn();
  const [effort, setEffort] = useMinerEffort();
  const worker = useMinerWorker(optIn, account, effort, isMobile, native);
  const minerOn = native && optIn;
  const provider = useProviderConfig(native);
  const providerLoop = useProviderLoop(
    native && provider.optIn && provider.auto && provider.ready,
    provider.base,
    provider.providerId,
    provider.token,
  );
  const mineWhileLocked = gated && minerOn && tab === 'mine';

  const [version, offer, dismissOffer] = useUpdateOffer(native, isMobile);
  const [onTouchStart, onTouchEnd] = useSwipe(tab, gated, setTab);

  const tabs = visibleTabs(native);
  const current: TabKey = tabs.some((t) => t.key === tab) ? tab : 'portfolio';
  const showNav = !gated || minerOn;
  const showGate = (gated && !mineWhileLocked) || (viewOnly && reloadVault);
  const header = useRef<HTMLElement>(null);
  useFocusAfterGate(showGate, header);

  const page = () => {
    const props = { account, native, canSign };
    switch (current) {
      case 'portfolio':
        return <Pages.PortfolioPage {...props} />;
      case 'wallet':
        return (
          <Pages.WalletPage
            native={native}
            nativeAccount={account}
            canSign={canSign}
            input={input}
            setInput={setInput}
          />
        );
      case 'rewards':
        return <Pages.NativeRewardsPage account={account} native={native} />;
      case 'staking':
        return <Pages.StakingPage {...props} />;
      case 'validators':
        return <Pages.NativeValidatorsPage account={account} native={native} />;
      case 'vaults':
        return <Pages.VaultsPage {...props} />;
      case 'fundcash':
        return <Pages.FundCashPage {...props} />;
      case 'mine':
        return (
          <Pages.MinePage
            account={worker.account}
            optIn={optIn}
            setOptIn={setOptIn}
            workerState={worker.state}
            effort={effort}
            setEffort={setEffort}
            isMobile={isMobile}
          />
        );
      case 'provider':
        return <Pages.ProviderPage account={account} native={native} cfg={provider} loop={providerLoop} />;
      case 'policy':
        return <Pages.PolicyPage {...props} session={session} />;
    }
  };

  return (
    <div class="app" onTouchStart={onTouchStart} onTouchEnd={onTouchEnd}>
      <header class="top" ref={header}>
        <div class="brand">
          <h1>MORV</h1>
          {showNav && <TabNav tabs={tabs} current={current} setTab={setTab} />}
        </div>
        <div class="top-right">
          {native && (session.state === 'unlocked' || session.state === 'view-only') && (
            <AccountSwitcher session={session} canSign={canSign} />
          )}
          <HeaderControl
            native={native}
            session={session}
            gated={gated}
            minerOn={minerOn}
            viewOnly={viewOnly}
            setTab={setTab}
            reload={() => setReloadVault(true)}
          />
        </div>
      </header>
      {native && (
        <Suspense fallback={null}>
          <Pages.PendingEthTxBanner account={account} />
        </Suspense>
      )}
      {offer && <UpdateBanner offer={offer} running={version} onDismiss={dismissOffer} />}
      {!gated && <AutoSelfStake account={account} native={native} canSign={canSign} />}
      {/* What the shell handed to the page area, for anyone inspecting the page (the page tests read it here). */}
      <div
        class="page-area"
        data-tab={current}
        data-gate={showGate ? 'shown' : 'hidden'}
        data-account={account}
        data-native={String(native)}
        data-can-sign={String(canSign)}
      >
        <PageBoundary key={showGate ? 'gate' : current}>
          <Suspense fallback={<div class="empty-panel page-loading">Loading wallet surface…</div>}>
            {showGate ? (
              <Pages.VaultGate session={session} onExit={viewOnly ? () => setReloadVault(false) : undefined} />
            ) : (
              page()
            )}
          </Suspense>
        </PageBoundary>
      </div>
      {native && showGate ? <BehindGate session={session} tabs={tabs} /> : null}
      <Footer version={version} />
    </div>
  );
}

export default App;
