import { memo } from 'preact/compat';
import { useRef, useState } from 'preact/hooks';
import type { AccountView } from '../native/types';
import type { VaultSession } from './session';

const sameOptions = (a: readonly AccountView[], b: readonly AccountView[]) =>
  a === b || (a.length === b.length && a.every((x, i) => x.index === b[i].index && x.label === b[i].label));

/**
 * The list's options. A switch or a busy turn reloads the accounts but
 * changes no index or label, so with thousands of accounts the options are
 * drawn again only when one of those changes.
 */
const AccountOptions = memo(
  function AccountOptions({ accounts }: { accounts: readonly AccountView[] }) {
    return (
      <>
        {accounts.map((a) => (
          <option key={a.index} value={String(a.index)}>
            {a.label}
          </option>
        ))}
      </>
    );
  },
  (prev, next) => sameOptions(prev.accounts, next.accounts),
);

/**
 * From this many accounts on the list gets a fixed width and no content-based
 * minimum: with either left to the browser (the header is a flex row), every
 * change of the chosen option measures every option's text again, which with
 * thousands of accounts costs far more than the switch itself.
 */
const FIXED_WIDTH_FROM = 100;

/**
 * The active account of the vault, with switching and (while unlocked) adding.
 *
 * Switches run one at a time; a pick made while one runs is kept and the
 * last such pick runs next, so fast picks (arrow keys on the closed list)
 * end on the last account chosen. The list itself is never disabled for a
 * switch (that would restyle every option); the add button is.
 */
export function AccountSwitcher({ session, canSign }: { session: VaultSession; canSign: boolean }) {
  const [busy, setBusy] = useState(false);
  const queue = useRef<{ running: boolean; wanted: number | null }>({ running: false, wanted: null });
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

  const pick = (value: string) => {
    const index = Number(value);
    const q = queue.current;
    if (!q.running && index === session.activeIndex) return;
    q.wanted = index;
    if (!q.running) void run();
  };

  const add = () => {
    if (queue.current.running) return;
    void run(async () => {
      const added = await session.addAccount('');
      await session.selectAccount(added.index);
    });
  };

  return (
    <div class="account-switcher" title={active?.morv_address}>
      <select
        aria-label="Account"
        class={session.accounts.length >= FIXED_WIDTH_FROM ? 'account-select account-select-many' : 'account-select'}
        value={String(session.activeIndex)}
        aria-busy={busy}
        onChange={(e) => pick((e.currentTarget as HTMLSelectElement).value)}
      >
        <AccountOptions accounts={session.accounts} />
      </select>
      {canSign && (
        <button
          type="button"
          class="account-add"
          title="Add an account derived from your seed"
          disabled={busy}
          onClick={add}
        >
          +
        </button>
      )}
    </div>
  );
}
