import { lazy, Suspense } from 'preact/compat';
import { useMemo, useRef, useState } from 'preact/hooks';
import { focusLost, focusOn } from '../pageshell/focus';
import type { VaultSession } from './session';
import { listedAround, LISTED } from './accountList';
import { useAllAccounts } from './useAllAccounts';

const AccountFinder = lazy(() => import('./AccountFinder'));

/**
 * The active account of the vault, with switching and (while unlocked) adding.
 *
 * The drop-down holds at most LISTED accounts, those around the active one;
 * past that many, "…" opens the finder, which reaches every account (read
 * when it opens: the session holds only those around the active one).
 * Switches run one at a time; a pick made while one runs is kept and the
 * last such pick runs next, so fast picks (arrow keys on the closed list)
 * end on the last account chosen. The list itself is never disabled for a
 * switch (that would restyle every option); the add button reads as
 * unavailable while one runs but keeps the focus, and once the account is
 * added the focus moves to the list, which then shows it.
 */
export function AccountSwitcher({ session, canSign }: { session: VaultSession; canSign: boolean }) {
  const [busy, setBusy] = useState(false);
  const [finding, setFinding] = useState(false);
  const queue = useRef<{ running: boolean; wanted: number | null }>({ running: false, wanted: null });
  const select = useRef<HTMLSelectElement>(null);
  const plus = useRef<HTMLButtonElement>(null);
  const listed = useMemo(
    () => listedAround(session.accounts, session.activeIndex),
    [session.accounts, session.activeIndex],
  );
  if (session.accounts.length === 0) return null;
  const active = session.accounts.find((a) => a.index === session.activeIndex);

  // A failed switch leaves the list showing the active account: the re-render
  // that ends the busy turn puts the list's value back.
  const run = async (first?: () => Promise<void>) => {
    const q = queue.current;
    q.running = true;
    setBusy(true);
    try {
      if (first) await first().catch(() => undefined);
      while (q.wanted !== null) {
        const index = q.wanted;
        q.wanted = null;
        await session.selectAccount(index).catch(() => undefined);
      }
    } finally {
      q.running = false;
      setBusy(false);
    }
  };

  const pick = (index: number) => {
    const q = queue.current;
    if (!q.running && index === session.activeIndex) return;
    q.wanted = index;
    if (!q.running) void run();
  };

  const add = () => {
    if (queue.current.running) return;
    let added = false;
    void run(async () => {
      const account = await session.addAccount('');
      added = true;
      await session.selectAccount(account.index);
    }).then(() => {
      if (added && focusLost(plus.current)) focusOn(select.current);
    });
  };

  return (
    <>
      <div class="account-switcher" title={active?.morv_address}>
        <select
          ref={select}
          aria-label="Account"
          class="account-select"
          value={String(session.activeIndex)}
          aria-busy={busy}
          onChange={(e) => pick(Number((e.currentTarget as HTMLSelectElement).value))}
        >
          {listed.map((a) => (
            <option key={a.index} value={String(a.index)}>
              {a.label}
            </option>
          ))}
        </select>
        {session.accounts.length > LISTED && (
          <button
            type="button"
            class="account-find"
            aria-label="Find an account"
            title="Find an account"
            onClick={() => setFinding(true)}
          >
            …
          </button>
        )}
        {canSign && (
          <button
            type="button"
            ref={plus}
            class="account-add"
            title="Add an account derived from your seed"
            aria-disabled={busy ? 'true' : undefined}
            onClick={add}
          >
            +
          </button>
        )}
      </div>
      {finding && <Finder session={session} onPick={pick} onClose={() => setFinding(false)} />}
    </>
  );
}

/** The finder over every account, once they have been read. */
function Finder({
  session,
  onPick,
  onClose,
}: {
  session: VaultSession;
  onPick: (index: number) => void;
  onClose: () => void;
}) {
  const all = useAllAccounts(session);
  if (!all) return null;
  return (
    <Suspense fallback={null}>
      <AccountFinder accounts={all} activeIndex={session.activeIndex} onPick={onPick} onClose={onClose} />
    </Suspense>
  );
}
