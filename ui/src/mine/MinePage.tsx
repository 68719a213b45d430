// The Mine tab: the worker's state, the pool's figures for the account, the
// payout asset and redeeming the credit.
import type { RefObject } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { useModalLayer } from '../dialogs/Modal';
import { readStored, writeStored } from '../native/storage';
import { estimateSwap } from '../valuation/pricing';
import { blockAccount, formatAge, formatHashrate, PAYOUT_OPTIONS, payoutOption, redeemMessage } from './format';
import { STATE_RUNNING, STATE_STARTING } from './hooks';
import { fetchMinerStatus, requestRedeem, savePayoutChoice, type MinerStatus } from './pool';

export interface MinePageProps {
  account: string;
  optIn: boolean;
  setOptIn: (on: boolean) => void;
  workerState: string;
  effort: string;
  setEffort: (effort: string) => void;
  isMobile: boolean;
}

const PAYOUT_KEY = 'miner.redeemAsset';
export const STATUS_MS = 20_000;
export const CREDIT_TICK_MS = 1000;
const EFFORTS = ['low', 'medium', 'high'] as const;

function PayoutList({ box, value, choose, close }: { box: RefObject<HTMLDivElement>; value: string; choose: (v: string) => void; close: () => void }) {
  const menu = useRef<HTMLDivElement>(null);
  // The button and its list are one layer (the button still closes it); the list
  // opens on the chosen option; Escape closes and gives focus back to the button.
  useModalLayer(box, close, () => menu.current?.querySelector<HTMLElement>('[aria-selected="true"]'));
  const step = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const items = menu.current ? Array.from(menu.current.querySelectorAll<HTMLElement>('.mine-dd-item')) : [];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = e.key === 'ArrowDown' ? (at + 1) % items.length : (at - 1 + items.length) % items.length;
    items[next]?.focus();
  };
  return (
    <div class="mine-dd-menu" role="listbox" aria-label="Pay me in" ref={menu} onKeyDown={step}>
      {PAYOUT_OPTIONS.map((o) => (
        <button
          type="button"
          role="option"
          aria-selected={o.value === value}
          key={o.value}
          class={o.value === value ? 'mine-dd-item on' : 'mine-dd-item'}
          onClick={() => {
            close();
            choose(o.value);
          }}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

function PayoutMenu({ value, choose }: { value: string; choose: (v: string) => void }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', close);
    return () => document.removeEventListener('mousedown', close);
  }, [open]);
  return (
    <div class="mine-dd" ref={box}>
      <button type="button" class="mine-dd-btn" aria-haspopup="listbox" aria-expanded={open} aria-label={`Pay me in: ${payoutOption(value).label}`} onClick={() => setOpen(!open)}>
        <span>{payoutOption(value).label}</span>
        <span class="mine-dd-caret" aria-hidden="true">▾</span>
      </button>
      {open && <PayoutList box={box} value={value} choose={choose} close={() => setOpen(false)} />}
    </div>
  );
}

function Row({ label, value }: { label: string; value: string }) {
  return (
    <div class="mine-pool-row">
      <span class="field-label">{label}</span>
      <span class="mine-pool-val">{value}</span>
    </div>
  );
}

export function MinePage({ account, optIn, setOptIn, workerState, effort, setEffort, isMobile }: MinePageProps) {
  const [payout, setPayoutState] = useState(() => readStored(PAYOUT_KEY) || 'native');
  const [status, setStatus] = useState<MinerStatus | null>(null);
  const [credit, setCredit] = useState(0);
  const [rate, setRate] = useState<number | null>(1);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');
  const option = payoutOption(payout);

  const applyStatus = (s: MinerStatus | null) => {
    if (!s) return;
    setStatus(s);
    setCredit(Number(s.credit_coin) || 0);
    if (s.redeem_asset) {
      setPayoutState(s.redeem_asset);
      writeStored(PAYOUT_KEY, s.redeem_asset);
    }
  };
  const loadStatus = () => fetchMinerStatus(account).then(applyStatus);

  useEffect(() => {
    if (!optIn || !account) {
      setStatus(null);
      return;
    }
    let live = true;
    const load = () => void fetchMinerStatus(account).then((s) => live && applyStatus(s));
    load();
    const timer = setInterval(load, STATUS_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [optIn, account]);

  const hashrate = status?.hashrate_hs ?? 0;
  const perHash = status?.per_hash_rate_coin ?? 0;
  useEffect(() => {
    if (workerState !== STATE_RUNNING || !(hashrate > 0) || !(perHash > 0)) return;
    const timer = setInterval(() => setCredit((c) => c + hashrate * perHash), CREDIT_TICK_MS);
    return () => clearInterval(timer);
  }, [workerState, hashrate, perHash, status]);

  useEffect(() => {
    if (payout === 'native') {
      setRate(1);
      return;
    }
    let live = true;
    setRate(null);
    void estimateSwap('uzeph', 1, payout).then((e) => live && setRate(e && Number.isFinite(e.rate) ? e.rate : null));
    return () => {
      live = false;
    };
  }, [payout]);

  const choosePayout = (value: string) => {
    setPayoutState(value);
    writeStored(PAYOUT_KEY, value);
    if (account) {
      savePayoutChoice(account, value).catch((e) => setMessage(`could not save payout choice: ${errorText(e)}`));
    }
  };

  const shown = rate === null ? null : credit * rate;
  const redeem = async () => {
    if (!account || !status || !(credit > 0)) return;
    setBusy(true);
    setMessage('');
    try {
      const r = await requestRedeem(account, option.value);
      setMessage(redeemMessage(r, status.coin || ''));
      await loadStatus();
    } catch (e) {
      setMessage(`redeem failed: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  };

  const dot = workerState === STATE_RUNNING ? '🟢' : workerState === STATE_STARTING ? '🟡' : '⚠';
  const last = status?.last_block;
  return (
    <section class="card mine-card">
      <div class="card-head">
        <div>
          <div class="chain-name">Mine</div>
          <div class="economy">contribute hashrate to MORV{isMobile ? ' · ZEPH only' : ''}</div>
        </div>
        <button type="button" class={optIn ? 'chip chip-on' : 'chip'} aria-pressed={optIn} onClick={() => setOptIn(!optIn)}>
          {optIn ? 'Mining ON' : 'Mining OFF'}
        </button>
      </div>
      {!optIn ? (
        <p class="vault-note mine-optin">
          Opt in to contribute hashrate to the MORV pool. You accrue a credit (shown in {option.symbol}) you can redeem any time in any
          bridge-held asset. Runs only while the app is open{isMobile ? ', only while charging, throttled' : ''}. This is a contribution
          loop, not income.
        </p>
      ) : (
        <>
          <div class="balance">
            <span class="amount mine-credit">{shown === null ? '…' : shown.toFixed(9)}</span>
            <span class="symbol">{option.symbol}</span>
          </div>
          {workerState && (
            <div class="mine-worker">
              <span class="dot">{dot}</span>Worker: {workerState}
            </div>
          )}
          <div>
            <div class="field-label">Effort</div>
            <div class="mine-effort">
              {EFFORTS.map((e) => (
                <button type="button" key={e} class={e === effort ? 'chip chip-on' : 'chip'} aria-pressed={e === effort} onClick={() => setEffort(e)}>
                  {e}
                </button>
              ))}
            </div>
          </div>
          <div>
            <div class="field-label">Pay me in</div>
            <PayoutMenu value={payout} choose={choosePayout} />
          </div>
          <div class="mine-pool">
            <Row label="Your hashrate" value={status ? formatHashrate(status.hashrate_hs) : '—'} />
            <Row label="Total contributed" value={status ? Number(status.accumulated_hashes ?? 0).toLocaleString() : '—'} />
            <Row label="Shares" value={status ? String(status.total_shares ?? 0) : '—'} />
            <Row label="Pool hashrate" value={status ? formatHashrate(status.pool_hashrate_hs) : '—'} />
            <Row
              label="Last block"
              value={last ? `#${last.height} · ${blockAccount(last.account, account)} · ${formatAge(last.ts, Date.now())}` : 'none yet'}
            />
          </div>
          <p class="vault-note muted mine-note">
            Credit = the real expected value of your accepted shares (PPS), accruing live and smooth — the pool absorbs the lumpiness of
            actually finding blocks, you don't. It's paid out in the asset you pick above, funded from bridge reserves
            {payout === 'native' ? ' (native ZEPH, no fee)' : ' (0.1% bridge fee on the cross-asset leg)'}.
            {status?.flagged ? ' ⚠ flagged for review.' : ''}
          </p>
          <button
            type="button"
            class="btn mine-redeem"
            disabled={busy || !status || !(credit > 0) || shown === null}
            onClick={() => void redeem()}
          >
            {busy ? 'Redeeming…' : shown === null ? 'Pricing…' : `Redeem ${shown.toFixed(6)} ${option.symbol}`}
          </button>
          {message && <div class="muted mine-message">{message}</div>}
        </>
      )}
    </section>
  );
}

export default MinePage;
