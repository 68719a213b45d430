// Recovery controls: the safe address (the fixed destination of the emergency
// sweeps), the sweep itself, and account rotation. Everything goes through
// the native commands; the page holds no secrets beyond the password field.
import { memo } from 'preact/compat';
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { accountRetire, emergencySweep, emergencySweepEth, getSafeAddress, setSafeAddress } from '../native/commands';
import type { AccountView, SafeAddressView } from '../native/types';
import { POLYGON_HOST } from '../services/vaults';
import type { PageProps } from '../pageshell/types';
import type { VaultSession } from '../vault/session';
import { useAllAccounts } from '../vault/useAllAccounts';
import { badSafeField, saveErrorText } from './safeAddress';
import {
  nothingSwept,
  notSweptNote,
  runSweeps,
  skippedWarning,
  sweepRows,
  type SweepNative,
  type SweepOutcome,
} from './sweep';

export type PolicyPageProps = PageProps & {
  session: Pick<VaultSession, 'accounts' | 'listAll' | 'refresh' | 'selectAccount' | 'addAccount'>;
};

const SWEEP_NATIVE: SweepNative = { emergencySweep, emergencySweepEth };

function CardHead({ title, sub }: { title: string; sub: string }) {
  return (
    <div class="card-head">
      <div>
        <div class="chain-name">{title}</div>
        <div class="economy">{sub}</div>
      </div>
    </div>
  );
}

function SafeAddressCard({ onLoaded }: { onLoaded: (v: SafeAddressView | null) => void }) {
  const [cosmos, setCosmos] = useState('');
  const [eth, setEth] = useState('');
  const [password, setPassword] = useState('');
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState('');
  const [error, setError] = useState('');

  const load = useCallback(async () => {
    try {
      const v = await getSafeAddress();
      onLoaded(v);
      setCosmos(v?.cosmos ?? '');
      setEth(v?.eth ?? '');
    } catch {
      onLoaded(null);
    }
  }, [onLoaded]);

  useEffect(() => {
    void load();
  }, [load]);

  const blank = !cosmos.trim() && !eth.trim();
  // A message belongs to the fields it was about: editing any of them clears it.
  const edit = (set: (v: string) => void) => (v: string) => {
    set(v);
    setSaved('');
    setError('');
  };
  const save = async () => {
    setSaved('');
    setError('');
    const bad = badSafeField(cosmos, eth);
    if (bad) {
      setError(bad);
      return;
    }
    setSaving(true);
    try {
      await setSafeAddress(cosmos.trim() || null, eth.trim() || null, password);
      setPassword('');
      setSaved('Safe address saved.');
      await load();
    } catch (e) {
      setError(saveErrorText(errorText(e)));
    } finally {
      setSaving(false);
    }
  };

  return (
    <section class="card policy-card policy-safe">
      <CardHead title="Safe address" sub="the emergency-sweep destination" />
      <p class="policy-warn">
        An INDEPENDENT external account you control (e.g. a hardware wallet) — never one of this wallet's own accounts.
        Emergency Sweep sends here; the destination is fixed natively, so a compromised app can't redirect it. Changing
        it requires your vault password.
      </p>
      <label class="policy-field">
        <span class="field-label">Cosmos safe (any stack prefix — re-encoded per chain)</span>
        <input
          class="send-input"
          placeholder="cosmos1… / morv1…"
          value={cosmos}
          onInput={(e) => edit(setCosmos)(e.currentTarget.value)}
        />
      </label>
      <label class="policy-field">
        <span class="field-label">Ethereum safe (0x…)</span>
        <input class="send-input" placeholder="0x…" value={eth} onInput={(e) => edit(setEth)(e.currentTarget.value)} />
      </label>
      <label class="policy-field">
        <span class="field-label">Confirm with your vault password</span>
        <input
          class="send-input"
          type="password"
          placeholder="vault password"
          value={password}
          onInput={(e) => edit(setPassword)(e.currentTarget.value)}
        />
      </label>
      <div class="btn-row">
        <button type="button" class="btn" disabled={saving || !password || blank} onClick={() => void save()}>
          {saving ? 'Saving…' : 'Save safe address'}
        </button>
      </div>
      {saved && <div class="policy-ok">{saved}</div>}
      {error && (
        <div class="err" role="alert">
          {error}
        </div>
      )}
    </section>
  );
}

function SweepResults({ outcome, otherAccounts }: { outcome: SweepOutcome; otherAccounts: number }) {
  const warning = skippedWarning(outcome.skipped.length);
  const left = notSweptNote(outcome, otherAccounts);
  return (
    <div class="policy-results">
      {sweepRows(outcome).map((r, i) => (
        <div key={i} class={r.ok ? 'policy-result policy-result-ok' : 'policy-result'} data-network={r.network}>
          <span class="policy-result-label">
            {r.label}
            {r.network !== 'Cosmos' && <span class="muted"> · {r.network}</span>}
          </span>
          <span class="policy-result-status">{r.status}</span>
        </div>
      ))}
      {warning && (
        <div class="policy-warn policy-skipped" role="alert">
          {warning}
        </div>
      )}
      {left && (
        <div class="policy-warn policy-not-swept" role="alert">
          {left}
        </div>
      )}
      {nothingSwept(outcome) && <div class="muted">No liquid balances to sweep (after fees).</div>}
    </div>
  );
}

function SweepCard({
  account,
  safe,
  otherAccounts,
}: {
  account: string;
  safe: SafeAddressView | null;
  otherAccounts: number;
}) {
  const [confirming, setConfirming] = useState(false);
  const [sweeping, setSweeping] = useState(false);
  const [outcome, setOutcome] = useState<SweepOutcome | null>(null);
  const [error, setError] = useState('');
  const ready = !!(safe && (safe.cosmos || safe.eth));

  const sweep = async () => {
    setSweeping(true);
    setOutcome(null);
    setError('');
    setConfirming(false);
    try {
      setOutcome(await runSweeps(account, POLYGON_HOST.rpc, SWEEP_NATIVE));
    } catch (e) {
      setError(errorText(e) || 'sweep failed');
    } finally {
      setSweeping(false);
    }
  };

  return (
    <section class="card policy-card policy-sweep" style={{ borderTopColor: '#e8a13e' }}>
      <CardHead title="Emergency sweep" sub="move all liquid funds to safety" />
      <p class="policy-warn">
        Sweeps every liquid balance (MORV, Zidad, ETH, Polygon) to your safe address, minus the network fee. Staked /
        bonded / vault funds are NOT swept. Use this if this device may be compromised.
      </p>
      {!ready ? (
        <div class="muted">Set a safe address above first.</div>
      ) : confirming ? (
        <div class="btn-row">
          <button type="button" class="btn policy-danger" disabled={sweeping} onClick={() => void sweep()}>
            {sweeping ? 'Sweeping…' : 'Confirm — sweep everything'}
          </button>
          <button type="button" class="btn" onClick={() => setConfirming(false)}>
            cancel
          </button>
        </div>
      ) : (
        <div class="btn-row">
          <button type="button" class="btn policy-danger" disabled={sweeping} onClick={() => setConfirming(true)}>
            {sweeping ? 'Sweeping…' : 'Emergency sweep to safe…'}
          </button>
        </div>
      )}
      {error && (
        <div class="err" role="alert">
          {error}
        </div>
      )}
      {outcome && <SweepResults outcome={outcome} otherAccounts={otherAccounts} />}
    </section>
  );
}

/**
 * One account of the list, from plain values and actions that never change:
 * a switch changes two rows and a reload none, so with thousands of accounts
 * only the rows whose text or buttons change are drawn again. `busy` is
 * 'true' while hiding it runs, 'false' while restoring it runs, else ''.
 */
const AccountRow = memo(function AccountRow({
  index,
  label,
  active,
  hidden,
  busy,
  onSwitch,
  onRetire,
}: {
  index: number;
  label: string;
  active: boolean;
  hidden: boolean;
  busy: string;
  onSwitch: (index: number) => void;
  onRetire: (index: number, hidden: boolean) => void;
}) {
  return (
    <div class="policy-account" data-index={index}>
      <span>
        {label} · <span class="muted">{active ? 'active' : hidden ? 'retired' : 'idle'}</span>
      </span>
      <span class="btn-row">
        {!active && !hidden && (
          <>
            <button type="button" class="btn" onClick={() => onSwitch(index)}>
              switch
            </button>
            <button type="button" class="btn" disabled={busy === 'true'} onClick={() => onRetire(index, true)}>
              retire
            </button>
          </>
        )}
        {hidden && (
          <button type="button" class="btn" disabled={busy === 'false'} onClick={() => onRetire(index, false)}>
            restore
          </button>
        )}
      </span>
    </div>
  );
});

function AccountsCard({
  session,
  accounts,
}: {
  session: PolicyPageProps['session'];
  accounts: readonly AccountView[];
}) {
  const [busy, setBusy] = useState('');
  const [error, setError] = useState('');

  const retire = async (index: number, hidden: boolean) => {
    setBusy(`${index}:${hidden}`);
    setError('');
    try {
      await accountRetire(index, hidden);
      await session.refresh();
    } catch (e) {
      setError(errorText(e) || 'could not update the account');
    } finally {
      setBusy('');
    }
  };

  // The rows keep the actions they were first given: these read the latest.
  const actions = useRef({ retire, session });
  actions.current = { retire, session };
  const onSwitch = useCallback((index: number) => {
    void actions.current.session.selectAccount(index).catch((e) => setError(errorText(e)));
  }, []);
  const onRetire = useCallback((index: number, hidden: boolean) => {
    void actions.current.retire(index, hidden);
  }, []);

  const add = async () => {
    setBusy('add');
    setError('');
    try {
      const added = await session.addAccount('');
      await session.selectAccount(added.index);
    } catch (e) {
      setError(errorText(e) || 'could not add an account');
    } finally {
      setBusy('');
    }
  };

  return (
    <section class="card policy-card policy-accounts">
      <CardHead title="Accounts & rotation" sub="add · switch · retire" />
      <p class="policy-warn">
        Rotate to a fresh account by adding one, moving your funds to it (use Send or the sweep), then retiring the old
        one. A retired account is hidden but stays derivable — funds arriving late are never lost.
      </p>
      <div class="policy-accounts-list">
        {accounts.map((a) => (
          <AccountRow
            key={a.index}
            index={a.index}
            label={a.label}
            active={a.active}
            hidden={a.hidden}
            busy={busy.startsWith(`${a.index}:`) ? busy.slice(busy.indexOf(':') + 1) : ''}
            onSwitch={onSwitch}
            onRetire={onRetire}
          />
        ))}
      </div>
      <div class="btn-row">
        <button type="button" class="btn" disabled={busy === 'add'} onClick={() => void add()}>
          {busy === 'add' ? 'Adding…' : '+ Add & switch to a new account'}
        </button>
      </div>
      {error && (
        <div class="err" role="alert">
          {error}
        </div>
      )}
    </section>
  );
}

export function PolicyPage({ account, native, canSign, session }: PolicyPageProps) {
  const [safe, setSafe] = useState<SafeAddressView | null>(null);
  // The session holds only the accounts around the active one; this tab lists them all.
  const accounts = useAllAccounts(session) ?? session.accounts;
  if (!native)
    return <div class="empty-panel">Recovery & policy controls are available in the native custody app.</div>;
  if (!canSign)
    return (
      <div class="empty-panel">
        Unlock the device vault to manage recovery & policy — signing is disabled in view-only.
      </div>
    );
  return (
    <div class="policy-page">
      <SafeAddressCard onLoaded={setSafe} />
      <SweepCard account={account} safe={safe} otherAccounts={accounts.filter((a) => !a.active).length} />
      <AccountsCard session={session} accounts={accounts} />
    </div>
  );
}

export default PolicyPage;
