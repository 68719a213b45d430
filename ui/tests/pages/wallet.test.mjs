// The custody flows and the wallet home in a real browser: create, unlock,
// add and switch accounts and lock against the fake native bridge; the
// view-only device; the receive code read back by a QR decoder; history rows
// from recorded node replies.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { bech32 } from '@scure/base';
import jsQR from 'jsqr';
import {
  ARTIFACT_DIR,
  HOSTS,
  fails,
  openPage,
  overflowing,
  seriousViolations,
  shownPage,
  until,
  useHarness,
} from './harness.mjs';

const bytes = (fill) => new Uint8Array(20).fill(fill);
const on = (prefix, fill) => bech32.encode(prefix, bech32.toWords(bytes(fill)));
const ME = on('morv', 7);
const SECOND = on('morv', 8);
const OTHER = on('morv', 9);
const PASSWORD = 'correct horse';
const PREFIXES = { morv: 'morv', zidad: 'zidad', 'bridge-1': 'bridge', 'liquid-1': 'liquid' };

const h = useHarness();

const commands = (t) => t.page.evaluate(() => window.__ipcCalls.map(([cmd, args]) => [cmd, args]));
const names = async (t) => (await commands(t)).map((c) => c[0]);
// The calls after the n-th, without the session's own: the keep-alive on
// input and the 30 s question whether the vault is still open, which a busy
// machine can bring into any stretch of a test.
const since = (list, n) => list.slice(n).filter(([c]) => c !== 'vault_keep_alive' && c !== 'vault_unlocked');
// The ledger's reads and the Ethereum address run on their own schedule
// (the ledger's worker, its reader): the order of the account commands is
// read without them.
const LEDGER_SIDE = new Set(['basis_load', 'basis_save', 'eth_address']);
const accountCalls = (list, n) => since(list, n).filter(([c]) => !LEDGER_SIDE.has(c));

async function fillPasswords(page, password = PASSWORD) {
  await page.getByPlaceholder('password (min 8)').first().fill(password);
  await page.getByPlaceholder('confirm password').first().fill(password);
}

describe('custody flows', () => {
  it('creates a vault from a new phrase, unlocks, adds and switches accounts, and locks', async () => {
    const t = await openPage(h, { scenario: { vault: 'absent', derived: [ME, SECOND] } });
    const { page } = t;
    await page.locator('.vault-gate[data-vault-state="absent"]').waitFor();
    assert.equal(
      await page
        .locator('.chip-on')
        .allTextContents()
        .then((c) => c.join('|')),
      'Create new|24 words',
    );
    await page.getByRole('button', { name: '12 words' }).click();
    await page.getByRole('button', { name: 'Generate recovery phrase' }).click();
    const shown = page.locator('textarea[readonly]');
    await shown.waitFor();
    assert.equal((await shown.inputValue()).split(' ').length, 12);
    assert.equal(await page.getByRole('button', { name: 'Generate recovery phrase' }).count(), 0);

    await fillPasswords(page);
    const seal = page.getByRole('button', { name: 'Seal & unlock' });
    assert.equal(await seal.isDisabled(), true, 'the backup tick is the confirmation');
    await page.locator('.vault-backup input').check();
    await seal.click();
    await shownPage(page, 'portfolio');
    const created = await commands(t);
    const flow = created.filter(([c]) => c.startsWith('vault_g') || c === 'vault_import' || c === 'vault_unlock');
    assert.deepEqual(flow, [
      ['vault_generate', { words: 12 }],
      [
        'vault_import',
        {
          mnemonic: await page.evaluate(() => window.__ipcCalls.find((c) => c[0] === 'vault_import')[1].mnemonic),
          password: PASSWORD,
        },
      ],
      ['vault_unlock', { password: PASSWORD }],
    ]);
    assert.equal(flow[1][1].mnemonic.split(' ').length, 12);

    // One account; "+" adds "Account 2" and makes it the active one.
    await page.locator('.account-switcher[title="' + ME + '"]').waitFor();
    assert.deepEqual(await page.locator('.account-select option').allTextContents(), ['Account 1']);
    let mark = (await commands(t)).length;
    await page.locator('.account-add').click();
    await page.locator('.account-switcher[title="' + SECOND + '"]').waitFor();
    assert.equal(await page.locator('.account-select').inputValue(), '1');
    // A switch asks only for the new address (the list is kept); beside it
    // the Portfolio tab reads the new account's ledger and Ethereum address.
    const added = accountCalls(await commands(t), mark);
    assert.deepEqual(added.slice(0, 3), [
      ['account_add', { label: '' }],
      ['accounts_list', { size: 101 }],
      ['account_select', { index: 1 }],
    ]);
    assert.deepEqual(
      added.slice(3).map((c) => c[0]),
      ['account_address'],
    );

    // The wallet home follows the active account.
    await page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await page.locator('.summary-rows dd.mono').waitFor();
    assert.equal(await page.locator('.summary-rows dd.mono').getAttribute('title'), SECOND);

    mark = (await commands(t)).length;
    await page.locator('.account-select').selectOption('0');
    await page.locator('.account-switcher[title="' + ME + '"]').waitFor();
    assert.deepEqual(accountCalls(await commands(t), mark)[0], ['account_select', { index: 0 }]);
    await page.locator(`.summary-rows dd.mono[title="${ME}"]`).waitFor();

    await page.getByRole('button', { name: 'Lock' }).click();
    await page.locator('.vault-gate[data-vault-state="locked"]').waitFor();
    // The copy an unlock shows first, painted once under a cover, goes after one frame.
    await page.locator('.behind-gate').waitFor({ state: 'detached' });
    assert.equal(await page.locator('.account-switcher').count(), 0);

    const unlock = page.getByRole('button', { name: 'Unlock', exact: true });
    await page.getByPlaceholder('password', { exact: true }).fill('wrong one');
    await unlock.click();
    await page.locator('.send-err', { hasText: 'wrong password' }).waitFor();
    assert.equal(
      await page.getByPlaceholder('password', { exact: true }).inputValue(),
      '',
      'a failed unlock clears the password',
    );
    await page.getByPlaceholder('password', { exact: true }).fill(PASSWORD);
    await page.getByPlaceholder('password', { exact: true }).press('Enter');
    await page.locator('.account-switcher').waitFor();
    await page.screenshot({ path: join(ARTIFACT_DIR, 'wallet-native-420x760.png'), fullPage: true });
    await t.check();
    await t.close();
  });

  it('imports a private key on a fresh device; the single-key vault cannot add accounts', async () => {
    const t = await openPage(h, { scenario: { vault: 'absent', derived: [ME] } });
    const { page } = t;
    await page.getByRole('button', { name: 'Import private key' }).click();
    const key = page.getByPlaceholder('64 hex characters (0x optional)');
    await key.fill('0X' + 'ab'.repeat(32));
    await page.getByText("that isn't a 32-byte key — expected 64 hex characters").waitFor();
    await key.fill(`  0x${'ab'.repeat(32)} `);
    assert.equal(await page.locator('.send-hint-bad').count(), 0);
    await fillPasswords(page);
    await page.getByRole('button', { name: 'Import key & unlock' }).click();
    await page.locator('.account-switcher').waitFor();
    const sent = (await commands(t)).find((c) => c[0] === 'vault_import_key');
    assert.deepEqual(
      sent[1],
      { privateKey: `  0x${'ab'.repeat(32)} `, password: PASSWORD },
      'the key goes out as typed',
    );
    await page.locator('.account-add').click();
    await until(() => page.evaluate(() => window.__ipcCalls.some((c) => c[0] === 'account_add')));
    await page.locator('.account-add:not([aria-disabled])').waitFor();
    assert.deepEqual(await page.locator('.account-select option').allTextContents(), ['Account 1']);
    await t.check();
    await t.close();
  });

  it('re-import deletes nothing until the phrase passes the word list and checksum', async () => {
    const t = await openPage(h, {
      scenario: { vault: 'locked', password: 'old password', address: ME, derived: [ME] },
    });
    const { page } = t;
    await page.getByRole('button', { name: 'have your recovery phrase? re-import it' }).click();
    const area = page.getByPlaceholder('12 / 24 words');
    const typo = 'abandon '.repeat(11) + 'abuot';
    await area.fill(typo);
    await fillPasswords(page);
    await page.getByRole('button', { name: 'Re-import & unlock' }).click();
    await page.locator('.send-err', { hasText: "that isn't a valid recovery phrase" }).waitFor();
    assert.equal(await area.inputValue(), typo, 'the typed phrase stays for correcting');
    await area.fill('abandon '.repeat(12).trim());
    await page.getByRole('button', { name: 'Re-import & unlock' }).click();
    await page.locator('.send-err', { hasText: "that isn't a valid recovery phrase" }).waitFor();
    assert.ok(!(await names(t)).includes('vault_delete'), 'the old vault is still there');
    assert.equal(await page.evaluate(() => window.__fakeVault.exists), true);

    await area.fill(' abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about\n');
    await page.getByRole('button', { name: 'Re-import & unlock' }).click();
    await shownPage(page, 'portfolio');
    const flow = (await names(t)).filter((c) => ['vault_delete', 'vault_import', 'vault_unlock'].includes(c));
    assert.deepEqual(flow, ['vault_delete', 'vault_import', 'vault_unlock']);
    await t.check();
    await t.close();
  });

  it("shows a command's own failure text unchanged, and unlocks once the command answers", async () => {
    const t = await openPage(h, {
      scenario: { vault: 'locked', address: ME },
      answers: { vault_unlock: fails('the vault file is damaged: authentication failed') },
    });
    const { page } = t;
    await page.getByPlaceholder('password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Unlock', exact: true }).click();
    await page.locator('.send-err', { hasText: 'the vault file is damaged: authentication failed' }).waitFor();
    assert.deepEqual(
      t.nativeCalls.filter(([c]) => c === 'vault_unlock'),
      [['vault_unlock', { password: PASSWORD }]],
    );

    t.answer('vault_unlock'); // back to the fake vault, which knows the password
    await page.getByPlaceholder('password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Unlock', exact: true }).click();
    await shownPage(page, 'portfolio');
    await t.check();
    await t.close();
  });

  it('forget needs FORGET typed exactly and leads back to set-up', async () => {
    const t = await openPage(h, { scenario: { vault: 'locked', address: ME } });
    const { page } = t;
    await page.getByRole('button', { name: 'lost your password? forget this wallet' }).click();
    const field = page.getByPlaceholder('FORGET');
    const button = page.getByRole('button', { name: 'Forget wallet' });
    await field.fill('forget');
    assert.equal(await button.isDisabled(), true);
    await page.getByRole('button', { name: 'cancel' }).click();
    assert.equal(await field.count(), 0);
    await page.getByRole('button', { name: 'lost your password? forget this wallet' }).click();
    assert.equal(await field.inputValue(), '');
    await field.fill('FORGET');
    await button.click();
    await page.locator('.vault-gate[data-vault-state="absent"]').waitFor();
    await t.check();
    await t.close();
  });
});

describe('10,000 accounts', () => {
  const id = (i) => Uint8Array.from({ length: 20 }, (_, k) => (k < 4 ? (i >> (8 * k)) & 255 : 3));
  const addressOf = (i) => bech32.encode('morv', bech32.toWords(id(i)));
  const ACCOUNTS = Array.from({ length: 10_000 }, (_, i) => ({
    index: i,
    label: i === 1234 ? 'Cold storage' : `Account ${i + 1}`,
    morv_address: addressOf(i),
    eth_address: null,
    active: i === 0,
    hidden: i === 9998,
  }));

  it('the drop-down holds the 100 around the active account and the finder reaches every one, by pointer and by keys', async () => {
    const t = await openPage(h, { scenario: { vault: 'unlocked', address: addressOf(0), accounts: ACCOUNTS } });
    const { page } = t;
    await page.locator(`.account-switcher[title="${addressOf(0)}"]`).waitFor();
    const listed = () =>
      page.locator('.account-select option').evaluateAll((os) => [os.length, os[0].value, os[os.length - 1].value]);
    assert.deepEqual(await listed(), [100, '0', '99']);

    // By pointer: the list scrolls to its end, drawing only the rows in view.
    await page.locator('.account-find').click();
    const list = page.getByRole('listbox', { name: 'Accounts' });
    await list.waitFor();
    assert.equal(
      await page.getByRole('combobox', { name: 'Find an account' }).evaluate((el) => el === document.activeElement),
      true,
    );
    assert.deepEqual(await seriousViolations(page), []);
    assert.deepEqual(await overflowing(page), []);
    await list.evaluate((el) => el.scrollTo(0, el.scrollHeight));
    const last = page.getByRole('option', { name: /Account 10000/ });
    await last.waitFor();
    assert.ok((await page.getByRole('option').count()) <= 30, 'only the rows in view are drawn');
    await page.screenshot({ path: join(ARTIFACT_DIR, 'account-finder-10000-420x760.png') });
    await last.click();
    await page.locator(`.account-switcher[title="${addressOf(9999)}"]`).waitFor();
    assert.equal(await list.count(), 0);
    assert.equal(
      await page.locator('.account-find').evaluate((el) => el === document.activeElement),
      true,
      'focus is back on "…"',
    );
    assert.deepEqual(await listed(), [100, '9900', '9999']);

    // By keys: Enter on "…", a search, a step down, Enter.
    await page.keyboard.press('Enter');
    const field = page.getByRole('combobox', { name: 'Find an account' });
    await field.fill('cold');
    await page.getByRole('status').filter({ hasText: '1 of 10,000 accounts' }).waitFor();
    await field.fill('Account 77');
    await page.keyboard.press('ArrowDown');
    assert.match(await page.locator('[role="option"][aria-selected="true"]').textContent(), /^Account 770/);
    await page.keyboard.press('Enter');
    await page.locator(`.account-switcher[title="${addressOf(769)}"]`).waitFor();
    assert.equal(await page.locator('.account-select').inputValue(), '769');
    const selects = (await t.page.evaluate(() => window.__ipcCalls)).filter(([c]) => c === 'account_select');
    assert.deepEqual(
      selects.map(([, a]) => a),
      [{ index: 9999 }, { index: 769 }],
    );
    // The header reads the 101 around the active account, the finder every one in parts: no answer holds them all.
    const lists = (await t.page.evaluate(() => window.__ipcCalls))
      .filter(([c]) => c === 'accounts_list')
      .map(([, a]) => a);
    assert.deepEqual(lists[0], { size: 101 });
    assert.ok(
      lists.every((a) => a.size !== undefined && a.size <= 1000),
      JSON.stringify(lists),
    );
    await t.check();
    await t.close();
  });
});

describe('vault gate at 420 × 760', () => {
  // Eight-letter words, the longest of the list: the widest phrases there are.
  const LONG = ['abstract', 'accident', 'activity', 'actually', 'addition', 'advocate', 'aircraft', 'alphabet'];
  const phraseOf = (n) => Array.from({ length: n }, (_, i) => LONG[i % LONG.length]).join(' ');
  /** Whether the element lies wholly inside the viewport, and whether its own content needs no scrolling. */
  const seen = (locator) =>
    locator.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return {
        inView: r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight,
        noInnerScroll: el.scrollHeight <= el.clientHeight,
      };
    });

  for (const words of [12, 24]) {
    it(`shows all ${words} words of a new phrase without any scrolling`, async () => {
      const t = await openPage(h, { scenario: { vault: 'absent', phrases: { 12: phraseOf(12), 24: phraseOf(24) } } });
      const { page } = t;
      await page.getByRole('button', { name: `${words} words` }).click();
      await page.getByRole('button', { name: 'Generate recovery phrase' }).click();
      const shown = page.locator('textarea[readonly]');
      await shown.waitFor();
      assert.equal(await shown.inputValue(), phraseOf(words));
      assert.deepEqual(await seen(shown), { inView: true, noInnerScroll: true });
      assert.equal(await page.evaluate(() => window.scrollY), 0, 'the page did not scroll either');
      await page.screenshot({ path: join(ARTIFACT_DIR, `gate-phrase-${words}-420x760.png`) });
      await t.check();
      await t.close();
    });
  }

  it('with every panel open, shows a wrong password and a refused re-import beside the button pressed', async () => {
    const t = await openPage(h, { scenario: { vault: 'locked', address: ME } });
    const { page } = t;
    for (const name of [
      'have your recovery phrase? re-import it',
      'no phrase, but you hold a private key? import it',
      'lost your password? forget this wallet',
    ]) {
      await page.getByRole('button', { name }).click();
    }
    const unlock = page.getByRole('button', { name: 'Unlock', exact: true });
    await page.getByPlaceholder('password', { exact: true }).fill('wrong one');
    await unlock.click();
    const error = page.locator('.send-err');
    await error.filter({ hasText: 'wrong password' }).waitFor();
    assert.equal((await seen(error)).inView, true, 'the error is on screen');
    assert.equal((await seen(unlock)).inView, true, 'and so is the button that was pressed');

    const reimport = page.getByRole('button', { name: 'Re-import & unlock' });
    await page.getByPlaceholder('12 / 24 words').fill('abandon '.repeat(11) + 'abuot');
    await fillPasswords(page);
    await reimport.click();
    await error.filter({ hasText: "that isn't a valid recovery phrase" }).waitFor();
    assert.equal(await error.count(), 1);
    assert.equal((await seen(error)).inView, true, 'the error is on screen');
    assert.equal((await seen(reimport)).inView, true, 'and so is the button that was pressed');
    await page.screenshot({ path: join(ARTIFACT_DIR, 'gate-reimport-refused-420x760.png') });
    await t.check();
    await t.close();
  });
});

describe('wallet home', () => {
  it('on a view-only device: banner, no signing, no "+", the saved address on every card', async () => {
    const accounts = [
      { index: 0, label: 'Account 1', morv_address: ME, eth_address: null, active: true, hidden: false },
    ];
    const t = await openPage(h, { scenario: { vault: 'view-only', address: ME, accounts } });
    const { page } = t;
    await page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await page.locator('.view-only-banner').waitFor();
    for (const name of ['Send', 'IBC transfer']) {
      const b = page.locator('.summary-actions').getByRole('button', { name, exact: true });
      assert.equal(await b.isDisabled(), true);
      assert.equal(await b.getAttribute('title'), 'signing disabled — view-only device');
    }
    assert.equal(await page.locator('.card').getByRole('button', { name: 'Send', exact: true }).count(), 0);
    assert.equal(await page.locator('.account-add').count(), 0);
    const shown = await page.locator('.card .field-addr').evaluateAll((els) => els.map((e) => e.getAttribute('title')));
    assert.deepEqual(
      shown,
      Object.values(PREFIXES).map((p) => on(p, 7)),
    );
    assert.ok(!(await names(t)).includes('vault_unlocked'));
    await t.check();
    await t.close();
  });

  it('loads each signing and swap dialog on first use, and each closes like any dialog', async () => {
    const accounts = [
      { index: 0, label: 'Account 1', morv_address: ME, eth_address: null, active: true, hidden: false },
    ];
    // The swap dialog reads the bridge's capability and pool at once; the mock knows neither.
    const t = await openPage(h, {
      scenario: { vault: 'unlocked', address: ME, accounts },
      allowConsole: [/Failed to load resource/],
    });
    const { page } = t;
    const fetched = [];
    page.on('request', (r) => {
      const m = /\/assets\/(\w+)-[\w-]+\.js$/.exec(new URL(r.url()).pathname);
      if (m) fetched.push(m[1]);
    });
    await page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await page.locator('.card .amount').first().waitFor();
    const actions = page.locator('.summary-actions');
    const cases = [
      ['Send', 'NativeSendModal', () => page.locator('.modal-close').click()],
      ['IBC transfer', 'NativeIbcTransferModal', () => page.keyboard.press('Escape')],
      ['Swap', 'SwapQuoteModal', () => page.locator('.modal-backdrop').click({ position: { x: 5, y: 5 } })],
    ];
    for (const [label, module, close] of cases) {
      assert.ok(!fetched.includes(module), `${module} is not loaded before it is opened`);
      await actions.getByRole('button', { name: label, exact: true }).click();
      await page.locator('.modal[role="dialog"]').waitFor();
      assert.ok(fetched.includes(module), `${module} is loaded when opened`);
      await close();
      await page.locator('.modal').waitFor({ state: 'detached' });
    }
    await t.check();
    await t.close();
  });

  it('watch-only in a plain browser: invalid text, then four cards with balances and heights', async () => {
    const t = await openPage(h, { native: false });
    const { page } = t;
    await page.getByRole('button', { name: 'Wallet' }).click();
    await page.getByText('Load a MORV stack account').waitFor();
    const input = page.getByLabel('address to watch');
    await input.fill(bech32.encode('morv', bech32.toWords(new Uint8Array(32).fill(1))));
    await page.getByText("That doesn't look like a valid address yet — check the prefix and characters.").waitFor();
    assert.equal(await page.locator('.card').count(), 0);
    await input.fill(on('cosmos', 7));
    await page.locator('.card .amount').first().waitFor();
    assert.equal(await page.locator('.card').count(), 4);
    assert.equal(await page.locator('.card[data-chain="morv"] .amount').textContent(), '1,234.56789');
    assert.equal(await page.locator('.card[data-chain="zidad"] .symbol').textContent(), 'KELV');
    await page.locator('.card[data-chain="zidad"] .other-coin').waitFor();
    assert.equal(await page.locator('.card[data-chain="zidad"] .amount').textContent(), '0');
    await page.locator('.card .height').first().waitFor();
    assert.match(await page.locator('.card[data-chain="morv"] .height').textContent(), /^block 424.242$/);
    assert.equal(await page.locator('.summary .btn', { hasText: 'IBC transfer' }).count(), 0);
    assert.equal(await page.getByText('Buy KELV').count(), 0);
    await page.screenshot({ path: join(ARTIFACT_DIR, 'wallet-browser-1280.png'), fullPage: true });
    await t.check();
    await t.close();
  });

  it('a card whose node fails shows "cannot reach chain" alone', async () => {
    h.node.reply = (host, url) =>
      host === HOSTS.zidad_host && url.pathname.includes('/bank/')
        ? { status: 500, body: { message: 'boom' } }
        : undefined;
    const t = await openPage(h, { native: false, allowConsole: [/Failed to load resource/] });
    const { page } = t;
    await page.getByRole('button', { name: 'Wallet' }).click();
    await page.getByLabel('address to watch').fill(ME);
    await page.locator('.card[data-chain="zidad"] .err', { hasText: 'cannot reach chain' }).waitFor();
    assert.equal(await page.locator('.card .err').count(), 1);
    assert.equal(await page.locator('.card[data-chain="zidad"] .height').count(), 0);
    await t.check();
    await t.close();
  });
});

/** Rasterises the receive code on a scratch page (no policy) and reads it with a QR decoder. */
async function decodeQr(scratch, svg) {
  const size = 260;
  const latin1 = await scratch.evaluate(
    async ([markup, size]) => {
      const canvas = document.createElement('canvas');
      canvas.width = size;
      canvas.height = size;
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = '#0d0f16';
      ctx.fillRect(0, 0, size, size);
      const img = new Image();
      const xml = markup.includes('xmlns=')
        ? markup
        : markup.replace('<svg', '<svg xmlns="http://www.w3.org/2000/svg"');
      img.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(xml)}`;
      await img.decode();
      ctx.drawImage(img, 40, 40, 180, 180);
      const data = ctx.getImageData(0, 0, size, size).data;
      let out = '';
      for (let i = 0; i < data.length; i += 8192) out += String.fromCharCode(...data.subarray(i, i + 8192));
      return out;
    },
    [svg, size],
  );
  const pixels = new Uint8ClampedArray(Buffer.from(latin1, 'latin1'));
  return jsQR(pixels, size, size, { inversionAttempts: 'attemptBoth' })?.data;
}

describe('receive', () => {
  it('encodes the address of each chain in its QR code and copies it', async () => {
    const t = await openPage(h, { native: false });
    const { page } = t;
    await t.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.app.url });
    await page.getByRole('button', { name: 'Wallet' }).click();
    await page.getByLabel('address to watch').fill(ME);
    await page.locator('.summary-actions').getByRole('button', { name: 'Receive' }).click();
    const dialog = page.locator('.modal');
    const scratchContext = await h.browser.newContext();
    const scratch = await scratchContext.newPage();
    for (const [id, prefix] of Object.entries(PREFIXES)) {
      const name = { morv: 'MORV Core', zidad: 'Zidad', 'bridge-1': 'Bridge', 'liquid-1': 'Liquid' }[id];
      await dialog.getByRole('button', { name, exact: true }).click();
      const want = on(prefix, 7);
      await dialog.locator('.receive-addr-full', { hasText: want }).waitFor();
      const svg = dialog.locator('.receive-qr svg');
      assert.equal(await svg.getAttribute('width'), '180');
      assert.equal(await decodeQr(scratch, await svg.evaluate((e) => e.outerHTML)), want, `QR of ${id}`);
    }
    await scratchContext.close();
    await dialog.getByRole('button', { name: 'Copy address' }).click();
    await dialog.getByRole('button', { name: 'Copied' }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), on('liquid', 7));
    await dialog.getByRole('button', { name: 'Copy address' }).waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.modal').count(), 0);
    await t.check();
    await t.close();
  });
});

function recorded() {
  const text = readFileSync(new URL('./fixtures/history-core.json', import.meta.url), 'utf8');
  return JSON.parse(text.replaceAll('{ME}', ME).replaceAll('{OTHER}', OTHER));
}

describe('history', () => {
  it('reads a node that refuses query= through events=, merges both directions and skips other kinds', async () => {
    const fx = recorded();
    const zidadMe = on('zidad', 7);
    h.node.reply = (host, url) => {
      if (url.pathname.endsWith('/user-swap-history/' + on('bridge', 7))) return { body: fx.deliveries };
      if (!url.pathname.endsWith('/cosmos/tx/v1beta1/txs')) return undefined;
      if (host === HOSTS.core_host) {
        const events = url.searchParams.get('events');
        if (!events) return { status: 400, body: { code: 3, message: 'query cannot be empty' } };
        return { body: events.startsWith('message.sender=') ? fx.sent : fx.received };
      }
      if (host === HOSTS.zidad_host) {
        const q = url.searchParams.get('query');
        return {
          body:
            q === `transfer.recipient='${zidadMe}'`
              ? {
                  tx_responses: [
                    {
                      ...fx.received.tx_responses[1],
                      txhash: 'Z1',
                      tx: {
                        body: {
                          messages: [
                            {
                              '@type': '/cosmos.bank.v1beta1.MsgSend',
                              from_address: on('zidad', 9),
                              to_address: zidadMe,
                              amount: [{ denom: 'ukelv', amount: '5000000' }],
                            },
                          ],
                        },
                      },
                    },
                  ],
                }
              : { tx_responses: [] },
        };
      }
      return undefined;
    };
    const t = await openPage(h, { native: false, allowConsole: [/Failed to load resource/] });
    const { page } = t;
    await page.getByRole('button', { name: 'Wallet' }).click();
    await page.getByLabel('address to watch').fill(ME);
    await page.locator('.summary-actions').getByRole('button', { name: 'History' }).click();
    const dialog = page.locator('.modal');
    await dialog.locator('.hist-row').first().waitFor();
    const rows = await dialog
      .locator('.hist-row')
      .evaluateAll((els) =>
        els.map((e) => [
          e.getAttribute('data-hash'),
          e.querySelector('.hist-dir').textContent,
          e.querySelector('.hist-party').textContent,
          e.querySelector('.hist-meta').textContent,
          e.querySelector('.hist-amt').textContent,
        ]),
      );
    const party = (a) => `${a.slice(0, 9)}…${a.slice(-5)}`;
    assert.deepEqual(
      rows.map((r) => r[0]),
      ['A1SWAP', 'B2SELF', 'E5IN', 'C3OUT'],
    );
    assert.deepEqual(rows[0].slice(1, 3), ['⇄', `swap → ETH · to ${party(OTHER)}`]);
    assert.equal(rows[0][4], '\u22122.5 MORV');
    assert.deepEqual([rows[1][1], rows[1][2], rows[1][4]], ['⟳', `self ${party(ME)}`, '1 MORV']);
    assert.deepEqual([rows[2][1], rows[2][2], rows[2][4]], ['↓', `from ${party(OTHER)}`, '+42 MORV']);
    assert.match(rows[2][3], /^block 1.150 · \d+d ago$/);
    assert.deepEqual([rows[3][1], rows[3][4]], ['↑', '\u22121.5 MORV']);
    assert.match(rows[3][3], / · failed$/);
    const core = h.node.hits.filter((x) => x.startsWith(`${HOSTS.core_host}/api/cosmos/tx/v1beta1/txs`));
    assert.ok(core.some((x) => x.includes('?query=message.sender%3D')));
    assert.ok(
      core.some(
        (x) => x.includes('?events=transfer.recipient%3D') && x.includes('order_by=ORDER_BY_DESC&pagination.limit=25'),
      ),
    );

    await dialog.getByRole('button', { name: 'Zidad', exact: true }).click();
    await dialog.locator('.hist-row[data-hash="Z1"]').waitFor();
    assert.equal(await dialog.locator('.hist-row').count(), 1);
    assert.equal(await dialog.locator('.hist-amt').textContent(), '+5 KELV');

    await dialog.getByRole('button', { name: 'Bridge', exact: true }).click();
    await dialog.locator('.hist-row[data-hash="0xNEW"]').waitFor();
    const deliveries = await dialog
      .locator('.hist-row')
      .evaluateAll((els) =>
        els.map((e) => [
          e.getAttribute('data-hash'),
          e.querySelector('.hist-party').textContent,
          e.querySelector('.hist-meta').textContent,
        ]),
      );
    assert.deepEqual(
      deliveries.map((d) => d[0]),
      ['0xNEW', '0xOLD', '0xNOTIME'],
      'timed newest first, untimed last',
    );
    assert.equal(deliveries[0][1], 'swap fill · BTC');
    assert.match(deliveries[0][2], /^\d+d ago · failed$/);
    assert.equal(deliveries[2][2], '');

    await dialog.getByRole('button', { name: 'Liquid', exact: true }).click();
    await dialog
      .getByText(
        'Liquid is a read-only transport surface with a custom account ledger — it has no bank-transfer history to show here.',
      )
      .waitFor();
    await page.screenshot({ path: join(ARTIFACT_DIR, 'wallet-history-1280.png') });
    await page.locator('.modal-backdrop').click({ position: { x: 5, y: 5 } });
    assert.equal(await page.locator('.modal').count(), 0);
    await t.check();
    await t.close();
  });

  it('shows the last error when the node knows neither parameter', async () => {
    h.node.reply = (host, url) =>
      url.pathname.endsWith('/cosmos/tx/v1beta1/txs')
        ? { status: 501, body: { message: 'tx indexing is disabled' } }
        : undefined;
    const t = await openPage(h, { native: false, allowConsole: [/Failed to load resource/] });
    const { page } = t;
    await page.getByRole('button', { name: 'Wallet' }).click();
    await page.getByLabel('address to watch').fill(ME);
    await page.locator('.card[data-chain="zidad"]').getByRole('button', { name: 'History' }).click();
    await page.locator('.modal .send-err', { hasText: 'tx indexing is disabled' }).waitFor();
    assert.equal(await page.locator('.modal .chip-on').textContent(), 'Zidad');
    await t.check();
    await t.close();
  });
});
