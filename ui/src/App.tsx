import { Suspense } from 'preact/compat';
import { useEffect, useRef, useState } from 'preact/hooks';
import { isAccountAddress } from './chains/address';
import { errorText } from './chains/errors';
import { AutoSelfStake } from './liquid/AutoSelfStake';
import { PendingEthTxBanner } from './eth/PendingEthTxBanner';
import { useMinerEffort, useMinerOptIn, useMinerWorker } from './mine/hooks';
import { appVersion, updateNotice } from './native/commands';
import { inNativeShell } from './native/ipc';
import { useProviderConfig, useProviderLoop } from './provider/hooks';
import { readStored, writeStored } from './native/storage';
import * as Pages from './pages';
import { PageBoundary } from './shell/PageBoundary';
import { isMobileAgent, swipeTarget, visibleTabs, type TabKey } from './shell/tabs';
import { UpdateBanner, type UpdateOffer } from './shell/UpdateBanner';
import { isNewerVersion } from './shell/version';
import { AccountSwitcher } from './vault/AccountSwitcher';
import { useVaultKeepAlive, useVaultSession } from './vault/session';

export const DISMISSED_KEY = 'wallet.updateDismissedVersion';

export function App() {
  const native = inNativeShell();
  const isMobile = isMobileAgent(typeof navigator === 'undefined' ? '' : navigator.userAgent);
  const session = useVaultSession();
  useVaultKeepAlive(session);

  const [tab, setTab] = useState<TabKey>('portfolio');
  const [input, setInput] = useState('');
  const [version, setVersion] = useState('');
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [reloadVault, setReloadVault] = useState(false);
  const touchStart = useRef<{ x: number; y: number } | null>(null);
  const updateAsked = useRef(false);

  const trimmed = input.trim();
  const watched = isAccountAddress(trimmed) ? trimmed : '';
  const account = native ? session.address : watched;
  const viewOnly = native && session.state === 'view-only';
  const canSign = session.state === 'unlocked';
  const gated = native && session.state !== 'unlocked' && session.state !== 'view-only';

  const [optIn, setOptIn] = useMinerOptIn();
  const [effort, setEffort] = useMinerEffort();
  const worker = useMinerWorker(optIn, account, effort, isMobile, native);
  const minerOn = native && optIn;
  const provider = useProviderConfig(native);
  const providerLoop = useProviderLoop(
    native && provider.optIn && provider.auto && provider.ready,
    provider.base, provider.providerId, provider.token);
  const mineWhileLocked = gated && minerOn && tab === 'mine';

  useEffect(() => {
    if (!native) return;
    let live = true;
    appVersion().then(
      (v) => live && setVersion(String(v)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [native]);

  useEffect(() => {
    if (!native || !version || isMobile || updateAsked.current) return;
    updateAsked.current = true;
    let live = true;
    updateNotice().then(
      (n) => {
        if (!live || !n) return;
        if (isNewerVersion(n.version, version) && n.version !== readStored(DISMISSED_KEY)) {
          setOffer({ version: n.version, notes: n.notes ?? '', page: n.download_page });
        }
      },
      (e) => console.warn(`[update check] ${errorText(e)}`),
    );
    return () => {
      live = false;
    };
  }, [native, version, isMobile]);

  const dismissOffer = () => {
    if (!offer) return;
    writeStored(DISMISSED_KEY, offer.version);
    setOffer(null);
  };

  const onTouchStart = (e: TouchEvent) => {
    const t = e.changedTouches[0];
    if (t) touchStart.current = { x: t.clientX, y: t.clientY };
  };
  const onTouchEnd = (e: TouchEvent) => {
    const start = touchStart.current;
    touchStart.current = null;
    const t = e.changedTouches[0];
    if (!start || !t || gated || document.querySelector('.modal-backdrop')) return;
    const next = swipeTarget(tab, t.clientX - start.x, t.clientY - start.y);
    if (next) setTab(next);
  };

  const tabs = visibleTabs(native);
  const current: TabKey = tabs.some((t) => t.key === tab) ? tab : 'portfolio';
  const showNav = !gated || minerOn;
  const showGate = (gated && !mineWhileLocked) || (viewOnly && reloadVault);

  const page = () => {
    const props = { account, native, canSign };
    switch (current) {
      case 'portfolio':
        return <Pages.PortfolioPage {...props} />;
      case 'wallet':
        return <Pages.WalletPage native={native} nativeAccount={account} canSign={canSign} input={input} setInput={setInput} />;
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

  let control;
  if (native && session.state === 'unlocked') {
    control = (
      <button type="button" class="watch-only" aria-label="Lock — lock the device vault" onClick={() => void session.lock().catch(() => undefined)}>
        Lock
      </button>
    );
  } else if (gated && minerOn) {
    control = (
      <button type="button" class="watch-only" title="unlock the rest of the wallet" onClick={() => setTab('portfolio')}>
        🔒 Unlock
      </button>
    );
  } else if (viewOnly) {
    control = (
      <button
        type="button"
        class="watch-only"
        title="device identity changed — re-import your recovery phrase to enable signing here"
        onClick={() => setReloadVault(true)}
      >
        🔑 Reload vault
      </button>
    );
  } else if (native) {
    control = (
      <span class="watch-only" title="keys sealed in the native vault">
        native custody
      </span>
    );
  } else {
    control = (
      <span class="watch-only" title="watch any address; signing is native-only">
        watch + sign
      </span>
    );
  }

  return (
    <div class="app" onTouchStart={onTouchStart} onTouchEnd={onTouchEnd}>
      <header class="top">
        <div class="brand">
          <h1>MORV</h1>
          {showNav && (
            <nav class="nav">
              {tabs.map((t) => (
                <button
                  type="button"
                  key={t.key}
                  class={t.key === current ? 'nav-btn nav-on' : 'nav-btn'}
                  onClick={() => setTab(t.key)}
                >
                  {t.label}
                </button>
              ))}
            </nav>
          )}
        </div>
        <div class="top-right">
          {native && (session.state === 'unlocked' || session.state === 'view-only') && (
            <AccountSwitcher session={session} canSign={canSign} />
          )}
          {control}
        </div>
      </header>
      {native && <PendingEthTxBanner account={account} />}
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
      <footer class="foot">
        Chain metadata lives in <code>src/chains</code>. The vault is sealed locally; unlocked keys stay in native memory.
        {version && (
          <>
            {' · '}
            <span title="The build you are running. Quote this in any bug report.">v{version}</span>
          </>
        )}
      </footer>
    </div>
  );
}

export default App;
