import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccountView } from '../native/types';
import { AccountSwitcher } from './AccountSwitcher';
import type { VaultSession } from './session';

let host: HTMLElement;
const $ = (sel: string) => document.querySelector(sel) as HTMLElement | null;
const $$ = (sel: string) => Array.from(document.querySelectorAll<HTMLElement>(sel));
const settle = () => act(async () => { for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0)); });

const acct = (index: number, over: Partial<AccountView> = {}): AccountView => ({
  index,
  label: `Account ${index + 1}`,
  morv_address: `morv1acct${index}`,
  eth_address: null,
  active: false,
  hidden: false,
  ...over,
});

function session(count: number, activeIndex: number): VaultSession {
  return {
    state: 'unlocked',
    address: `morv1acct${activeIndex}`,
    activeIndex,
    accounts: Array.from({ length: count }, (_, i) => acct(i, { active: i === activeIndex, hidden: i === 7777 })),
    refresh: vi.fn(async () => undefined),
    lock: vi.fn(async () => undefined),
    selectAccount: vi.fn(async () => undefined),
    addAccount: vi.fn(async () => acct(count)),
  };
}

async function show(s: VaultSession) {
  await act(async () => render(<AccountSwitcher session={s} canSign />, host));
}
// As a press does: focus on "…", then the click; the finder's module loads on first use.
async function openFinder() {
  await act(async () => {
    $('.account-find')!.focus();
    $('.account-find')!.click();
  });
  for (let i = 0; i < 50 && !$('[role="combobox"]'); ++i) await settle();
  return $('[role="combobox"]') as HTMLInputElement;
}
const key = (el: HTMLElement, k: string) => act(async () => void el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true })));
async function type(el: HTMLInputElement, value: string) {
  await act(async () => {
    el.value = value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const highlighted = () => $('[role="option"][aria-selected="true"]');

beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  render(null, host);
  host.remove();
});

describe('the switcher of 10,000 accounts', () => {
  it('holds the 100 around the active account in its drop-down and offers the finder; a short list has no finder', async () => {
    await show(session(10_000, 5000));
    const options = Array.from(($('.account-select') as HTMLSelectElement).options);
    expect([options.length, options[0].value, options[99].value]).toEqual([100, '4950', '5049']);
    expect(($('.account-select') as HTMLSelectElement).value).toBe('5000');
    expect($('.account-find')?.getAttribute('aria-label')).toBe('Find an account');

    await show(session(100, 0));
    expect(($('.account-select') as HTMLSelectElement).options.length).toBe(100);
    expect($('.account-find')).toBeNull();
  });

  it.each<[string, string, number]>([
    ['the first account', 'Account 1', 0],
    ['the last account', 'Account 10000', 9999],
    ['a retired one', 'Account 7778', 7777],
    ['one by its address', 'morv1acct4321', 4321],
  ])('reaches %s by a search, switches to it, and gives focus back to "…"', async (_what, text, index) => {
    const s = session(10_000, 5000);
    await show(s);
    const field = await openFinder();
    expect(document.activeElement).toBe(field);
    await type(field, text);
    expect(highlighted()?.textContent).toContain(text.startsWith('morv') ? `Account ${index + 1}` : text);
    expect(field.getAttribute('aria-activedescendant')).toBe(highlighted()?.id);
    await key(field, 'Enter');
    await settle();
    expect(s.selectAccount).toHaveBeenCalledWith(index);
    expect($('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe($('.account-find'));
  });

  it('opens on the active account, draws only the rows in view, and walks the whole list by keys', async () => {
    const s = session(1000, 500);
    await show(s);
    const field = await openFinder();
    expect(highlighted()?.textContent).toContain('Account 501');
    expect($('[role="status"]')?.textContent).toBe('1,000 of 1,000 accounts');
    const drawn = () => $$('[role="option"]').length;
    expect(drawn()).toBeLessThanOrEqual(20);
    for (let i = 0; i < 70; ++i) await key(field, 'PageDown');
    expect(highlighted()?.textContent).toContain('Account 1000');
    expect(highlighted()?.getAttribute('aria-posinset')).toBe('1000');
    expect(drawn()).toBeLessThanOrEqual(20);
    await key(field, 'ArrowDown');
    expect(highlighted()?.textContent).toContain('Account 1000');
    for (let i = 0; i < 130; ++i) await key(field, 'PageUp');
    await key(field, 'ArrowUp');
    expect(highlighted()?.textContent).toContain('Account 1');
    expect(highlighted()?.getAttribute('aria-posinset')).toBe('1');
    await key(field, 'ArrowDown');
    await act(async () => highlighted()!.click());
    await settle();
    expect(s.selectAccount).toHaveBeenCalledWith(1);
  });

  it('a search that names nothing says so and Enter switches to nothing; Escape closes', async () => {
    const s = session(10_000, 0);
    await show(s);
    const field = await openFinder();
    await type(field, 'no such account');
    expect($('[role="status"]')?.textContent).toBe('No account matches');
    expect(field.hasAttribute('aria-activedescendant')).toBe(false);
    await key(field, 'ArrowDown');
    await key(field, 'Enter');
    expect($('[role="dialog"]')).not.toBeNull();
    await key(field, 'Escape');
    expect($('[role="dialog"]')).toBeNull();
    expect(s.selectAccount).not.toHaveBeenCalled();
  });
});
