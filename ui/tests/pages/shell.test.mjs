// The shell in a real browser: gating by vault state, tabs in and out of the
// native window, the update offer, the watched address, lazy-page failures,
// the policy in force, and screenshots for a person to look at.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { bech32 } from '@scure/base';
import {
  answeredAndRendered,
  ARTIFACT_DIR,
  HOSTS,
  VERSION,
  openPage,
  shownPage,
  until,
  useHarness,
} from './harness.mjs';

const address = (fill) => bech32.encode('morv', bech32.toWords(new Uint8Array(20).fill(fill)));
const ME = address(7);
const ACCOUNTS = [
  { index: 0, label: 'Account 1', morv_address: ME, eth_address: null, active: true, hidden: false },
  { index: 1, label: 'Savings', morv_address: address(8), eth_address: null, active: false, hidden: false },
];
const NATIVE_TABS = [
  'Portfolio',
  'Wallet',
  'Rewards',
  'Staking',
  'Validators',
  'Vaults',
  'Fund',
  'Mine',
  'Provider',
  'Policy',
];

const h = useHarness();

async function navLabels(page) {
  return page.locator('nav.nav .nav-btn').allTextContents();
}

async function headerControl(page) {
  return (await page.locator('.top-right .watch-only').textContent()).trim();
}

// While the gate waits, what an unlock shows first (its header, tabs and
// summary) is painted once under a cover, inert, and then removed: the
// header is read once that copy is gone.
async function gateState(page) {
  const gate = page.locator('.vault-gate');
  await gate.waitFor();
  await page.locator('.behind-gate').waitFor({ state: 'detached' });
  return gate.getAttribute('data-vault-state');
}

describe('gating by vault state', () => {
  for (const vault of ['absent', 'locked']) {
    it(`native, ${vault}: only the header and the vault gate`, async () => {
      const t = await openPage(h, { scenario: { vault, address: ME, accounts: ACCOUNTS } });
      const { page } = t;
      assert.equal(await gateState(page), vault);
      assert.deepEqual(await navLabels(page), []);
      assert.equal(await headerControl(page), 'native custody');
      assert.equal(await page.locator('.account-switcher').count(), 0);
      await page.getByText(`v${VERSION}`).waitFor();
      await t.check();
      await t.close();
    });
  }

  it('native, locked with mining on: navigation, Unlock, and the Mine page past the gate', async () => {
    const t = await openPage(h, { scenario: { vault: 'locked' }, storage: { 'miner.optin': '1' } });
    const { page } = t;
    assert.equal(await gateState(page), 'locked');
    assert.deepEqual(await navLabels(page), NATIVE_TABS);
    assert.equal(await headerControl(page), '🔒 Unlock');
    await page.getByRole('button', { name: 'Mine' }).click();
    await shownPage(page, 'mine');
    assert.equal(await page.locator('.vault-gate').count(), 0);
    await page.getByRole('button', { name: 'Staking' }).click();
    assert.equal(await gateState(page), 'locked');
    await page.getByRole('button', { name: '🔒 Unlock' }).click();
    await page.locator('.nav-on', { hasText: 'Portfolio' }).waitFor();
    await t.check();
    await t.close();
  });

  it('native, view-only: pages without signing, the switcher, and Reload vault opening the gate', async () => {
    const t = await openPage(h, { scenario: { vault: 'view-only', address: ME, accounts: ACCOUNTS } });
    const { page } = t;
    assert.deepEqual(await shownPage(page, 'portfolio'), {
      tab: 'portfolio',
      gate: 'hidden',
      account: ME,
      native: true,
      canSign: false,
    });
    assert.deepEqual(await navLabels(page), NATIVE_TABS);
    assert.deepEqual(await page.locator('.account-select option').allTextContents(), ['Account 1', 'Savings']);
    assert.equal(await page.locator('.account-add').count(), 0);
    await page.getByRole('button', { name: '🔑 Reload vault' }).click();
    assert.equal(await gateState(page), 'view-only');
    await page.getByRole('button', { name: '← back to the view-only wallet' }).click();
    await shownPage(page, 'portfolio');
    const calls = await t.ipcCalls();
    assert.ok(!calls.includes('vault_unlocked'), 'a view-only device is not asked whether it is unlocked');
    await t.check();
    await t.close();
  });

  it('native, unlocked: every tab, Lock, signing on; Lock brings the gate', async () => {
    const t = await openPage(h, { scenario: { vault: 'unlocked', address: ME, accounts: ACCOUNTS } });
    const { page } = t;
    assert.deepEqual(await shownPage(page, 'portfolio'), {
      tab: 'portfolio',
      gate: 'hidden',
      account: ME,
      native: true,
      canSign: true,
    });
    assert.deepEqual(await navLabels(page), NATIVE_TABS);
    assert.equal(await headerControl(page), 'Lock');
    assert.equal(await page.locator('.account-add').count(), 1);
    await page.screenshot({ path: join(ARTIFACT_DIR, 'shell-native-420x760.png') });
    for (const label of ['Provider', 'Policy']) {
      await page.getByRole('button', { name: label, exact: true }).click();
      await shownPage(page, label.toLowerCase());
    }
    await page.getByRole('button', { name: 'Lock' }).click();
    assert.equal(await gateState(page), 'locked');
    assert.ok((await t.ipcCalls()).includes('vault_lock'));
    await t.check();
    await t.close();
  });

  it('outside the native window: eight tabs, watch + sign, no version, no native call', async () => {
    const t = await openPage(h, { native: false });
    const { page } = t;
    assert.deepEqual(await shownPage(page, 'portfolio'), {
      tab: 'portfolio',
      gate: 'hidden',
      account: '',
      native: false,
      canSign: true,
    });
    assert.deepEqual(await navLabels(page), NATIVE_TABS.slice(0, 8));
    assert.equal(await headerControl(page), 'watch + sign');
    assert.equal(
      await page
        .locator('.foot')
        .textContent()
        .then((s) => /v\d/.test(s)),
      false,
    );
    assert.equal(await page.locator('.vault-gate').count(), 0);
    assert.equal(await t.ipcCalls(), null);
    await t.check();
    await t.close();
  });
});

describe('update offer', () => {
  const notice = { version: '1.3.0', notes: 'Faster sync.', download_page: `https://${HOSTS.download_host}/` };

  it('is offered, dismissed with Not now, and not offered again after a reload', async () => {
    const t = await openPage(h, { scenario: { notice } });
    const { page } = t;
    const banner = page.locator('.update-banner');
    await banner.waitFor();
    const text = await banner.textContent();
    assert.match(text, /Version 1\.3\.0 is available — you are running 1\.2\.2\. Faster sync\./);
    assert.match(
      text,
      new RegExp(`Download it from ${HOSTS.download_host.replace(/\./g, '\\.')} and install over this one\\.`),
    );
    const link = banner.getByRole('link', { name: 'Open download page ↗' });
    assert.equal(await link.getAttribute('href'), `https://${HOSTS.download_host}/`);
    assert.equal(await link.getAttribute('target'), '_blank');
    assert.match(await link.getAttribute('rel'), /noopener/);
    await banner.getByRole('button', { name: 'Not now' }).click();
    assert.equal(await banner.count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('wallet.updateDismissedVersion')), '1.3.0');

    await page.reload();
    await shownPage(page, 'portfolio');
    await answeredAndRendered(page, 'update_notice');
    assert.equal(await page.locator('.update-banner').count(), 0);
    await t.check();
    await t.close();
  });

  it('is offered again for a later version than the dismissed one', async () => {
    const t = await openPage(h, {
      scenario: { notice: { ...notice, version: '1.4.0', notes: '' } },
      storage: { 'wallet.updateDismissedVersion': '1.3.0' },
    });
    await t.page.locator('.update-banner', { hasText: 'Version 1.4.0 is available' }).waitFor();
    await t.check();
    await t.close();
  });

  it('is not asked for with a mobile user agent', async () => {
    const t = await openPage(h, { scenario: { notice }, userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) Mobile' });
    await t.page.getByText(`v${VERSION}`).waitFor();
    await answeredAndRendered(t.page, 'app_version');
    const calls = await t.ipcCalls();
    assert.ok(calls.includes('app_version'));
    assert.ok(!calls.includes('update_notice'));
    assert.equal(await t.page.locator('.update-banner').count(), 0);
    await t.check();
    await t.close();
  });

  it('shows nothing when the check fails, with a console warning', async () => {
    const t = await openPage(h, { scenario: { notice: 'fail' } });
    await until(() => t.warnings.some((w) => w.startsWith('[update check] update manifest unreachable')));
    assert.equal(await t.page.locator('.update-banner').count(), 0);
    await t.check();
    await t.close();
  });
});

describe('watch-only page', () => {
  it('keeps the typed address across tabs and hands only a valid 20-byte one to the pages', async () => {
    const t = await openPage(h, { native: false });
    const { page } = t;
    await page.getByRole('button', { name: 'Wallet' }).click();
    const input = page.getByLabel('address to watch');
    await input.fill(`  ${ME}  `);
    await page.getByRole('button', { name: 'Portfolio' }).click();
    assert.equal((await shownPage(page, 'portfolio')).account, ME);
    await page.getByRole('button', { name: 'Wallet' }).click();
    assert.equal(await input.inputValue(), `  ${ME}  `);
    await page.screenshot({ path: join(ARTIFACT_DIR, 'shell-browser-1280.png'), fullPage: true });

    const long = bech32.encode('morv', bech32.toWords(new Uint8Array(32).fill(1)));
    await input.fill(long);
    await page.getByRole('button', { name: 'Staking' }).click();
    assert.equal((await shownPage(page, 'staking')).account, '');
    await t.check();
    await t.close();
  });

  it('reaches the mock node for allowed hosts, and the policy stops any other host', async () => {
    const t = await openPage(h, { native: false });
    const { page } = t;
    await shownPage(page, 'portfolio');
    const network = await page.evaluate(async (host) => {
      const r = await fetch(`https://${host}/api/cosmos/base/tendermint/v1beta1/node_info`);
      return (await r.json()).default_node_info.network;
    }, HOSTS.core_host);
    assert.equal(network, 'morv-1');
    assert.ok(h.node.hits.includes(`${HOSTS.core_host}/api/cosmos/base/tendermint/v1beta1/node_info`));

    const refused = await page.evaluate(async (host) => {
      try {
        await fetch(`https://${host}/manifest.json`);
        return 'fetched';
      } catch (e) {
        return 'refused';
      }
    }, HOSTS.download_host);
    assert.equal(refused, 'refused');
    const violations = await page.evaluate(() => window.__cspViolations.splice(0));
    assert.deepEqual(violations, [`connect-src https://${HOSTS.download_host}/manifest.json`]);
    assert.equal(t.blocked.length, 0, 'the refused request never reached the network layer');
    await t.close();
  });

  it("answers a page's POST with the test's own reply and hands the test its body", async () => {
    h.node.reply = (host, url, req) =>
      req.method === 'POST' && url.pathname === '/api/echo'
        ? { status: 201, body: { got: req.json.n + 1 } }
        : undefined;
    const t = await openPage(h, { native: false });
    const { page } = t;
    await shownPage(page, 'portfolio');
    const answer = await page.evaluate(async (host) => {
      const r = await fetch(`https://${host}/api/echo`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ n: 41 }),
      });
      return [r.status, await r.json()];
    }, HOSTS.core_host);
    assert.deepEqual(answer, [201, { got: 42 }]);
    const sent = h.node.requests.filter((r) => r.method === 'POST');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].host, HOSTS.core_host);
    assert.equal(sent[0].body, '{"n":41}');
    assert.equal(sent[0].headers['content-type'], 'application/json');
    await t.check();
    await t.close();
  });

  it('mounts a preview screen instead of the application', async () => {
    // The staking preview reads the chains like the page does; the mock answers few of them.
    const t = await openPage(h, {
      native: false,
      path: '/?preview=staking',
      allowConsole: [/Failed to load resource/],
    });
    await t.page.locator('[data-preview="staking"]').waitFor();
    assert.equal(await t.page.locator('nav.nav').count(), 0);
    await t.page.locator('.bond-record', { hasText: '1 ATOM' }).waitFor();
    await t.check();
    await t.close();
  });
});

describe('lazy pages', () => {
  it('shows a clear message when a page module cannot be loaded', async () => {
    const t = await openPage(h, {
      scenario: { vault: 'unlocked', address: ME, accounts: ACCOUNTS },
      allowConsole: [/Failed to load resource/, /Failed to fetch dynamically imported module/],
    });
    const { page } = t;
    await shownPage(page, 'portfolio');
    await t.context.route(/\/assets\/NativeRewardsPage-[^/]*\.js$/, (route) => route.abort('failed'));
    await page.getByRole('button', { name: 'Rewards' }).click();
    await page.getByText('This part of the wallet could not be loaded.').waitFor();
    await page.getByRole('button', { name: 'Wallet' }).click();
    await shownPage(page, 'wallet');
    await t.check();
    await t.close();
  });
});

describe('swipe navigation', () => {
  async function swipe(page, dx, dy) {
    await page.evaluate(
      ([dx, dy]) => {
        const el = document.querySelector('.app');
        const at = (x, y) => new Touch({ identifier: 1, target: el, clientX: x, clientY: y });
        el.dispatchEvent(
          new TouchEvent('touchstart', { changedTouches: [at(200, 300)], touches: [at(200, 300)], bubbles: true }),
        );
        el.dispatchEvent(new TouchEvent('touchend', { changedTouches: [at(200 + dx, 300 + dy)], bubbles: true }));
      },
      [dx, dy],
    );
  }
  const current = (page) => page.locator('.nav-on').textContent();

  it('moves between swipe tabs past the thresholds, and not while a dialog is open', async () => {
    const t = await openPage(h, { native: false, hasTouch: true });
    const { page } = t;
    await page.getByRole('button', { name: 'Wallet' }).click();
    await swipe(page, -59, 0);
    assert.equal(await current(page), 'Wallet');
    await swipe(page, -80, 60);
    assert.equal(await current(page), 'Wallet');
    await swipe(page, -100, 60);
    assert.equal(await current(page), 'Rewards');
    await swipe(page, 100, 0);
    assert.equal(await current(page), 'Wallet');
    await page.evaluate(() => {
      const d = document.createElement('div');
      d.className = 'modal-backdrop';
      document.body.append(d);
    });
    await swipe(page, -100, 0);
    assert.equal(await current(page), 'Wallet');
    await t.check();
    await t.close();
  });
});
