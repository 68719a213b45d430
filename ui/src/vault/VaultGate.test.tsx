import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccountView } from '../native/types';
import { listedAround, LISTED } from './accountList';
import { AccountSwitcher } from './AccountSwitcher';
import type { VaultSession, VaultState } from './session';
import { VaultGate } from './VaultGate';

const W12 = 'abandon '.repeat(11) + 'about';
const ME: AccountView = { index: 0, label: 'Account 1', morv_address: 'morv1me', active: true } as AccountView;
/** The native side's answers for an open vault, as an unlock reads it. */
const OPEN = { device_can_sign: true, account_address: 'morv1me', accounts_list: [ME] };
type Reply = unknown | Error | ((args: any) => unknown);
let host: HTMLElement;
let sent: [string, any][];

function bridge(replies: Record<string, Reply>) {
  sent = [];
  (window as any).__MORV_IPC__ = {
    invoke: async (cmd: string, args: any) => {
      // Secrets go out as their UTF-8 bytes: read back as text here.
      const text = (v: unknown) => (ArrayBuffer.isView(v) ? new TextDecoder().decode(v) : v);
      sent.push([cmd, Object.fromEntries(Object.entries(args ?? {}).map(([k, v]) => [k, text(v)]))]);
      const r = replies[cmd];
      if (r instanceof Error) throw r.message;
      return typeof r === 'function' ? (r as (a: any) => unknown)(args) : r;
    },
  };
}

function session(state: VaultState, over: Partial<VaultSession> = {}): VaultSession {
  const accounts = over.accounts ?? [];
  return {
    state,
    address: '',
    activeIndex: 0,
    accounts,
    listAll: vi.fn(async () => accounts),
    refresh: vi.fn(async () => undefined),
    lock: vi.fn(async () => undefined),
    selectAccount: vi.fn(async () => undefined),
    addAccount: vi.fn(async () => ({}) as AccountView),
    ...over,
  };
}

const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
  });
const $ = (sel: string) => host.querySelector(sel) as HTMLElement | null;
const button = (text: string) =>
  Array.from(host.querySelectorAll('button')).find((b) => b.textContent?.trim() === text) as
    HTMLButtonElement | undefined;
const field = (placeholder: string) => host.querySelector(`[placeholder="${placeholder}"]`) as HTMLInputElement;
async function type(el: HTMLInputElement | HTMLTextAreaElement, value: string) {
  await act(async () => {
    el.value = value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
async function click(el: HTMLElement | undefined) {
  await act(async () => el!.click());
  await settle();
}
async function show(s: VaultSession, onExit?: () => void) {
  await act(async () => render(<VaultGate session={s} onExit={onExit} />, host));
}

beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  render(null, host);
  host.remove();
  delete (window as any).__MORV_IPC__;
});

describe('set-up screen', () => {
  it('generates a phrase, hides the word choice, seals with the tick and refreshes', async () => {
    bridge({ vault_generate: W12, vault_import: null, vault_unlock: null, ...OPEN });
    const s = session('absent');
    await show(s);
    expect(button('24 words')?.className).toContain('chip-on');
    await click(button('12 words'));
    await click(button('Generate recovery phrase'));
    expect(sent).toEqual([['vault_generate', { words: 12 }]]);
    expect(button('24 words')).toBeUndefined();
    expect((host.querySelector('textarea') as HTMLTextAreaElement).readOnly).toBe(true);
    expect(s.refresh).not.toHaveBeenCalled();

    await type(field('password (min 8)'), 'password');
    await type(field('confirm password'), 'password');
    expect(button('Seal & unlock')?.disabled).toBe(true);
    await act(async () => ($('.vault-backup input') as HTMLInputElement).click());
    await click(button('Seal & unlock'));
    expect(sent.slice(1, 3)).toEqual([
      ['vault_import', { mnemonic: W12, password: 'password' }],
      ['vault_unlock', { password: 'password' }],
    ]);
    expect(s.refresh).toHaveBeenCalledTimes(1);
    // Read as an open vault.
    expect(s.refresh).toHaveBeenCalledWith(expect.objectContaining({ state: 'unlocked', address: 'morv1me' }));
    expect(button('Generate recovery phrase')).toBeDefined();
    await click(button('Import phrase'));
    expect(field('password (min 8)').value).toBe('');
  });

  it('switching modes empties the phrase and the error', async () => {
    bridge({ vault_generate: W12 });
    await show(session('absent'));
    await click(button('Generate recovery phrase'));
    await click(button('Import phrase'));
    expect((host.querySelector('textarea') as HTMLTextAreaElement).value).toBe('');
    await click(button('Create new'));
    expect(button('Generate recovery phrase')).toBeDefined();
  });

  it('shows the native text of a failed seal, else the fallback, and clears the fields', async () => {
    bridge({ vault_import: new Error('invalid recovery phrase') });
    const s = session('absent');
    await show(s);
    await click(button('Import phrase'));
    await type(host.querySelector('textarea')!, W12);
    await type(field('password (min 8)'), 'password');
    await type(field('confirm password'), 'password');
    await act(async () => ($('.vault-backup input') as HTMLInputElement).click());
    await click(button('Seal & unlock'));
    expect($('.send-err')?.textContent).toBe('invalid recovery phrase');
    expect(sent.map((c) => c[0])).toEqual(['vault_import']);
    expect((host.querySelector('textarea') as HTMLTextAreaElement).value).toBe('');
    expect(s.refresh).toHaveBeenCalledWith(undefined); // nothing was unlocked: the whole state is read
  });
});

describe('unlock screen', () => {
  it('asks for the open vault right behind the unlock and hands that reading to the refresh', async () => {
    // The native side answers in the order it was asked: the unlock first.
    let asked = 0;
    let unlocked: Promise<void> = Promise.resolve();
    const after = (value: unknown) => async () => (await unlocked, value);
    bridge({
      vault_unlock: () =>
        (unlocked = new Promise<void>((r) => setTimeout(r, 0)).then(() => void (asked = sent.length))),
      device_can_sign: after(true),
      account_address: after('morv1me'),
      accounts_list: after([ME]),
    });
    const s = session('locked');
    await show(s);
    await type(field('password'), 'password');
    await click(button('Unlock'));
    expect(sent.map((c) => c[0])).toEqual(['vault_unlock', 'device_can_sign', 'account_address', 'accounts_list']);
    expect(asked).toBe(4); // all sent before the unlock answered
    const open = (s.refresh as ReturnType<typeof vi.fn>).mock.calls[0][0];
    expect(open).toMatchObject({ state: 'unlocked', address: 'morv1me', activeIndex: 0 });
  });

  it('stays as it is, busy, after the unlock answers until the open vault is read', async () => {
    // Cleared first, the gate would be drawn once more before the pages.
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    bridge({ vault_unlock: null, ...OPEN, accounts_list: async () => (await held, [ME]) });
    const s = session('locked');
    await show(s);
    await type(field('password'), 'password');
    await click(button('Unlock'));
    expect(sent.map((c) => c[0])).toContain('accounts_list');
    expect(button('Unlocking…')?.disabled).toBe(true);
    expect(field('password').value).toBe('password');
    expect(s.refresh).not.toHaveBeenCalled();
    release();
    await settle();
    expect(s.refresh).toHaveBeenCalledWith(expect.objectContaining({ state: 'unlocked', address: 'morv1me' }));
    expect(button('Unlock')).toBeDefined();
    expect(field('password').value).toBe('');
  });

  it('leaves the gate cleared and reads the whole state when the unlock is refused', async () => {
    bridge({ vault_unlock: new Error('wrong password'), ...OPEN });
    const s = session('locked');
    await show(s);
    await type(field('password'), 'password');
    await click(button('Unlock'));
    expect(s.refresh).toHaveBeenCalledWith(undefined);
    expect(field('password').value).toBe('');
    expect($('.send-err')?.textContent).toBe('wrong password');
  });

  it('shows "wrong password" for an empty native text', async () => {
    bridge({ vault_unlock: new Error('') });
    await show(session('locked'));
    expect(button('Unlock')?.disabled).toBe(true);
    await type(field('password'), 'x');
    await click(button('Unlock'));
    expect($('.send-err')?.textContent).toBe('wrong password');
    expect(field('password').value).toBe('');
  });

  it('refuses a re-import phrase that fails its checksum without deleting the vault', async () => {
    bridge({ vault_delete: null, vault_import: null, vault_unlock: null, ...OPEN });
    const s = session('locked');
    await show(s);
    await click(button('have your recovery phrase? re-import it'));
    const bad = 'abandon '.repeat(12).trim();
    await type(field('12 / 24 words'), bad);
    await type(field('password (min 8)'), 'password');
    await type(field('confirm password'), 'password');
    await click(button('Re-import & unlock'));
    expect($('.send-err')?.textContent).toContain("that isn't a valid recovery phrase");
    expect(sent).toEqual([]);
    expect((field('12 / 24 words') as HTMLInputElement).value).toBe(bad);
    expect(s.refresh).not.toHaveBeenCalled();

    await type(field('12 / 24 words'), W12);
    await click(button('Re-import & unlock'));
    await vi.waitFor(() =>
      expect(sent.map((c) => c[0])).toEqual([
        'vault_delete',
        'vault_import',
        'vault_unlock',
        // The open vault's state, read by the gate and handed to the refresh.
        'device_can_sign',
        'account_address',
        'accounts_list',
      ]),
    );
    await vi.waitFor(() => expect(button('have your recovery phrase? re-import it')).toBeDefined());
  });

  it('re-imports a private key after deleting, and the forget panel wants FORGET', async () => {
    bridge({ vault_delete: null, vault_import_key: null, vault_unlock: null, ...OPEN });
    await show(session('locked'));
    await click(button('no phrase, but you hold a private key? import it'));
    // A key outside the curve's range is refused before anything is deleted.
    await type(field('64 hex characters (0x optional)'), 'f'.repeat(64));
    await type(field('password (min 8)'), 'password');
    await type(field('confirm password'), 'password');
    await click(button('Import key & unlock'));
    expect(sent).toEqual([]);
    expect($('.send-err')?.textContent).toContain("that isn't a usable private key");
    await type(field('64 hex characters (0x optional)'), `0x${'1'.repeat(64)}`);
    await type(field('password (min 8)'), 'password');
    await type(field('confirm password'), 'password');
    await click(button('Import key & unlock'));
    expect(sent).toEqual([
      ['vault_delete', {}],
      ['vault_import_key', { privateKey: `0x${'1'.repeat(64)}`, password: 'password' }],
      ['vault_unlock', { password: 'password' }],
      ['device_can_sign', {}],
      ['account_address', { prefix: 'morv' }],
      ['accounts_list', { size: 101 }],
    ]);

    await click(button('lost your password? forget this wallet'));
    await type(field('FORGET'), 'forget');
    expect(button('Forget wallet')?.disabled).toBe(true);
    await type(field('FORGET'), 'FORGET');
    expect(button('Forget wallet')?.disabled).toBe(false);
    await click(button('cancel'));
    expect(field('FORGET')).toBeNull();
  });
});

describe('recover screen', () => {
  it('has the re-import panel open and a way back', async () => {
    const back = vi.fn();
    await show(session('view-only'), back);
    expect(button('Re-import & unlock')).toBeDefined();
    await click(button('← back to the view-only wallet'));
    expect(back).toHaveBeenCalled();
  });
});

const acct = (index: number, over: Partial<AccountView> = {}): AccountView => ({
  index,
  label: `Account ${index + 1}`,
  morv_address: `morv1acct${index}`,
  eth_address: null,
  active: false,
  hidden: false,
  ...over,
});

describe('AccountSwitcher', () => {
  it('shows nothing without accounts', async () => {
    await act(async () => render(<AccountSwitcher session={session('unlocked')} canSign />, host));
    expect(host.innerHTML).toBe('');
  });

  it('lists retired accounts, ignores the active one, and switches to another', async () => {
    const s = session('view-only', { accounts: [acct(0), acct(1, { hidden: true, label: 'Old' })], activeIndex: 0 });
    await act(async () => render(<AccountSwitcher session={s} canSign={false} />, host));
    const select = $('.account-select') as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => o.textContent)).toEqual(['Account 1', 'Old']);
    expect($('.account-switcher')?.title).toBe('morv1acct0');
    expect($('.account-add')).toBeNull();
    await act(async () => {
      select.value = '0';
      select.dispatchEvent(new Event('change'));
    });
    expect(s.selectAccount).not.toHaveBeenCalled();
    await act(async () => {
      select.value = '1';
      select.dispatchEvent(new Event('change'));
    });
    expect(s.selectAccount).toHaveBeenCalledWith(1);
  });

  it('a reloaded list shows the new active account, and a renamed or added one, without drawing the rest again', async () => {
    const list = (active: number, over: Record<number, Partial<AccountView>> = {}) =>
      Array.from({ length: 3 }, (_, i) => acct(i, { active: i === active, ...over[i] }));
    const shown = async (s: VaultSession) => {
      await act(async () => render(<AccountSwitcher session={s} canSign />, host));
      const select = $('.account-select') as HTMLSelectElement;
      return {
        value: select.value,
        labels: Array.from(select.options).map((o) => o.textContent),
        first: select.options[0],
      };
    };
    const before = await shown(session('unlocked', { accounts: list(0), activeIndex: 0 }));
    const cases: [string, VaultSession, string, string[]][] = [
      [
        'a switch',
        session('unlocked', { accounts: list(2), activeIndex: 2 }),
        '2',
        ['Account 1', 'Account 2', 'Account 3'],
      ],
      [
        'a rename',
        session('unlocked', { accounts: list(2, { 1: { label: 'Savings' } }), activeIndex: 2 }),
        '2',
        ['Account 1', 'Savings', 'Account 3'],
      ],
      [
        'an added account',
        session('unlocked', { accounts: [...list(1, { 1: { label: 'Savings' } }), acct(3)], activeIndex: 1 }),
        '1',
        ['Account 1', 'Savings', 'Account 3', 'Account 4'],
      ],
    ];
    for (const [what, s, value, labels] of cases) {
      const now = await shown(s);
      expect([what, now.value, now.labels], what).toEqual([what, value, labels]);
      expect(now.first, what).toBe(before.first);
    }
  });

  it('picks made while a switch runs end on the last one chosen; a refused switch shows the active account again', async () => {
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const s = session('unlocked', {
      accounts: [acct(0), acct(1), acct(2), acct(3)],
      selectAccount: vi.fn(async (i: number) => (i === 1 ? held : Promise.reject('account not found'))),
    });
    await act(async () => render(<AccountSwitcher session={s} canSign />, host));
    const select = $('.account-select') as HTMLSelectElement;
    const choose = (v: string) =>
      act(async () => {
        select.value = v;
        select.dispatchEvent(new Event('change'));
      });
    await choose('1');
    await choose('2');
    await choose('3');
    expect(s.selectAccount).toHaveBeenCalledTimes(1);
    // "+" reads as unavailable while a switch runs, and keeps the focus a disabled button would drop.
    expect($('.account-add')!.getAttribute('aria-disabled')).toBe('true');
    expect(($('.account-add') as HTMLButtonElement).disabled).toBe(false);
    expect(select.disabled).toBe(false);
    await act(async () => release());
    await settle();
    expect((s.selectAccount as any).mock.calls.map((c: unknown[]) => c[0])).toEqual([1, 3]);
    // The session still names account 0 as active (both switches ended without changing it).
    expect(select.value).toBe('0');
    expect($('.account-add')!.hasAttribute('aria-disabled')).toBe(false);
  });

  it('"+" adds an unlabelled account and selects it; a refusal is swallowed and the controls come back', async () => {
    const s = session('unlocked', { accounts: [acct(0), acct(1)], addAccount: vi.fn(async () => acct(2)) });
    await act(async () => render(<AccountSwitcher session={s} canSign />, host));
    await click($('.account-add')!);
    expect(s.addAccount).toHaveBeenCalledWith('');
    expect(s.selectAccount).toHaveBeenCalledWith(2);

    const refused = session('unlocked', {
      accounts: [acct(0)],
      addAccount: vi.fn(async () =>
        Promise.reject('this vault holds a single imported private key, which has no further accounts to derive'),
      ),
    });
    await act(async () => render(<AccountSwitcher session={refused} canSign />, host));
    await click($('.account-add')!);
    expect(refused.selectAccount).not.toHaveBeenCalled();
    expect($('.account-add')!.hasAttribute('aria-disabled')).toBe(false);
  });
});

// An unlocked session of `count` accounts, account 7777 retired, holding
// them as the session does: those around the active one, every one when
// asked.
const many = (count: number, activeIndex: number) => {
  const all = Array.from({ length: count }, (_, i) => acct(i, { active: i === activeIndex, hidden: i === 7777 }));
  return session('unlocked', {
    address: `morv1acct${activeIndex}`,
    activeIndex,
    accounts: listedAround(all, activeIndex, LISTED + 1) as AccountView[],
    listAll: vi.fn(async () => all),
  });
};
const switcher = (s: VaultSession) => act(async () => render(<AccountSwitcher session={s} canSign />, host));
// As a press does: focus on "…", then the click; the finder's module loads on first use.
async function openFinder() {
  await act(async () => {
    $('.account-find')!.focus();
    $('.account-find')!.click();
  });
  // However long the module takes to arrive on a busy machine: wait for the field itself.
  await vi.waitFor(async () => {
    await settle();
    expect($('[role="combobox"]')).not.toBeNull();
  });
  return $('[role="combobox"]') as HTMLInputElement;
}
const press = (el: HTMLElement, k: string) =>
  act(async () => void el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true })));
const highlighted = () => $('[role="option"][aria-selected="true"]');

describe('the switcher of 10,000 accounts', () => {
  it('holds the 100 around the active account in its drop-down and offers the finder; a short list has no finder', async () => {
    await switcher(many(10_000, 5000));
    const options = Array.from(($('.account-select') as HTMLSelectElement).options);
    expect([options.length, options[0].value, options[99].value]).toEqual([100, '4950', '5049']);
    expect(($('.account-select') as HTMLSelectElement).value).toBe('5000');
    expect($('.account-find')?.getAttribute('aria-label')).toBe('Find an account');

    await switcher(many(101, 100));
    expect(($('.account-select') as HTMLSelectElement).options.length).toBe(100);
    expect($('.account-find')).not.toBeNull();
    await switcher(many(100, 0));
    expect(($('.account-select') as HTMLSelectElement).options.length).toBe(100);
    expect($('.account-find')).toBeNull();
  });

  it.each<[string, string, number]>([
    ['the first account', 'Account 1', 0],
    ['the last account', 'Account 10000', 9999],
    ['a retired one', 'Account 7778', 7777],
    ['one by its address', 'morv1acct4321', 4321],
  ])('reaches %s by a search, switches to it, and gives focus back to "…"', async (_what, text, index) => {
    const s = many(10_000, 5000);
    await switcher(s);
    const field = await openFinder();
    expect(document.activeElement).toBe(field);
    // Every account, read as the finder opens.
    expect(s.listAll).toHaveBeenCalledTimes(1);
    expect($('[role="status"]')?.textContent).toBe('10,000 of 10,000 accounts');
    await type(field, text);
    expect(highlighted()?.textContent).toContain(text.startsWith('morv') ? `Account ${index + 1}` : text);
    expect(field.getAttribute('aria-activedescendant')).toBe(highlighted()?.id);
    await press(field, 'Enter');
    await settle();
    expect(s.selectAccount).toHaveBeenCalledWith(index);
    expect($('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe($('.account-find'));
  });

  it('opens on the active account, draws only the rows in view, and walks the whole list by keys', async () => {
    const s = many(1000, 500);
    await switcher(s);
    const field = await openFinder();
    expect(highlighted()?.textContent).toContain('Account 501');
    expect($('[role="status"]')?.textContent).toBe('1,000 of 1,000 accounts');
    const drawn = () => host.querySelectorAll('[role="option"]').length;
    expect(drawn()).toBeLessThanOrEqual(20);
    for (let i = 0; i < 70; ++i) await press(field, 'PageDown');
    expect(highlighted()?.textContent).toContain('Account 1000');
    expect(highlighted()?.getAttribute('aria-posinset')).toBe('1000');
    expect(drawn()).toBeLessThanOrEqual(20);
    await press(field, 'ArrowDown');
    expect(highlighted()?.textContent).toContain('Account 1000');
    for (let i = 0; i < 130; ++i) await press(field, 'PageUp');
    await press(field, 'ArrowUp');
    expect(highlighted()?.textContent).toContain('Account 1');
    expect(highlighted()?.getAttribute('aria-posinset')).toBe('1');
    await press(field, 'ArrowDown');
    await act(async () => highlighted()!.click());
    await settle();
    expect(s.selectAccount).toHaveBeenCalledWith(1);
  });

  it('a search that names nothing says so and Enter switches to nothing; Escape closes', async () => {
    const s = many(10_000, 0);
    await switcher(s);
    const field = await openFinder();
    await type(field, 'no such account');
    expect($('[role="status"]')?.textContent).toBe('No account matches');
    expect(field.hasAttribute('aria-activedescendant')).toBe(false);
    await press(field, 'ArrowDown');
    await press(field, 'Enter');
    expect($('[role="dialog"]')).not.toBeNull();
    await press(field, 'Escape');
    expect($('[role="dialog"]')).toBeNull();
    expect(s.selectAccount).not.toHaveBeenCalled();
  });
});
