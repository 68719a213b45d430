// The Mine tab: the worker's state, the pool's figures for the account, the
// payout asset and redeeming the credit.
import type { RefObject } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { formatNumber } from '../chains/format';
import { useModalLayer } from '../dialogs/useModalLayer';
import { blockAccount, formatAge, formatHashrate, PAYOUT_OPTIONS, payoutOption } from './figures';
import { STATE_RUNNING, STATE_STARTING, workerFailed } from './useMinerWorker';
import type { MinerStatus } from './pool';
import { useMineCredit, type MineCredit } from './useMineCredit';

export interface MinePageProps {
  account: string;
  optIn: boolean;
  setOptIn: (on: boolean) => void;
  workerState: string;
  effort: string;
  setEffort: (effort: string) => void;
  isMobile: boolean;
}

const EFFORTS = ['low', 'medium', 'high'] as const;

function PayoutList({
  box,
  value,
  choose,
  close,
}: {
  box: RefObject<HTMLDivElement>;
  value: string;
  choose: (v: string) => void;
  close: () => void;
}) {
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
      <button
        type="button"
        class="mine-dd-btn"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={`Pay me in: ${payoutOption(value).label}`}
        onClick={() => setOpen(!open)}
      >
        <span>{payoutOption(value).label}</span>
        <span class="mine-dd-caret" aria-hidden="true">
          ▾
        </span>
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

/** The pool's figures for the account. */
function PoolRows({ status, account }: { status: MinerStatus | null; account: string }) {
  const last = status?.last_block;
  return (
    <div class="mine-pool">
      <Row label="Your hashrate" value={status ? formatHashrate(status.hashrate_hs) : '—'} />
      <Row label="Total contributed" value={status ? formatNumber(Number(status.accumulated_hashes ?? 0)) : '—'} />
      <Row label="Shares" value={status ? String(status.total_shares ?? 0) : '—'} />
      <Row label="Pool hashrate" value={status ? formatHashrate(status.pool_hashrate_hs) : '—'} />
      <Row
        label="Last block"
        value={
          last
            ? `#${last.height} · ${blockAccount(last.account, account)} · ${formatAge(last.ts, Date.now())}`
            : 'none yet'
        }
      />
    </div>
  );
}

/** While mining: the credit, the worker, effort, payout asset, the pool's figures and redeeming. */
function Mining({
  m,
  account,
  workerState,
  effort,
  setEffort,
}: { m: MineCredit } & Pick<MinePageProps, 'account' | 'workerState' | 'effort' | 'setEffort'>) {
  const { shown, option, status } = m;
  const dot = workerState === STATE_RUNNING ? '🟢' : workerState === STATE_STARTING ? '🟡' : '⚠';
  return (
    <>
      <div class="balance">
        <span class="amount mine-credit">{shown === null ? '…' : shown.toFixed(9)}</span>
        <span class="symbol">{option.symbol}</span>
      </div>
      {/* The worker's state, read out as it changes; one that failed to start is an error. */}
      <div role="status">
        {workerState && (
          <div class="mine-worker">
            <span class="dot">{dot}</span>
            <span class={workerFailed(workerState) ? 'err' : undefined}>Worker: {workerState}</span>
          </div>
        )}
      </div>
      <div>
        <div class="field-label">Effort</div>
        <div class="mine-effort">
          {EFFORTS.map((e) => (
            <button
              type="button"
              key={e}
              class={e === effort ? 'chip chip-on' : 'chip'}
              aria-pressed={e === effort}
              onClick={() => setEffort(e)}
            >
              {e}
            </button>
          ))}
        </div>
      </div>
      <div>
        <div class="field-label">Pay me in</div>
        <PayoutMenu value={m.payout} choose={m.choosePayout} />
      </div>
      <PoolRows status={status} account={account} />
      <p class="vault-note muted mine-note">
        Credit = the real expected value of your accepted shares (PPS), accruing live and smooth — the pool absorbs the
        lumpiness of actually finding blocks, you don't. It's paid out in the asset you pick above, funded from bridge
        reserves
        {m.payout === 'native' ? ' (native ZEPH, no fee)' : ' (0.1% bridge fee on the cross-asset leg)'}.
        {status?.flagged ? ' ⚠ flagged for review.' : ''}
      </p>
      <button
        type="button"
        class="btn mine-redeem"
        disabled={m.busy || !status || !(m.credit > 0) || shown === null}
        onClick={() => void m.redeem()}
      >
        {m.busy ? 'Redeeming…' : shown === null ? 'Pricing…' : `Redeem ${shown.toFixed(6)} ${option.symbol}`}
      </button>
      <div role="status">{m.message && <div class="muted mine-message">{m.message}</div>}</div>
    </>
  );
}

export function MinePage({ account, optIn, setOptIn, workerState, effort, setEffort, isMobile }: MinePageProps) {
  const m = useMineCredit(account, optIn, workerState);
  return (
    <section class="card mine-card">
      <div class="card-head">
        <div>
          <div class="chain-name">Mine</div>
          <div class="economy">contribute hashrate to MORV{isMobile ? ' · ZEPH only' : ''}</div>
        </div>
        <button
          type="button"
          class={optIn ? 'chip chip-on' : 'chip'}
          aria-pressed={optIn}
          onClick={() => setOptIn(!optIn)}
        >
          {optIn ? 'Mining ON' : 'Mining OFF'}
        </button>
      </div>
      {!optIn ? (
        <p class="vault-note mine-optin">
          Opt in to contribute hashrate to the MORV pool. You accrue a credit (shown in {m.option.symbol}) you can
          redeem any time in any bridge-held asset. Runs only while the app is open
          {isMobile ? ', only while charging, throttled' : ''}. This is a contribution loop, not income.
        </p>
      ) : (
        <Mining m={m} account={account} workerState={workerState} effort={effort} setEffort={setEffort} />
      )}
    </section>
  );
}

export default MinePage;
