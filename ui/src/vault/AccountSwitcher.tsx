import { memo } from 'preact/compat';
import { useState } from 'preact/hooks';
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

/** The active account of the vault, with switching and (while unlocked) adding. */
export function AccountSwitcher({ session, canSign }: { session: VaultSession; canSign: boolean }) {
  const [busy, setBusy] = useState(false);
  if (session.accounts.length === 0) return null;
  const active = session.accounts.find((a) => a.index === session.activeIndex);

  const pick = async (value: string) => {
    const index = Number(value);
    if (index === session.activeIndex) return;
    setBusy(true);
    try {
      await session.selectAccount(index);
    } catch {
      /* the list keeps showing the active account */
    } finally {
      setBusy(false);
    }
  };

  const add = async () => {
    setBusy(true);
    try {
      const added = await session.addAccount('');
      await session.selectAccount(added.index);
    } catch {
      /* nothing changes visibly */
    } finally {
      setBusy(false);
    }
  };

  return (
    <div class="account-switcher" title={active?.morv_address}>
      <select
        aria-label="Account"
        class="account-select"
        value={String(session.activeIndex)}
        disabled={busy}
        onChange={(e) => void pick((e.currentTarget as HTMLSelectElement).value)}
      >
        <AccountOptions accounts={session.accounts} />
      </select>
      {canSign && (
        <button
          type="button"
          class="account-add"
          title="Add an account derived from your seed"
          disabled={busy}
          onClick={() => void add()}
        >
          +
        </button>
      )}
    </div>
  );
}
