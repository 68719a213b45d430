// The mint dialog in a real browser against the fake native bridge and the
// loopback mock node. The built registry ships the mint intake unwired (the
// dialog is then not offered); these tests serve the same build with the
// route's intake filled in, as a release that wires it would have it.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { bech32 } from '@scure/base';
import { ARTIFACT_DIR, HOSTS, openPage, startHarness } from './harness.mjs';

const on = (prefix, fill) => bech32.encode(prefix, bech32.toWords(new Uint8Array(20).fill(fill)));
const ME = on('morv', 7);
const INTAKE = on('zidad', 3);
const HASH = 'BEEF'.repeat(15) + 'CAFE';
const STATUS_PATH = '/mint/v1/intake_status';
const QUIET = [/Failed to load resource/];
const accounts = [{ index: 0, label: 'Account 1', morv_address: ME, eth_address: null, active: true, hidden: false }];

// The shipped route's unwired fields, as the build writes them, and the wired ones.
const UNWIRED = 'intakeAddress:"",statusPath:"",live:!1';
const WIRED = `intakeAddress:"${INTAKE}",statusPath:"${STATUS_PATH}",live:!0`;

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});
afterEach(() => h.node.reset());

// The test process fetches each chunk itself over pooled connections; one the
// server has just closed after its idle time answers the reused request with
// a reset, which a loaded machine makes likely. A browser sends such a GET
// again, and so does this; anything else fails the route, and the page with it.
async function fetchAgainOnReset(route) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await route.fetch();
    } catch (e) {
      if (attempt < 3 && /ECONNRESET|socket hang up/.test(String(e?.message ?? e))) continue;
      await route.abort().catch(() => undefined);
      throw e;
    }
  }
}

/** A page whose registry has the mint intake wired; the wallet's mint dialog open. */
async function openMintDialog(answers) {
  const t = await openPage(h, { scenario: { vault: 'unlocked', address: ME, accounts }, answers, allowConsole: QUIET });
  let rewritten = 0;
  // The registry lands in whichever chunk the bundler puts it: look in each.
  await t.context.route(/\/assets\/[^/]*\.js$/, async (route) => {
    const res = await fetchAgainOnReset(route);
    const text = await res.text();
    const parts = text.split(UNWIRED);
    if (parts.length === 1) return route.fulfill({ response: res, body: text });
    assert.equal(parts.length, 2, 'the built registry has the one unwired mint route');
    rewritten += 1;
    await route.fulfill({ response: res, body: parts.join(WIRED) });
  });
  await t.page.reload();
  await t.page.getByRole('button', { name: 'Wallet', exact: true }).click();
  await t.page.locator('.summary-actions').getByRole('button', { name: 'Buy KELV', exact: true }).click();
  await t.page.locator('.modal[role="dialog"]').waitFor();
  assert.ok(rewritten > 0, 'the registry chunk was served wired');
  return t;
}

const signed = (t) => t.nativeCalls.filter(([c]) => c === 'sign_and_broadcast').map(([, a]) => a.req);
const simulated = (t) => t.nativeCalls.filter(([c]) => c === 'simulate').map(([, a]) => a.req);

describe('mint dialog', () => {
  it('signs the reviewed transfer to the intake, drops the review on an edit, and shows the intake state', async () => {
    const statusReads = [];
    h.node.reply = (host, url) => {
      if (host === HOSTS.zidad_host && url.pathname === `/rest${STATUS_PATH}`) {
        statusReads.push(url.searchParams.get('recipient_address'));
        return { body: { state: 'minted' } };
      }
      return undefined;
    };
    const t = await openMintDialog({
      simulate: { gas_used: '90000' },
      sign_and_broadcast: { txhash: HASH, code: 0, raw_log: '', pending: false },
    });
    const { page } = t;
    const dialog = page.locator('.modal');
    await dialog.getByText('Buy KELV with MORV').waitFor();
    await dialog.getByLabel('Amount').fill('2');
    await dialog.getByRole('button', { name: 'Review swap' }).click();
    await dialog.locator('.fee-box', { hasText: 'Channel' }).waitFor();
    const firstReview = simulated(t).at(-1).intent;

    // An edit discards the review; nothing is signed until a new one.
    await dialog.getByLabel('Amount').fill('2.5');
    assert.equal(await dialog.getByRole('button', { name: /^Confirm/ }).count(), 0);
    assert.deepEqual(signed(t), []);
    await dialog.getByRole('button', { name: 'Review swap' }).click();
    await dialog.getByRole('button', { name: 'Confirm — buy KELV with 2.5 MORV' }).waitFor();
    const shownFee = await dialog.getByRole('group', { name: 'Review' }).textContent();
    await page.screenshot({ path: join(ARTIFACT_DIR, 'mint-reviewed-420.png') });
    await dialog.getByRole('button', { name: 'Confirm — buy KELV with 2.5 MORV' }).click();
    await dialog
      .locator('.send-ok', { hasText: 'Transfer sent — awaiting zidad to mint KELV · intake: minted' })
      .waitFor();

    const reviewed = simulated(t).at(-1);
    assert.equal(firstReview.amount, '2000000');
    // The review showed the fee and gas that were signed (2000 umorv, 225,000).
    assert.match(shownFee, /~0\.002 MORV/);
    assert.match(shownFee, /Gas \(simulated\)225,000/);
    assert.deepEqual(signed(t), [
      {
        prefix: 'morv',
        rest: `https://${HOSTS.core_host}/api`,
        chain_id: 'morv-1',
        account_number: '0',
        sequence: '0',
        fee_denom: 'umorv',
        fee_amount: '2000',
        gas_limit: '225000',
        memo: '',
        intent: reviewed.intent,
        signer_index: '0',
        signer_address: ME,
      },
    ]);
    assert.deepEqual(
      { ...reviewed.intent, timeout_timestamp: undefined },
      {
        kind: 'ibctransfer',
        source_channel: 'channel-4',
        receiver: INTAKE,
        denom: 'umorv',
        amount: '2500000',
        timeout_timestamp: undefined,
      },
    );
    // The follow-up read asks for the user's own address on the destination.
    assert.deepEqual(statusReads, [on('zidad', 7)]);
    await page.screenshot({ path: join(ARTIFACT_DIR, 'mint-sent-420.png') });
    await t.check();
    await t.close();
  });

  it('a refusal by the node is worded, reads no intake state, and asks for a new review', async () => {
    const t = await openMintDialog({
      simulate: { gas_used: '90000' },
      sign_and_broadcast: {
        txhash: HASH,
        code: 5,
        raw_log: 'spendable balance 0umorv: insufficient funds',
        pending: false,
      },
    });
    const dialog = t.page.locator('.modal');
    await dialog.getByLabel('Amount').fill('1');
    await dialog.getByRole('button', { name: 'Review swap' }).click();
    await dialog.getByRole('button', { name: 'Confirm — buy KELV with 1 MORV' }).click();
    await dialog.locator('.send-err', { hasText: 'Not enough balance to cover that amount.' }).waitFor();
    assert.equal(signed(t).length, 1);
    assert.equal(h.node.requests.filter((r) => r.path.endsWith(STATUS_PATH)).length, 0);
    await dialog.getByRole('button', { name: 'Review swap' }).waitFor();
    await t.check();
    await t.close();
  });
});
