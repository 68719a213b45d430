// The Wallet tab: one account across every chain of the registry, with the
// receive, history and signing dialogs that start from here.
import { useCallback, useState } from 'preact/hooks';
import { isAccountAddress, reencodeAddress } from '../chains/address';
import { IBC_TICKERS } from '../chains/denoms';
import { shortenMiddle } from '../chains/format';
import { CHAINS, ibcSourceChains, mintRouteFor, type ChainRecord } from '../chains/registry';
import { NativeIbcTransferModal, NativeSendModal, NativeSwapModal, SwapQuoteModal } from '../dialogs';
import { NO_ASSIST } from '../pageshell/fields';
import { ChainCard } from './ChainCard';
import { agoText, hueOf } from './homeText';
import { HistoryModal } from './HistoryModal';
import { ReceiveModal } from './ReceiveModal';
import { useRefreshClock } from './useRefreshClock';

export interface WalletPageProps {
  native: boolean;
  nativeAccount: string;
  canSign: boolean;
  input: string;
  setInput: (text: string) => void;
}

const SIGNING_OFF = 'signing disabled — view-only device';

type Dialog = { kind: 'receive' | 'history' | 'send'; chain: ChainRecord } | { kind: 'mint' | 'ibc' | 'swap' } | null;

type Refresh = ReturnType<typeof useRefreshClock>;

function AccountSummary(p: {
  text: string;
  coreForm: string;
  native: boolean;
  canSign: boolean;
  mintLive: boolean;
  hasIbc: boolean;
  firstReadable: ChainRecord;
  refresh: Refresh;
  setDialog: (d: Dialog) => void;
  onSend: (chain: ChainRecord) => void;
  onReceive: (chain: ChainRecord) => void;
  onHistory: (chain: ChainRecord) => void;
}) {
  const { text, native, canSign, firstReadable, refresh } = p;
  const viewOnlyHere = native && !canSign;
  const signTitle = viewOnlyHere ? SIGNING_OFF : undefined;
  const readableCount = CHAINS.filter((c) => c.queryMode === 'rest-bank').length;
  const addressOnly = CHAINS.length - readableCount;
  return (
    <section class="summary">
      <div class="summary-head">
        <div class="summary-avatar" style={{ background: `hsl(${hueOf(p.coreForm)}, 52%, 45%)` }} />
        <div class="summary-title">
          <div class="summary-h">Account loaded</div>
          <div class="summary-sub">one account across the stack</div>
        </div>
        <div class="summary-actions">
          <button
            type="button"
            class="btn"
            disabled={!canSign}
            title={signTitle}
            onClick={() => p.onSend(firstReadable)}
          >
            Send
          </button>
          {native && p.mintLive && (
            <button
              type="button"
              class="btn"
              disabled={!canSign}
              title={signTitle}
              onClick={() => p.setDialog({ kind: 'mint' })}
            >
              Buy KELV
            </button>
          )}
          {native && p.hasIbc && (
            <button
              type="button"
              class="btn"
              disabled={!canSign}
              title={viewOnlyHere ? SIGNING_OFF : 'send to your own address on another stack chain over IBC'}
              onClick={() => p.setDialog({ kind: 'ibc' })}
            >
              IBC transfer
            </button>
          )}
          <button
            type="button"
            class="btn"
            title="quote any swap; convert INJ→ETH on a signing device"
            onClick={() => p.setDialog({ kind: 'swap' })}
          >
            Swap
          </button>
          <button type="button" class="btn" onClick={() => p.onReceive(CHAINS[0])}>
            Receive
          </button>
          <button type="button" class="btn" onClick={() => p.onHistory(firstReadable)}>
            History
          </button>
          <button type="button" class="btn" onClick={refresh.refresh}>
            ↻ Refresh
          </button>
        </div>
      </div>
      <dl class="summary-rows">
        <div>
          <dt>Source address</dt>
          <dd class="mono" title={text}>
            {shortenMiddle(text, 14, 8)}
          </dd>
        </div>
        <div>
          <dt>Account bytes</dt>
          <dd>same account across current prefixes</dd>
        </div>
        <div>
          <dt>Chains checked</dt>
          <dd>
            {readableCount} live / {addressOnly} address-only
          </dd>
        </div>
        <div>
          <dt>Last refreshed</dt>
          <dd class="last-refreshed">
            {refresh.lastRefresh.text === text
              ? agoText(refresh.lastRefresh.at, refresh.clock)
              : agoText(refresh.clock, refresh.clock)}
          </dd>
        </div>
      </dl>
    </section>
  );
}

/** Raw denominations, chain ids and endpoints, folded away. */
function AdvancedDetails() {
  return (
    <details class="advanced">
      <summary>Advanced</summary>
      <div class="adv-block">
        <h4>Raw denoms</h4>
        <dl class="adv-rows">
          {CHAINS.map((c) => (
            <div key={`chain-${c.id}`}>
              <dt>{c.displayDenom}</dt>
              <dd class="mono" title={c.denom}>
                {c.denom}
              </dd>
            </div>
          ))}
          {IBC_TICKERS.map((t) => (
            <div key={t.denom}>
              <dt>{t.ticker}</dt>
              <dd class="mono" title={t.denom}>
                {t.denom}
              </dd>
            </div>
          ))}
        </dl>
      </div>
      <div class="adv-block">
        <h4>Chain IDs</h4>
        <dl class="adv-rows">
          {CHAINS.map((c) => (
            <div key={c.id}>
              <dt>{c.name}</dt>
              <dd>{c.id}</dd>
            </div>
          ))}
        </dl>
      </div>
      <div class="adv-block">
        <h4>RPC / REST status</h4>
        <dl class="adv-rows">
          {CHAINS.map((c) => (
            <div key={c.id}>
              <dt>
                {c.name} · {c.statusLabel}
              </dt>
              <dd class="mono" title={c.rest ? `${c.rpc} · ${c.rest}` : c.rpc}>
                {c.rpc}
              </dd>
            </div>
          ))}
        </dl>
      </div>
    </details>
  );
}

/** The open dialog, when the account and this device allow it. */
function WalletDialog({
  dialog,
  text,
  native,
  canSign,
  mintLive,
  hasIbc,
  close,
}: {
  dialog: NonNullable<Dialog>;
  text: string;
  native: boolean;
  canSign: boolean;
  mintLive: boolean;
  hasIbc: boolean;
  close: () => void;
}) {
  switch (dialog.kind) {
    case 'receive':
      return <ReceiveModal account={text} initialChain={dialog.chain} onClose={close} />;
    case 'history':
      return <HistoryModal account={text} initialChain={dialog.chain} onClose={close} />;
    case 'send':
      return canSign ? (
        <NativeSendModal initialChain={dialog.chain} watchedAccount={text} native={native} onClose={close} />
      ) : null;
    case 'mint':
      return native && mintLive && canSign ? <NativeSwapModal account={text} onClose={close} /> : null;
    case 'ibc':
      return native && hasIbc && canSign ? <NativeIbcTransferModal account={text} onClose={close} /> : null;
    case 'swap':
      return <SwapQuoteModal account={text} canSign={canSign} native={native} onClose={close} />;
  }
  return null;
}

/** Outside the window: the address to watch. */
function WatchBar({ input, setInput }: { input: string; setInput: (text: string) => void }) {
  return (
    <div class="addr-bar">
      <input
        aria-label="address to watch"
        placeholder="paste a MORV stack address"
        value={input}
        {...NO_ASSIST}
        onInput={(e) => setInput((e.currentTarget as HTMLInputElement).value)}
      />
      {input !== '' && (
        <button type="button" class="clear" onClick={() => setInput('')}>
          clear
        </button>
      )}
    </div>
  );
}

export function WalletPage({ native, nativeAccount, canSign, input, setInput }: WalletPageProps) {
  const [dialog, setDialog] = useState<Dialog>(null);

  const onReceive = useCallback((chain: ChainRecord) => setDialog({ kind: 'receive', chain }), []);
  const onHistory = useCallback((chain: ChainRecord) => setDialog({ kind: 'history', chain }), []);
  const onSend = useCallback((chain: ChainRecord) => setDialog({ kind: 'send', chain }), []);
  const close = useCallback(() => setDialog(null), []);

  const viewOnlyHere = native && !canSign;
  const text = native ? nativeAccount : input.trim();
  const valid = native || (text !== '' && isAccountAddress(text));
  let coreForm = text;
  if (valid) {
    try {
      coreForm = reencodeAddress(text, 'morv');
    } catch {
      coreForm = text;
    }
  }
  const refresh = useRefreshClock(text);
  const mintLive = mintRouteFor('morv')?.live === true;
  const hasIbc = ibcSourceChains().length > 0;
  const firstReadable = CHAINS.find((c) => c.queryMode === 'rest-bank') ?? CHAINS[0];

  let body;
  if (!text) {
    body = (
      <div class="empty-panel">No account loaded yet. Paste an address to view balances and receive addresses.</div>
    );
  } else if (!valid) {
    body = (
      <div class="empty-panel invalid">
        That doesn't look like a valid address yet — check the prefix and characters.
      </div>
    );
  } else {
    body = (
      <>
        <AccountSummary
          text={text}
          coreForm={coreForm}
          native={native}
          canSign={canSign}
          mintLive={mintLive}
          hasIbc={hasIbc}
          firstReadable={firstReadable}
          refresh={refresh}
          setDialog={setDialog}
          onSend={onSend}
          onReceive={onReceive}
          onHistory={onHistory}
        />
        <div class="grid">
          {CHAINS.map((c) => (
            <ChainCard
              key={c.id}
              chain={c}
              input={text}
              globalTok={refresh.tok}
              canSign={canSign}
              onReceive={onReceive}
              onSend={onSend}
              onHistory={onHistory}
            />
          ))}
        </div>
        <AdvancedDetails />
      </>
    );
  }

  return (
    <div class="wallet">
      {native && (
        <p class="page-intro">
          Your accounts across the MORV stack — balances, receive, and signed sends from the device vault.
        </p>
      )}
      {viewOnlyHere && (
        <div class="view-only-banner">
          View-only on this device — machine identity is uncertain, so signing is disabled. Balances and history are
          read from your saved address, which is shown <strong>unverified</strong> here (it can't be re-derived from the
          seed without unlocking) — confirm it on an unlocked device before depositing. Re-import from your recovery
          phrase to sign here.
        </div>
      )}
      {!native && !text && (
        <div class="hero">
          <h2 class="hero-title">Load a MORV stack account</h2>
          <p class="hero-sub">
            Paste a MORV, Zidad, Bridge, or Liquid address to view balances, receive, and sign normal chain sends with
            the native signer.
          </p>
        </div>
      )}
      {!native && <WatchBar input={input} setInput={setInput} />}
      {body}
      {dialog && valid && text ? (
        <WalletDialog
          dialog={dialog}
          text={text}
          native={native}
          canSign={canSign}
          mintLive={mintLive}
          hasIbc={hasIbc}
          close={close}
        />
      ) : null}
    </div>
  );
}

export default WalletPage;
