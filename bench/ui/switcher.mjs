// Switching among many accounts in the interface: the built ui/dist served
// as the page tests serve it, in headless Chromium (the system's) with the
// page tests' fake native bridge holding N accounts. Each switch chooses
// another account the switcher's drop-down holds and runs until the header
// names its address and has painted; prints the median and the spread in
// ms. A figure to read, not a test.
//
//   node bench/ui/switcher.mjs [accounts=10000] [switches=15] [ui dir=ui]
//
// The interface must be built (scripts/build.sh, which also writes the
// policy file the server reads).
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const here = new URL('.', import.meta.url).pathname;
const count = Number(process.argv[2] || 10000);
const switches = Number(process.argv[3] || 15);
const uiDir = resolve(process.argv[4] || resolve(here, '../../ui'));
const { startHarness, openPage } = await import(pathToFileURL(resolve(uiDir, 'tests/pages/harness.mjs')).href);

const address = (i) => 'morv1' + String(i).padStart(38, '0');
const accounts = Array.from({ length: count }, (_, i) => ({
  index: i,
  label: `Account ${i + 1}`,
  morv_address: address(i),
  eth_address: '0x' + String(i).padStart(40, '0'),
  active: i === 0,
  hidden: false,
}));

const h = await startHarness();
try {
  const t = await openPage(h, { scenario: { vault: 'unlocked', address: address(0), accounts } });
  const { page } = t;
  await page.locator(`.account-switcher[title="${address(0)}"]`).waitFor();
  const times = [];
  for (let k = 1; k <= switches; ++k) {
    const ms = await page.evaluate(async (k) => {
      const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const select = document.querySelector('.account-select');
      // One of the accounts the drop-down holds (past 100 accounts, those around the active one).
      let to = select.options[(k * 7919) % select.options.length].value;
      if (to === select.value) to = select.options[(k * 7919 + 1) % select.options.length].value;
      const title = 'morv1' + to.padStart(38, '0');
      const shown = () => document.querySelector(`.account-switcher[title="${title}"]`);
      const t0 = performance.now();
      select.value = to;
      select.dispatchEvent(new Event('change', { bubbles: true }));
      while (!shown()) await new Promise((r) => requestAnimationFrame(r));
      await painted();
      return performance.now() - t0;
    }, k);
    times.push(ms);
  }
  await t.close();
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(
    JSON.stringify({
      accounts: count,
      switches,
      switch_median_ms: +median.toFixed(1),
      min_ms: +times[0].toFixed(1),
      max_ms: +times[times.length - 1].toFixed(1),
    }),
  );
} finally {
  await h.close();
}
