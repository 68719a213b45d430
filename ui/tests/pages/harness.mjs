// Page-test harness: the built interface served under the production policy,
// a mock chain node on 127.0.0.1, headless Chromium (the system's, never a
// downloaded one), a fake native bridge, and CSP/console watching. Every
// request of the page stays on this machine: the app's own origin goes to the
// local server, the configured https hosts are answered by the mock node, and
// anything else is aborted.
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import { after, afterEach, before } from 'node:test';
import { chromium } from 'playwright-core';
import { HOSTS_FILE, UI_DIR, loadPolicy, readHosts } from '../../server/policy.mjs';
import { startServer } from '../../server/serve.mjs';
import { startMockNode } from './mocknode.mjs';

export { startMockNode };

export const HOSTS = readHosts(HOSTS_FILE);
/** The version the build is made as (config/version.json). */
export const VERSION = JSON.parse(readFileSync(resolve(UI_DIR, '../config/version.json'), 'utf8')).version;
export const ARTIFACT_DIR = resolve(UI_DIR, process.env.MORV_ARTIFACT_DIR || '../test-artifacts');
const CHROMIUM = process.env.MORV_CHROMIUM || '/usr/bin/chromium';

/** The policy the native build wrote (the page tests run after the build). */
function testPolicy() {
  return loadPolicy();
}

function mockedHost(hostname) {
  const own = [
    HOSTS.core_host,
    HOSTS.zidad_host,
    HOSTS.bridge_host,
    HOSTS.liquid_host,
    HOSTS.mine_host,
    HOSTS.axelar_rpc_host,
    HOSTS.akash_rpc_host,
    HOSTS.download_host,
    HOSTS.price_api_host,
    HOSTS.raw_file_host,
  ];
  return (
    own.includes(hostname) ||
    hostname.endsWith(`.${HOSTS.node_provider_domain}`) ||
    hostname.endsWith(`.${HOSTS.second_node_provider_domain}`)
  );
}

/** Everything a page test needs, started once per test file. */
export async function startHarness() {
  if (!existsSync(resolve(UI_DIR, 'dist/index.html'))) throw new Error('ui/dist is not built: run npm run build first');
  const policy = testPolicy();
  const app = await startServer({ policy: policy.text });
  const node = await startMockNode();
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    // Playwright gives every launch a fresh temporary --user-data-dir itself.
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // Nothing outside the loopback address resolves, whatever asks.
      '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
    ],
  });
  mkdirSync(ARTIFACT_DIR, { recursive: true });
  return {
    policy,
    app,
    node,
    browser,
    async close() {
      await browser.close();
      await node.close();
      await app.close();
    },
  };
}

/**
 * The harness of one test file: started before its tests, the mock's own
 * replies and requests forgotten after each test, closed at the end. The
 * object returned is filled in once the harness has started.
 */
export function useHarness() {
  const h = {};
  before(async () => {
    Object.assign(h, await startHarness());
  });
  after(async () => {
    await h.close?.();
  });
  afterEach(() => h.node?.reset());
  return h;
}

/**
 * Installs the fake native bridge before any page script runs. It keeps a
 * small vault of its own and reads every argument by the native key and type,
 * answering a missing or ill-typed one with the dispatcher's text, so a page
 * that sends the wrong shape fails here as it would in the window. Every call
 * first asks the test process (ANSWER_BINDING) whether the test answers that
 * command itself.
 */
function fakeBridge(scenario) {
  const st = {
    exists: scenario.vault !== 'absent',
    canSign: scenario.vault !== 'view-only',
    unlocked: scenario.vault === 'unlocked',
    password: scenario.password,
    singleKey: false,
    accounts: (scenario.accounts || []).map((a) => ({ ...a })),
  };
  const derived = scenario.derived || [];
  const calls = [];
  const need = (cmd, args, key, type) => {
    const v = args ? args[key] : undefined;
    if (v === undefined)
      throw `invalid args \`${key}\` for command \`${cmd}\`: command ${cmd} missing required key ${key}`;
    const ok = type === 'u32' ? Number.isInteger(v) && v >= 0 && v <= 4294967295 : typeof v === type;
    if (!ok)
      throw `invalid args \`${key}\` for command \`${cmd}\`: invalid type: ${JSON.stringify(v)}, expected ${type}`;
    return v;
  };
  const activeAddress = () => {
    const a = st.accounts.find((x) => x.active);
    return a ? a.morv_address : scenario.address;
  };
  const sealed = (password, singleKey) => {
    if (st.exists) throw 'a vault already exists on this device';
    st.exists = true;
    st.canSign = true;
    st.unlocked = false;
    st.password = password;
    st.singleKey = singleKey;
    st.accounts = [
      {
        index: 0,
        label: 'Account 1',
        morv_address: derived[0] || scenario.address,
        eth_address: null,
        active: true,
        hidden: false,
      },
    ];
    return null;
  };
  const handlers = {
    app_version: () => scenario.version,
    update_notice: () => {
      if (scenario.notice === 'fail') throw 'update manifest unreachable';
      return scenario.notice;
    },
    vault_status: () => st.exists,
    device_can_sign: () => st.exists && st.canSign,
    vault_unlocked: () => st.unlocked,
    view_address: (a) => {
      need('view_address', a, 'prefix', 'string');
      if (!st.exists) throw 'address encoding failed';
      return activeAddress();
    },
    account_address: (a) => {
      need('account_address', a, 'prefix', 'string');
      if (!st.unlocked) throw 'vault is locked';
      return activeAddress();
    },
    // As the native side answers: the whole list, from a position (at most
    // `size`), or `size` around the active account.
    accounts_list: (a) => {
      const all = st.accounts;
      let part = all;
      if (a && a.from !== undefined && a.from !== null)
        part = all.slice(a.from, a.size == null ? undefined : a.from + a.size);
      else if (a && a.size !== undefined && a.size !== null) {
        const at = Math.max(
          0,
          all.findIndex((x) => x.active),
        );
        const size = Math.min(a.size, all.length);
        const start = Math.min(Math.max(0, at - (size >> 1)), all.length - size);
        part = all.slice(start, start + size);
      }
      return part.map((x) => ({ ...x }));
    },
    vault_lock: () => {
      st.unlocked = false;
      return null;
    },
    vault_keep_alive: () => (st.unlocked ? 300 : 0),
    vault_generate: (a) => {
      const words = need('vault_generate', a, 'words', 'u32');
      if (words !== 12 && words !== 24) throw 'invalid recovery phrase';
      return scenario.phrases[words];
    },
    vault_import: (a) => {
      const mnemonic = need('vault_import', a, 'mnemonic', 'string');
      const password = need('vault_import', a, 'password', 'string');
      if (st.exists) throw 'a vault already exists on this device';
      if (!Object.values(scenario.phrases).includes(mnemonic.trim().split(/\s+/).join(' ')))
        throw 'invalid recovery phrase';
      return sealed(password, false);
    },
    vault_import_key: (a) => {
      const key = need('vault_import_key', a, 'privateKey', 'string');
      const password = need('vault_import_key', a, 'password', 'string');
      if (st.exists) throw 'a vault already exists on this device';
      if (!/^(0[xX])?[0-9a-fA-F]{64}$/.test(key.trim())) throw 'invalid recovery phrase';
      return sealed(password, true);
    },
    vault_unlock: (a) => {
      const password = need('vault_unlock', a, 'password', 'string');
      if (!st.exists) throw 'no vault on this device';
      if (password !== st.password) throw 'wrong password';
      st.unlocked = true;
      return null;
    },
    vault_delete: () => {
      st.unlocked = false;
      st.exists = false;
      st.accounts = [];
      return null;
    },
    account_add: (a) => {
      const label = need('account_add', a, 'label', 'string');
      if (!st.canSign)
        throw 'adding an account needs a signing-capable device — machine identity is uncertain (view-only).';
      if (!st.unlocked) throw 'vault is locked';
      if (st.singleKey) throw 'this vault holds a single imported private key, which has no further accounts to derive';
      const index = st.accounts.reduce((m, x) => Math.max(m, x.index + 1), 0);
      const entry = {
        index,
        label: label.trim() || `Account ${index + 1}`,
        morv_address: derived[index] || '',
        eth_address: null,
        active: false,
        hidden: false,
      };
      st.accounts.push(entry);
      return { ...entry };
    },
    account_select: (a) => {
      const index = need('account_select', a, 'index', 'u32');
      if (!st.accounts.some((x) => x.index === index)) throw 'account not found';
      for (const x of st.accounts) x.active = x.index === index;
      return null;
    },
  };
  // Commands whose answer (or failure) the page has been handed, in order.
  const answered = [];
  Object.defineProperty(window, '__ipcCalls', { value: calls });
  Object.defineProperty(window, '__ipcAnswered', { value: answered });
  Object.defineProperty(window, '__fakeVault', { value: st });
  Object.defineProperty(window, '__MORV_IPC__', {
    value: {
      async invoke(cmd, sent) {
        // A secret goes out as its UTF-8 bytes (masked by the window's
        // channel); the native side reads its text, and so does this stand-in.
        const asText = (v) =>
          ArrayBuffer.isView(v)
            ? new TextDecoder().decode(v)
            : Array.isArray(v)
              ? v.map(asText)
              : v !== null && typeof v === 'object'
                ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, asText(x)]))
                : v;
        const args = asText(sent);
        calls.push([cmd, args]);
        try {
          const own = await window[scenario.answerBinding](cmd, args === undefined ? null : args);
          if (own.answered) {
            if (own.ok) return own.value;
            throw own.error;
          }
          const handler = handlers[cmd];
          if (!handler) throw `Command ${cmd} not found`;
          return await handler(args);
        } finally {
          answered.push(cmd);
        }
      },
    },
  });
}

function watchPolicy() {
  const seen = [];
  Object.defineProperty(window, '__cspViolations', { value: seen });
  document.addEventListener('securitypolicyviolation', (e) => {
    seen.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
}

const ANSWER_BINDING = '__morvTestAnswer';

/** A per-command answer that fails with the native error text. */
export function fails(text) {
  return () => {
    throw text;
  };
}

export const DEFAULT_SCENARIO = {
  vault: 'unlocked',
  version: VERSION,
  notice: { version: VERSION, notes: '', download_page: `https://${HOSTS.download_host}/` },
  address: '',
  accounts: [],
  password: 'correct horse',
  derived: [],
  phrases: {
    12: 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about',
    24: 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art',
  },
};

/**
 * Opens a fresh context and page. native: install the fake bridge with the
 * scenario; otherwise the page is a plain browser page. answers: per-command
 * native answers of this test, {command: value | (args) => value}, taking
 * precedence over the fake vault; a function may be async, and fails the
 * command with the text it throws (see fails()). Returns the page, the native
 * calls as the test process saw them, answer() to change an answer later, and
 * a check() that fails on any policy violation or console error. clock: see above.
 */
export async function openPage(
  h,
  {
    native = true,
    scenario = {},
    answers = {},
    viewport,
    storage = {},
    path = '/',
    allowConsole = [],
    userAgent,
    hasTouch = false,
    clock,
  } = {},
) {
  const context = await h.browser.newContext({
    ...(userAgent ? { userAgent } : {}),
    hasTouch,
    viewport: viewport || (native ? { width: 420, height: 760 } : { width: 1280, height: 800 }),
    serviceWorkers: 'block',
  });
  context.setDefaultTimeout(WAIT_LIMIT_MS);
  // A fixed start time (ms since the epoch) installs the fake clock: page time
  // then moves only when the test runs it forward (context.clock).
  if (clock !== undefined) await context.clock.install({ time: clock });
  const consoleErrors = [];
  const warnings = [];
  const blocked = [];
  await context.addInitScript(watchPolicy);
  if (Object.keys(storage).length) {
    await context.addInitScript((items) => {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
    }, storage);
  }
  const own = new Map(Object.entries(answers));
  const nativeCalls = [];
  if (native) {
    await context.exposeFunction(ANSWER_BINDING, async (cmd, args) => {
      nativeCalls.push([cmd, args]);
      if (!own.has(cmd)) return { answered: false };
      const answer = own.get(cmd);
      try {
        const value = typeof answer === 'function' ? await answer(args) : answer;
        return { answered: true, ok: true, value: value === undefined ? null : value };
      } catch (e) {
        return { answered: true, ok: false, error: typeof e === 'string' ? e : String(e?.message ?? e) };
      }
    });
    await context.addInitScript(fakeBridge, { ...DEFAULT_SCENARIO, ...scenario, answerBinding: ANSWER_BINDING });
  }
  await context.route('**/*', async (route) => {
    const req = route.request();
    const url = new URL(req.url());
    if (url.origin === h.app.url) return route.continue();
    if (url.protocol === 'https:' && mockedHost(url.hostname)) {
      const headers = { ...(await req.allHeaders()), 'x-original-host': url.hostname };
      for (const name of Object.keys(headers)) {
        if (/^(host|connection|content-length|transfer-encoding|keep-alive|expect|upgrade|:.*)$/i.test(name))
          delete headers[name];
      }
      // A request still on its way when the test has ended (the mock node or
      // the context already closed, as happens on a slow machine) fails as a
      // network error instead of as an unhandled rejection after the test.
      try {
        const res = await fetch(`${h.node.url}${url.pathname}${url.search}`, {
          method: req.method(),
          headers,
          body: req.postDataBuffer() ?? undefined,
        });
        return await route.fulfill({
          status: res.status,
          headers: Object.fromEntries(res.headers.entries()),
          body: Buffer.from(await res.arrayBuffer()),
        });
      } catch {
        return route.abort('failed').catch(() => {});
      }
    }
    blocked.push(url.href);
    return route.abort('blockedbyclient');
  });
  const page = await context.newPage();
  page.on('console', (msg) => {
    if (msg.type() === 'warning') warnings.push(msg.text());
    if (msg.type() !== 'error') return;
    const text = msg.text();
    if (!allowConsole.some((re) => re.test(text))) consoleErrors.push(text);
  });
  page.on('pageerror', (err) => consoleErrors.push(`page error: ${err.message}`));
  await page.goto(`${h.app.url}${path}`);
  return {
    page,
    context,
    blocked,
    warnings,
    /** Every native command the page sent, [command, args], in order. */
    nativeCalls,
    /** Sets or replaces the test's own answer to a command; without a value the fake vault answers it again. */
    answer(cmd, ...value) {
      if (value.length) own.set(cmd, value[0]);
      else own.delete(cmd);
    },
    async ipcCalls() {
      return page.evaluate(() => (window.__ipcCalls ? window.__ipcCalls.map((c) => c[0]) : null));
    },
    async check() {
      const violations = await page.evaluate(() => window.__cspViolations.slice());
      if (violations.length) throw new Error(`policy violations: ${violations.join(' | ')}`);
      if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(' | ')}`);
      if (blocked.length) throw new Error(`requests that would have left the machine: ${blocked.join(' ')}`);
    },
    async close() {
      await context.close();
    },
  };
}

/**
 * Waits until the page area shows a page (or the vault gate) that has loaded,
 * or, with a tab, that tab's page; returns what the shell handed to it:
 * {tab, gate: 'shown' | 'hidden', account, native, canSign}.
 */
export async function shownPage(page, tab) {
  const area = page.locator(
    `.page-area${tab ? `[data-tab="${tab}"][data-gate="hidden"]` : ''}:not(:has(.page-loading))`,
  );
  await area.waitFor();
  return area.evaluate((el) => ({
    tab: el.dataset.tab,
    gate: el.dataset.gate,
    account: el.dataset.account,
    native: el.dataset.native === 'true',
    canSign: el.dataset.canSign === 'true',
  }));
}

/**
 * The one limit of every wait in these tests: generous, so that only a test
 * that is truly stuck runs into it, however busy the machine is.
 */
export const WAIT_LIMIT_MS = 120_000;

/** Waits until test() holds; for state the test process collects. */
export async function until(test, timeoutMs = WAIT_LIMIT_MS) {
  const end = Date.now() + timeoutMs;
  while (!(await test())) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 20));
  }
}

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/**
 * Runs axe-core (from the dev dependency, evaluated into the page; nothing is
 * fetched) over the page as it is now and returns the violations of impact
 * "serious" or "critical" as `rule: target (summary)` lines.
 */
export async function seriousViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate(
    async () => (await window.axe.run(document, { resultTypes: ['violations'] })).violations,
  );
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .flatMap((v) =>
      v.nodes.map(
        (n) => `${v.id}: ${n.target.join(' ')} (${(n.failureSummary || '').split('\n').slice(1, 2).join('').trim()})`,
      ),
    );
}

/**
 * What sticks out at the page's width: the page itself when it scrolls
 * sideways, and every element whose box or text runs past the right edge of
 * the card or dialog it sits in (or of the window, outside one), as
 * `selector: width px in a box of width px` lines. Elements inside a box
 * that scrolls sideways on purpose, and elements hidden, are not counted.
 */
export async function overflowing(page, boxes = '.card, .modal, .vault-card, .vault-gate, .empty-panel') {
  return page.evaluate((boxSelector) => {
    const out = [];
    const view = document.documentElement.clientWidth;
    if (document.documentElement.scrollWidth > view + 1)
      out.push(`page: ${document.documentElement.scrollWidth} px wide in a window of ${view} px`);
    const name = (el) =>
      `${el.tagName.toLowerCase()}${el.className && typeof el.className === 'string' ? `.${el.className.trim().split(/\s+/).join('.')}` : ''}`;
    const scrolls = (el) => {
      for (let n = el.parentElement; n; n = n.parentElement) {
        const o = getComputedStyle(n).overflowX;
        if (o === 'auto' || o === 'scroll') return true;
        if (n.matches(boxSelector)) return false;
      }
      return false;
    };
    for (const el of document.querySelectorAll('body *')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || el.closest('[hidden], [aria-hidden="true"]') || scrolls(el)) continue;
      const box = el.parentElement?.closest(boxSelector);
      const right = box ? box.getBoundingClientRect().right : view;
      // Text that runs out of its own box counts too, unless the box clips it on purpose (an ellipsis).
      const width = getComputedStyle(el).overflowX === 'visible' ? Math.max(r.width, el.scrollWidth) : r.width;
      if (r.left + width > right + 1)
        out.push(
          `${name(el)}: ${Math.round(width)} px, ends ${Math.round(r.left + width - right)} px past ${box ? name(box) : 'the window'}`,
        );
    }
    return out;
  }, boxes);
}

/**
 * Every error a user must read that no one is told of: each shown element
 * styled as an error (`.err`, `.send-err`, `.send-hint-bad`) outside an
 * alert, a status region or an aria-live region, as `class: text` lines.
 */
export async function unannounced(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll('.err, .send-err, .send-hint-bad'))
      .filter(
        (el) =>
          el.getClientRects().length > 0 &&
          !el.closest('[hidden], [aria-hidden="true"], [role="alert"], [role="status"], [aria-live]'),
      )
      .map((el) => `${el.className}: ${(el.textContent || '').trim().slice(0, 80)}`),
  );
}

/** Presses Tab until the focus is on a control whose name (or text) matches `name`. */
export async function tabTo(page, name) {
  for (let i = 0; i < 80; i += 1) {
    const at = await page.evaluate(() =>
      (document.activeElement?.getAttribute('aria-label') || document.activeElement?.textContent || '').trim(),
    );
    if (name.test(at)) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`Tab never reached ${name}`);
}

/**
 * Walks a flow one step at a time, as a user at the keyboard does. After each
 * step's `act(t)`: every `said` pair [role, text] is in an element of that
 * role (an alert, or a status live region); the focus is on an element that
 * matches `focus`; `view` is inside the window and, in a dialog, inside its
 * visible area; `check(t)` holds; nothing runs past its card or dialog
 * (`overflowing`), no error is shown unannounced (`unannounced`) and
 * axe-core finds nothing serious. A screenshot of each
 * step goes to the artifacts. Fails naming every step that did not hold.
 */
export async function walkFlow(t, name, steps) {
  const { page } = t;
  const wide = {};
  const silent = {};
  const serious = {};
  for (const step of steps) {
    const what = `${name}: ${step.what}`;
    await step.act(t);
    for (const [role, text] of step.said ?? [])
      await page.locator(`[role="${role}"]`, { hasText: text }).first().waitFor();
    if (step.focus) {
      try {
        await until(() => page.evaluate((sel) => document.activeElement?.matches(sel) ?? false, step.focus));
      } catch {
        const at = await page.evaluate(() => {
          const a = document.activeElement;
          return !a || a === document.body
            ? 'the page body'
            : `${a.tagName.toLowerCase()}.${a.className} "${(a.getAttribute('aria-label') || a.textContent || '').trim().slice(0, 60)}"`;
        });
        throw new Error(`${what}: the focus is on ${at}, not on ${step.focus}`);
      }
    }
    if (step.view) {
      const shown = await page
        .locator(step.view)
        .first()
        .evaluate((el) => {
          const r = el.getBoundingClientRect();
          const box = el.closest('.modal')?.getBoundingClientRect() ?? { top: 0, bottom: innerHeight };
          return r.height > 0 && r.top >= Math.max(0, box.top) - 1 && r.bottom <= Math.min(innerHeight, box.bottom) + 1;
        });
      if (!shown) throw new Error(`${what}: ${step.view} is not in view`);
    }
    await step.check?.(t);
    const over = await overflowing(page);
    if (over.length) wide[what] = over;
    const quiet = await unannounced(page);
    if (quiet.length) silent[what] = quiet;
    const found = await seriousViolations(page);
    if (found.length) serious[what] = found;
    await page.screenshot({ path: resolve(ARTIFACT_DIR, `flow-${what.replace(/\W+/g, '-')}.png`) });
  }
  const left = {
    ...(Object.keys(wide).length ? { 'runs past its box': wide } : {}),
    ...(Object.keys(silent).length ? { 'errors not read out': silent } : {}),
    ...(Object.keys(serious).length ? { 'serious findings': serious } : {}),
  };
  if (Object.keys(left).length) throw new Error(JSON.stringify(left, null, 2));
}

/**
 * Waits until the page has been handed the answer of `cmd` (count: that many
 * answers of it) and has rendered what followed from it: for tests that prove
 * something does not show.
 */
export async function answeredAndRendered(page, cmd, count = 1) {
  await until(() => page.evaluate(([c, n]) => window.__ipcAnswered.filter((x) => x === c).length >= n, [cmd, count]));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
}
