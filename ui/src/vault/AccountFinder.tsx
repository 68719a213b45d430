// The account finder: a dialog that reaches every account of a long list.
// A search field filters by label or address; the list under it scrolls
// through all that match but draws only the rows in view. Focus stays in
// the field: the arrow and page keys move the highlighted row (announced as
// the field's active option), Enter switches to it, as does a click on a row.
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { formatNumber, shortenMiddle } from '../chains/format';
import { Modal } from '../dialogs/Modal';
import type { AccountView } from '../native/types';
import { matchAccounts, ROW_PX, ROWS_SHOWN, rowsInView, scrollToShow } from './accountSearch';

const LIST_ID = 'account-find-list';
const rowId = (a: AccountView) => `account-find-${a.index}`;

export default function AccountFinder({
  accounts,
  activeIndex,
  onPick,
  onClose,
}: {
  accounts: readonly AccountView[];
  activeIndex: number;
  onPick: (index: number) => void;
  onClose: () => void;
}) {
  const [text, setText] = useState('');
  const found = useMemo(() => matchAccounts(accounts, text), [accounts, text]);
  // The highlighted row, and the list's scroll position, which decides the rows drawn.
  const [at, setAt] = useState(() =>
    Math.max(
      0,
      accounts.findIndex((a) => a.index === activeIndex),
    ),
  );
  const [top, setTop] = useState(() => scrollToShow(at, 0));
  const list = useRef<HTMLDivElement>(null);

  const scrollTo = (y: number) => {
    if (list.current) list.current.scrollTop = y;
    setTop(y);
  };
  // Opens on the active account's row.
  useLayoutEffect(() => {
    if (list.current) list.current.scrollTop = top;
  }, []);
  const highlight = (i: number) => {
    const next = Math.min(Math.max(0, i), found.length - 1);
    if (next < 0) return;
    setAt(next);
    scrollTo(scrollToShow(next, top));
  };
  const pick = (a: AccountView | undefined) => {
    if (!a) return;
    onClose();
    onPick(a.index);
  };
  const onKey = (e: KeyboardEvent) => {
    const step = { ArrowDown: 1, ArrowUp: -1, PageDown: ROWS_SHOWN, PageUp: -ROWS_SHOWN }[e.key];
    if (step !== undefined) highlight(at + step);
    else if (e.key === 'Enter') pick(found[at]);
    else return;
    e.preventDefault();
  };
  const search = (value: string) => {
    setText(value);
    setAt(0);
    scrollTo(0);
  };

  const { from, to } = rowsInView(top, found.length);
  const shown = found.slice(from, to);
  const current = found[at];
  return (
    <Modal title="Find an account" onClose={onClose}>
      <input
        class="send-input"
        type="search"
        role="combobox"
        aria-label="Find an account"
        aria-expanded="true"
        aria-controls={LIST_ID}
        aria-autocomplete="list"
        aria-activedescendant={current ? rowId(current) : undefined}
        placeholder="label or address"
        spellcheck={false}
        autocomplete="off"
        value={text}
        onInput={(e) => search((e.currentTarget as HTMLInputElement).value)}
        onKeyDown={onKey}
      />
      <p class="send-hint" role="status">
        {found.length === 0
          ? 'No account matches'
          : `${formatNumber(found.length)} of ${formatNumber(accounts.length)} accounts`}
      </p>
      <div
        id={LIST_ID}
        class="account-find-list"
        role="listbox"
        aria-label="Accounts"
        ref={list}
        style={{ height: `${ROWS_SHOWN * ROW_PX}px` }}
        onScroll={(e) => setTop((e.currentTarget as HTMLDivElement).scrollTop)}
      >
        <div role="none" class="account-find-rows" style={{ height: `${found.length * ROW_PX}px` }}>
          {shown.map((a, k) => {
            const i = from + k;
            return (
              <div
                key={a.index}
                id={rowId(a)}
                role="option"
                aria-selected={i === at}
                aria-setsize={found.length}
                aria-posinset={i + 1}
                class={i === at ? 'account-find-row account-find-on' : 'account-find-row'}
                style={{ top: `${i * ROW_PX}px`, height: `${ROW_PX}px` }}
                onClick={() => pick(a)}
              >
                <span class="account-find-label">{a.label}</span>
                {a.index === activeIndex && <span class="val-tag">active</span>}
                {a.hidden && <span class="val-tag">retired</span>}
                <span class="account-find-addr">{shortenMiddle(a.morv_address, 10, 6)}</span>
              </div>
            );
          })}
        </div>
      </div>
    </Modal>
  );
}
