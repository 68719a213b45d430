// The Vaults tab and the swap dialog in a real browser against loopback mocks
// of the host-vault service and the bridge service, with the native Ethereum
// commands answered over the mock node's EVM half (a mempool the tests mine): activation
// refused for a service-supplied contract or call that is not the pinned one,
// a reverting estimate shown instead of sent, the INJ route refused for a
// quote that changes what is paid, and a gold-vault swap whose delivery is
// retried until the service settles it, withdrawn once and recorded in the
// cost basis.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, afterEach, before, describe, it } from 'node:test';
import { bech32 } from '@scure/base';
import { ARTIFACT_DIR, HOSTS, fails, openPage, shownPage, startHarness, until } from './harness.mjs';
import { basisFiles } from './basisfiles.mjs';
import { evmNativeAnswers, startEvmNode } from './mocknode.mjs';

const ADDRESSES = JSON.parse(
  readFileSync(resolve(fileURLToPath(new URL('.', import.meta.url)), '../../../config/addresses.json'), 'utf8'),
);
const on = (prefix, fill) => bech32.encode(prefix, bech32.toWords(new Uint8Array(20).fill(fill)));
const ME = on('morv', 7);
const ME_BRIDGE = on('bridge', 7);
const OWNER = '0x' + 'ab'.repeat(20);
const CORE_VAULT = '0x' + 'c1'.repeat(20);
const BRIDGE_VAULT = '0x' + 'b1'.repeat(20);
const POL_CORE_VAULT = '0x' + 'd1'.repeat(20);
const EXTRA = '0x' + 'e7'.repeat(20);
const POOL = ADDRESSES.bridge_pool_evm_address.toLowerCase();
const WEI = 10n ** 18n;
const BASE = '/native-vault';

const word = (hex) => hex.replace(/^0x/, '').toLowerCase().padStart(64, '0');
/** assignUserHostAccount(owner, cosmos) as the intake takes it. */
function activation(owner, cosmos, selector = ADDRESSES.vault_intake_selector) {
  const text = Buffer.from(cosmos).toString('hex');
  return `0x${selector}${word(owner)}${word('40')}${word(cosmos.length.toString(16))}${text.padEnd(Math.ceil(text.length / 64) * 64, '0')}`;
}
const packet = (cosmos, predicted, over = {}) => ({
  predicted_address: predicted,
  account_user_owner: OWNER,
  cosmos_holder_address: cosmos,
  intake_contract: ADDRESSES.vault_intake_contracts['ethereum-mainnet'],
  function_selector: ADDRESSES.vault_intake_selector,
  calldata: activation(OWNER, cosmos),
  user_controls_withdrawal: true,
  protocol_cannot_seize: true,
  permissionless: true,
  pool_gas_sponsorship_optional: true,
  additional_assigned_vaults: [],
  ...over,
});

/** The native Ethereum commands of this device over the node. */
const ethAnswers = (node) => evmNativeAnswers(node, OWNER);

/** The host-vault and bridge services: fixed reads, plus per-test handlers of the requests that change state. */
function services({
  entries = [],
  packets = {},
  capability,
  deliveries = [],
  usdcDeliveries = [],
  stakes = [],
  quote,
  zeph = { has_vault: false },
  zephSwap,
  bonds = () => [],
  usdcUnits = () => '0',
  demo = () => undefined,
}) {
  const asked = { deliveries: [], usdc: [], stakes: [], quotes: [], zeph: [], pool: [] };
  const reply = (host, url, request) => {
    if (host !== HOSTS.bridge_host) return undefined;
    const p = decodeURIComponent(url.pathname);
    if (p === `${BASE}/control-surface/${ME_BRIDGE}`)
      return { body: { control_surface: { CosmosAddress: ME_BRIDGE, Entries: entries, VaultCount: entries.length } } };
    if (p === `${BASE}/demo`)
      return demo()
        ? { body: { report: { wallet_view: demo() } } }
        : { status: 503, body: { message: 'demo offline' } };
    if (p.startsWith(`${BASE}/eth-user-provision/`)) {
      const [cosmos, , hostId = 'eth'] = p.slice(`${BASE}/eth-user-provision/`.length).split('/');
      const got = packets[`${hostId}:${cosmos}`];
      return got ? { body: { provisioning: got } } : { status: 404, body: {} };
    }
    if (p.startsWith(`${BASE}/zeph-user-gold-vault-status/`)) return { body: zeph };
    if (p.startsWith(`${BASE}/eth-delegations/`)) return { body: { bonds: bonds(), value_live: true } };
    if (p.startsWith(`${BASE}/eth-usdc-balance/`)) return { body: { balance: '0', balance_base_units: usdcUnits() } };
    if (p === `${BASE}/swap-capability`) return capability ? { body: capability } : { status: 503, body: {} };
    if (p === `${BASE}/eth-vault-swap-to-cosmos`) {
      asked.deliveries.push(request.json);
      const next = deliveries.shift() ?? { status: 'delivered', target_denom: 'uusdc', output_base: '3996000' };
      return next.http ? { status: next.http, body: { message: next.message } } : { body: next };
    }
    if (p === `${BASE}/eth-usdc-deliver`) {
      asked.usdc.push(request.json);
      const next = (typeof usdcDeliveries === 'function' ? usdcDeliveries(request.json) : usdcDeliveries.shift()) ?? {
        usdc_amount: '19.9',
        deliver_tx: '0x' + 'de'.repeat(32),
      };
      return next.http ? { status: next.http, body: { message: next.message } } : { body: next };
    }
    if (p === `${BASE}/eth-delegate-onestep`) {
      asked.stakes.push(request.json);
      const next = stakes.shift() ?? { lst_token: '0x' + 'ae'.repeat(20), stake_tx: '0x' + '5e'.repeat(32) };
      return next.http ? { status: next.http, body: { message: next.message } } : { body: next };
    }
    if (p === `${BASE}/eth-user-provision-via-pool` || p === `${BASE}/eth-user-flip-fund`) {
      asked.pool.push([p.slice(BASE.length), request.json]);
      return {
        body: p.endsWith('via-pool')
          ? {
              status: request.json.broadcast ? 'provisioned' : 'preview',
              est_gas_fee_wei: '420000000000000',
              tx_hash: request.json.broadcast ? '0x' + 'ab'.repeat(32) : '',
            }
          : {},
      };
    }
    if (p === `${BASE}/zeph-vault-swap-to-cosmos`) {
      asked.zeph.push(request.json);
      return { body: zephSwap(request.json) };
    }
    if (p === '/api/bridge/intake/pool')
      return {
        body: {
          status: 'live',
          assets: [{ asset: 'USDC', balance_tokens: '50000', balance_base_units: '50000000000', denom: 'uusdc' }],
        },
      };
    if (p === '/api/bridge/intake/price') {
      const prices = { ETH: 2000, INJ: 25 };
      const usd = prices[url.searchParams.get('source_asset')];
      return usd ? { body: { status: 'live', price_usd: usd } } : { status: 404, body: {} };
    }
    if (p === '/api/bridge/intake/quote') {
      asked.quotes.push(request.json);
      return { body: quote() };
    }
    return undefined;
  };
  return { reply, asked };
}

const cap = (pairs, detail = {}) => ({
  pairs: pairs.map(([s, t, family, delivery]) => ({
    source_asset: s,
    target_asset: t,
    available: true,
    source_family: family,
    output_delivery: delivery,
  })),
  detail,
});
const svcHits = (harness, path) => harness.node.requests.filter((r) => r.path.endsWith(path)).length;
const sent = (t, cmd) => t.nativeCalls.filter(([c]) => c === cmd).map(([, a]) => a);

let h;
let rpc;
/** A second endpoint that answers 503, for the reads that fail over from it to `rpc`. */
let primary;
before(async () => {
  h = await startHarness();
  // Every transaction is mined as it arrives, unless a test holds the node's pool.
  rpc = await startEvmNode({ autoMine: true });
  primary = await startEvmNode();
});
after(async () => {
  await rpc?.close();
  await primary?.close();
  await h?.close();
});
afterEach(() => {
  h.node.reset();
  rpc.reset();
});

async function openVaults(svc, extra = {}, scenario = {}, options = {}) {
  h.node.reply = svc.reply;
  const t = await openPage(h, {
    scenario: { address: ME, ...scenario },
    answers: { ...ethAnswers(rpc), ...basisFiles().answers, ...extra },
    allowConsole: [/Failed to load resource/],
    ...options,
  });
  await shownPage(t.page);
  await t.page.getByRole('button', { name: 'Vaults', exact: true }).click();
  await shownPage(t.page, 'vaults');
  return t;
}

describe('vaults page', () => {
  it('refuses an activation to another contract or with another call, and signs the pinned one after showing it', async () => {
    rpc.set(1, OWNER, { balance: WEI });
    rpc.set(1, ADDRESSES.vault_intake_contracts['ethereum-mainnet'], { code: true });
    const packets = { [`eth:${ME}`]: packet(ME, CORE_VAULT, { intake_contract: '0x' + '66'.repeat(20) }) };
    const svc = services({
      entries: [
        {
          Kind: 'cosmos_native_settled',
          CosmosAddress: ME_BRIDGE,
          HostChainID: 'ethereum-mainnet',
          SettledDenom: 'ueth',
          SettledAmount: '6000000000000000',
          SettledReceiptRef: 'bridge-intake-osmosis-opening-1',
        },
        {
          Kind: 'cosmos_native_settled',
          CosmosAddress: ME_BRIDGE,
          HostChainID: 'ethereum-mainnet',
          SettledDenom: 'ueth',
          SettledAmount: '5000000000000000',
          SettledReceiptRef: 'bridge-intake-noble-opening-2',
        },
        {
          Kind: 'evm_user_vault',
          EntryID: 'v1',
          HostID: 'eth',
          HostChainID: 'ethereum-mainnet',
          UserVaultID: '9',
          UserVaultAddress: CORE_VAULT,
          AssetDenom: 'ueth',
        },
      ],
      packets,
    });
    const t = await openVaults(svc);
    const { page } = t;
    await page.getByText('0.011 / 0.01 ETH · 100%').waitFor();
    await page.getByText('osmosis, noble').waitFor();
    const refused = page.locator('.activation-refused').first();
    await refused.getByText('not the vault intake', { exact: false }).waitFor();
    assert.equal(
      await page.getByRole('button', { name: /Provision your ETH vault|Estimating cost…/ }).isDisabled(),
      true,
    );

    // Another selector, then another owner: refused the same way.
    packets[`eth:${ME}`] = packet(ME, CORE_VAULT, { calldata: activation(OWNER, ME, 'deadbeef') });
    await page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await page.getByRole('button', { name: 'Vaults', exact: true }).click();
    await page.locator('.activation-refused', { hasText: 'calls function 0xdeadbeef' }).first().waitFor();
    packets[`eth:${ME}`] = packet(ME, CORE_VAULT, { calldata: activation('0x' + '99'.repeat(20), ME) });
    await page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await page.getByRole('button', { name: 'Vaults', exact: true }).click();
    await page.locator('.activation-refused', { hasText: 'names the owner 0x9999' }).first().waitFor();
    assert.equal(sent(t, 'eth_sign_and_send').length, 0);

    // The pinned call: shown decoded, then signed with exactly that calldata.
    packets[`eth:${ME}`] = packet(ME, CORE_VAULT);
    await page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await page.getByRole('button', { name: 'Vaults', exact: true }).click();
    await page.getByText(`assignUserHostAccount(owner ${OWNER}, cosmos ${ME})`).first().waitFor();
    await page.screenshot({ path: join(ARTIFACT_DIR, 'vaults-activation-full.png'), fullPage: true });
    const provision = page.getByRole('button', { name: /^Review · Provision your ETH vault/ });
    await provision.waitFor();
    await provision.click();
    // The review shows the request as it will be signed, then only that is signed.
    const frozen = page.locator('.vault-review');
    await frozen.getByText(`${ADDRESSES.vault_intake_contracts['ethereum-mainnet']}`).waitFor();
    await frozen.getByText("0 · the signer's next transaction").waitFor();
    await frozen.getByText('79300', { exact: true }).waitFor();
    assert.equal(rpc.sent.length, 0);
    await page.getByRole('button', { name: /^Confirm · Provision your ETH vault/ }).click();
    await page.getByText('Provisioning broadcast — your ETH vault is deploying').waitFor();
    const [tx] = rpc.sent;
    assert.equal(tx.to, ADDRESSES.vault_intake_contracts['ethereum-mainnet']);
    assert.equal(tx.data, activation(OWNER, ME));
    assert.equal(tx.gas_limit, '79300');
    assert.equal(tx.max_priority_fee_per_gas, '1000000000');
    await t.check();
    await t.close();
  });

  it("asks the pool to provision a claim's vault only after the user confirms its preview", async () => {
    const svc = services({
      entries: [
        {
          Kind: 'cosmos_native_settled',
          CosmosAddress: ME_BRIDGE,
          HostChainID: 'ethereum-mainnet',
          SettledDenom: 'ueth',
          SettledAmount: '20000000000000000',
        },
      ],
      packets: { [`eth:${ME_BRIDGE}`]: packet(ME_BRIDGE, BRIDGE_VAULT) },
    });
    const t = await openVaults(svc);
    const claim = t.page.locator('.vault-card', { hasText: 'ETH · silver claim' });
    await claim.getByRole('button', { name: 'Provision ETH vault · pool pays gas (no ETH needed)' }).click();
    await claim
      .getByText('The pool pays ~0.00042 ETH provisioning gas (debited from your silver claim). You need zero ETH.')
      .waitFor();
    assert.deepEqual(svc.asked.pool, [
      ['/eth-user-provision-via-pool', { cosmos: ME_BRIDGE, eth_owner: OWNER, broadcast: false }],
    ]);
    await claim.getByRole('button', { name: 'Confirm — provision ETH vault (pool pays)' }).click();
    await claim
      .getByText('ETH vault provisioned — ~0.00042 ETH gas debited from your silver claim (you paid no ETH).')
      .waitFor();
    assert.deepEqual(
      svc.asked.pool.map(([, b]) => b.broadcast),
      [false, true],
    );
    assert.equal(
      await claim.getByRole('link', { name: 'view tx on Etherscan ↗' }).getAttribute('href'),
      `https://${HOSTS.eth_explorer_host}/tx/0x${'ab'.repeat(32)}`,
    );
    await t.check();
    await t.close();
  });

  it("a claim's vault check that fails or does not answer says so and checks again on request", async () => {
    const svc = services({
      entries: [
        {
          Kind: 'cosmos_native_settled',
          CosmosAddress: ME_BRIDGE,
          HostChainID: 'ethereum-mainnet',
          SettledDenom: 'ueth',
          SettledAmount: '20000000000000000',
        },
      ],
      packets: { [`eth:${ME_BRIDGE}`]: packet(ME_BRIDGE, BRIDGE_VAULT) },
    });
    const eth = ethAnswers(rpc);
    // How the node answers about the predicted vault: refuses, never answers, then answers.
    const modes = {
      fail: fails('eth rpc request failed: connection refused'),
      hang: () => new Promise(() => undefined),
      answer: eth.eth_account_info,
    };
    let mode = 'fail';
    let hung = 0;
    const vaultInfo = (args) => {
      if (args.address.toLowerCase() !== BRIDGE_VAULT.toLowerCase()) return eth.eth_account_info(args);
      if (mode === 'hang') hung += 1;
      return modes[mode](args);
    };
    h.node.reply = svc.reply;
    const t = await openPage(h, {
      clock: Date.UTC(2026, 1, 2, 10),
      scenario: { address: ME },
      answers: { ...eth, eth_account_info: vaultInfo, ...basisFiles().answers },
      allowConsole: [/Failed to load resource/],
    });
    await shownPage(t.page);
    await t.page.getByRole('button', { name: 'Vaults', exact: true }).click();
    await shownPage(t.page, 'vaults');
    const claim = t.page.locator('.vault-card', { hasText: 'ETH · silver claim' });
    const problem = claim.locator('.vault-check-problem');
    await problem
      .getByText(
        'Your ETH vault cannot be checked: the Ethereum node did not say whether it is deployed (eth rpc request failed: connection refused). Check your connection and try again.',
      )
      .waitFor();
    mode = 'hang';
    await claim.getByRole('button', { name: 'Check again' }).click();
    await claim.getByText('checking your ETH vault… waiting for the Ethereum node').waitFor();
    await until(() => hung > 0);
    await t.context.clock.runFor(20_500);
    await problem
      .getByText(
        'Your ETH vault cannot be checked yet: the Ethereum node has not answered in 20 seconds. Check your connection and try again.',
      )
      .waitFor();
    mode = 'answer';
    await claim.getByRole('button', { name: 'Check again' }).click();
    await claim.getByRole('button', { name: 'Provision ETH vault · pool pays gas (no ETH needed)' }).waitFor();
    assert.equal(await problem.count(), 0);
    await t.check();
    await t.close();
  });

  it('shows a reverting estimate for a vault send instead of sending it with a default gas', async () => {
    rpc.set(1, OWNER, { balance: WEI });
    rpc.set(1, BRIDGE_VAULT, { balance: WEI, code: true });
    // The vault belongs to the bridge identity: the panel finds it there.
    const svc = services({
      packets: { [`eth:${ME}`]: packet(ME, CORE_VAULT), [`eth:${ME_BRIDGE}`]: packet(ME_BRIDGE, BRIDGE_VAULT) },
    });
    const t = await openVaults(svc);
    const { page } = t;
    await page.getByText('view on Etherscan ↗').waitFor();
    await page.locator('.vault-addr', { hasText: 'b1b1b1' }).first().waitFor();
    await page.screenshot({ path: join(ARTIFACT_DIR, 'vaults-gold-vault-full.png'), fullPage: true });
    rpc.revert = true;
    await page.getByRole('button', { name: 'Send', exact: true }).first().click();
    await page.getByLabel('Send ETH to').fill('0x' + '42'.repeat(20));
    await page.getByLabel('Amount (ETH)').fill('0.5');
    await page.getByRole('button', { name: 'Review · Send 0.5 ETH' }).click();
    const refusal = page.locator('.vault-review-err');
    await refusal.waitFor();
    assert.match(
      await refusal.innerText(),
      /^The vault refused to send 0\.5 ETH, so nothing was sent and no gas was spent .*\(execution reverted\)$/,
    );
    assert.equal(rpc.sent.length, 0);
    assert.equal(sent(t, 'eth_sign_and_send').length, 0);

    rpc.revert = false;
    await page.getByRole('button', { name: 'Review · Send 0.5 ETH' }).click();
    await page.getByRole('button', { name: 'Confirm · Send 0.5 ETH' }).click();
    await page.getByText(/^Sent 0.5 ETH from your vault to 0x42424242…42424242/).waitFor();
    assert.equal(rpc.sent.length, 1);
    assert.equal(rpc.sent[0].to, BRIDGE_VAULT);
    assert.equal(rpc.get(1, BRIDGE_VAULT).balance, WEI / 2n);
    await t.check();
    await t.close();
  });

  it('Polygon: a reverting activation is shown, not sent; the deployed vault is found under either identity and bonding stays off', async () => {
    const polIntake = ADDRESSES.vault_intake_contracts['polygon-pos-mainnet'];
    rpc.set(137, OWNER, { balance: 5n * WEI });
    const packets = {
      [`eth:${ME}`]: packet(ME, CORE_VAULT),
      [`polygon-pos-mainnet:${ME}`]: packet(ME, POL_CORE_VAULT, { intake_contract: polIntake }),
      // The bridge identity predicts the same vault in other letters: one candidate.
      [`polygon-pos-mainnet:${ME_BRIDGE}`]: packet(ME_BRIDGE, POL_CORE_VAULT.toUpperCase().replace('0X', '0x'), {
        intake_contract: polIntake,
      }),
    };
    const t = await openVaults(services({ packets }));
    const { page } = t;
    const pol = page.locator('.vault-card', { hasText: 'POL · host vault' });
    await pol.getByText('Your POL: 5.').waitFor();
    // The intake has no code on chain 137 here, so the estimate reverts.
    await pol.getByRole('button', { name: 'Review · Provision Polygon vault' }).click();
    await pol
      .getByText(
        'The vault-creation call would revert — your Polygon vault is almost certainly already deployed. Nothing was sent and no gas was spent. (execution reverted)',
      )
      .waitFor();
    assert.equal(rpc.sent.length, 0);
    assert.ok(sent(t, 'eth_account_info').filter((a) => a.address === POL_CORE_VAULT).length >= 1);
    assert.equal(
      sent(t, 'eth_account_info').filter(
        (a) => a.address !== OWNER && a.address.toLowerCase() === POL_CORE_VAULT && a.address !== POL_CORE_VAULT,
      ).length,
      0,
      'one candidate',
    );

    // Deployed under the bridge identity: found there.
    const BRIDGE_POL_VAULT = '0x' + 'e1'.repeat(20);
    packets[`polygon-pos-mainnet:${ME_BRIDGE}`] = packet(ME_BRIDGE, BRIDGE_POL_VAULT, { intake_contract: polIntake });
    rpc.set(137, BRIDGE_POL_VAULT, { balance: 12n * WEI, code: true });
    await page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await page.getByRole('button', { name: 'Vaults', exact: true }).click();
    await pol.getByText('12 POL').waitFor();
    await pol.getByText(`${ME_BRIDGE.slice(0, 10)}…${ME_BRIDGE.slice(-8)} · Cosmos`).waitFor();
    await pol.getByRole('button', { name: 'Send', exact: true }).click();
    await pol.getByLabel('To address').fill('0x1234');
    await pol.getByLabel('Amount (POL)').fill('1');
    assert.equal(await pol.getByRole('button', { name: 'Send POL' }).isDisabled(), true);
    await pol.getByRole('button', { name: 'Bond / Delegate' }).click();
    await pol.getByText('Bond moves the POL out of your vault', { exact: false }).waitFor();
    await pol.getByLabel('Amount to bond (POL)').fill('1');
    assert.equal(await pol.getByRole('button', { name: 'Bond to venue' }).isDisabled(), true);
    for (const name of [
      'Stader · MaticX · LST (soon)',
      'Ankr · ankrPOL · LST (soon)',
      'Direct validator · direct (soon)',
    ]) {
      assert.equal(await pol.getByRole('button', { name }).isDisabled(), true, name);
    }
    assert.equal(rpc.sent.length, 0);
    assert.equal(svcHits(h, '/pol-delegate-onestep'), 0);
    await t.check();
    await t.close();
  });

  it('swaps from the gold vault once, held open while it signs, retries the delivery until the service settles it, and records the swap in the cost basis', async () => {
    rpc.set(1, OWNER, { balance: WEI });
    rpc.set(1, BRIDGE_VAULT, { balance: WEI, code: true });
    const svc = services({
      packets: { [`eth:${ME}`]: packet(ME, CORE_VAULT), [`eth:${ME_BRIDGE}`]: packet(ME_BRIDGE, BRIDGE_VAULT) },
      capability: cap([['ETH', 'USDC', 'ethereum_erc20', 'inventory_voucher']], {
        USDC: { delivery: 'inventory_voucher', deliverable: true },
      }),
      deliveries: [
        { status: 'deferred_below_min_output' },
        { http: 502, message: 'bridge busy' },
        { status: 'delivered', target_denom: 'uusdc', output_base: '3996000' },
      ],
    });
    // The withdrawal is signed only when the test lets it: Escape meanwhile says why the dialog stays.
    let sign;
    const signing = new Promise((r) => (sign = r));
    const t = await openVaults(svc, {
      eth_sign_and_send: async (args) => (await signing, ethAnswers(rpc).eth_sign_and_send(args)),
    });
    const { page } = t;
    await page.getByText('view on Etherscan ↗').waitFor();
    await page.getByRole('button', { name: 'Swap', exact: true }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Swap' });
    await dialog.getByLabel('Amount (ETH)').fill('0.002');
    await dialog.locator('.swap-mode[data-mode="eth-vault"]').waitFor();
    await dialog.getByText('Pool can cover this size').waitFor();
    await dialog.getByRole('button', { name: 'Review swap' }).click();
    await dialog.getByRole('button', { name: 'Swap 0.002 ETH → USDC' }).click();
    await until(() => sent(t, 'eth_sign_and_send').length === 1);
    await page.keyboard.press('Escape');
    await dialog
      .getByRole('status')
      .filter({ hasText: 'Still sending — Escape closes this dialog once the send has an outcome.' })
      .waitFor();
    sign();
    await dialog.getByText('the amount was below the minimum for this route', { exact: false }).waitFor();
    const settle = dialog.locator('.swap-settle');
    await settle.getByText('0.002 ETH is waiting to be credited as USDC.', { exact: false }).waitFor();
    assert.equal(
      await dialog.getByRole('button', { name: /^(Swap 0.002|Review swap)/ }).count(),
      0,
      'the paid swap is not offered again',
    );
    assert.equal(rpc.sent.length, 1, 'one withdrawal');
    const payTx = rpc.sent[0].hash;
    assert.equal(rpc.sent[0].to, BRIDGE_VAULT);
    assert.equal(rpc.sent[0].data.slice(34, 74), POOL.slice(2));

    // Closing and reopening keeps the pending settle; retries ask only for delivery.
    await dialog.getByRole('button', { name: 'close' }).click();
    await page.getByRole('button', { name: 'Swap', exact: true }).first().click();
    await settle.getByRole('button', { name: 'Retry delivery' }).click();
    await dialog
      .getByText(
        `Still not credited (bridge busy). Your ETH remains safe in the pool; try again later or quote this id to support: ${payTx}`,
      )
      .waitFor();
    await settle.getByRole('button', { name: 'Retry delivery' }).click();
    await dialog.getByText('Credited 3.996000 USDC for 0.002 ETH.').waitFor();
    assert.equal(await settle.count(), 0);
    assert.equal(rpc.sent.length, 1, 'never withdrawn twice');
    assert.equal(sent(t, 'eth_sign_and_send').length, 1);
    assert.deepEqual(
      svc.asked.deliveries.map((d) => [d.pay_tx, d.broadcast, d.recipient, d.target_asset]),
      [
        [payTx, true, ME_BRIDGE, 'USDC'],
        [payTx, true, ME_BRIDGE, 'USDC'],
        [payTx, true, ME_BRIDGE, 'USDC'],
      ],
    );
    assert.equal(await page.evaluate(() => localStorage.getItem('wallet.pendingVaultSettles')), '[]');
    await page.setViewportSize({ width: 420, height: 760 });
    await page.screenshot({ path: join(ARTIFACT_DIR, 'swap-dialog-settled-420x760.png') });
    await t.check();
    await t.close();
  });

  it('records a delivered vault swap in the cost basis file', async () => {
    rpc.set(1, OWNER, { balance: WEI });
    rpc.set(1, CORE_VAULT, { balance: WEI, code: true });
    const svc = services({
      packets: { [`eth:${ME}`]: packet(ME, CORE_VAULT) },
      capability: cap([['ETH', 'USDC', 'ethereum_erc20', 'inventory_voucher']]),
    });
    const t = await openVaults(svc);
    const { page } = t;
    await page.getByRole('button', { name: 'Swap', exact: true }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Swap' });
    await dialog.getByLabel('Amount (ETH)').fill('0.002');
    await dialog.getByRole('button', { name: 'Review swap' }).click();
    await dialog.getByRole('button', { name: 'Swap 0.002 ETH → USDC' }).click();
    await dialog.getByText(/^Swapped 0.002 ETH → 3.996000 USDC \(delivered to your bridge address\)/).waitFor();
    await until(() => sent(t, 'basis_save').some((a) => JSON.parse(a.json).length === 2));
    const ledger = JSON.parse(sent(t, 'basis_save').at(-1).json);
    assert.deepEqual(
      ledger.map((e) => [e.denom, e.amount, e.costUsd, e.kind, e.ref]),
      [
        ['ueth', -0.002, 0, 'swap', rpc.sent[0].hash],
        ['uusdc', 4, 4, 'swap', rpc.sent[0].hash],
      ],
    );
    await t.check();
    await t.close();
  });
});

describe('ZEPH gold vault', () => {
  it('drops a preview that names another target, and swaps on the Cosmos account once a matching one is confirmed', async () => {
    let previewTarget = 'ATOM';
    const svc = services({
      packets: {},
      capability: cap([['ZEPH', 'USDC', 'monero_zephyr', 'inventory_voucher']]),
      zeph: {
        cosmos: ME_BRIDGE,
        has_vault: true,
        vault_subaddress: 'ZPH' + 'x'.repeat(60),
        balance_atomic: '2000000000000',
        unlocked_atomic: '2000000000000',
        locked_atomic: '0',
        blocks_to_unlock: 0,
        pending: false,
        settled: true,
      },
      zephSwap: (body) =>
        body.broadcast
          ? {
              status: 'swapped',
              target_asset: 'USDC',
              target_denom: 'uusdc',
              output_base: '2500000',
              net_atomic: '1000000000000',
              sweep_txid: 'abcdef0123456789',
            }
          : {
              status: 'preview',
              target_asset: previewTarget,
              target_denom: 'uusdc',
              output_base: '2500000',
              swap_amount_atomic: '1000000000000',
              whole_vault: false,
            },
    });
    const t = await openVaults(svc);
    const { page } = t;
    const card = page.locator('.vault-card', { hasText: 'ZEPH · host vault' });
    await card.getByText('2 ZEPH').waitFor();
    await card.getByRole('button', { name: 'Swap', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Swap' });
    await dialog.locator('.swap-mode[data-mode="zeph-vault"]').waitFor();
    await dialog.getByLabel('Amount (ZEPH)').fill('1');
    await dialog.getByRole('button', { name: 'Review swap → USDC' }).click();
    await dialog.getByText('1.000000 ZEPH').waitFor();
    await dialog.getByRole('button', { name: 'Confirm — swap ZEPH gold → USDC' }).click();
    await dialog.getByText('The target changed after that preview — review again before swapping.').waitFor();
    assert.deepEqual(
      svc.asked.zeph.map((b) => b.broadcast),
      [false],
    );

    previewTarget = 'USDC';
    await dialog.getByRole('button', { name: 'Review swap → USDC' }).click();
    await dialog.getByRole('button', { name: 'Confirm — swap ZEPH gold → USDC' }).click();
    await dialog
      .getByText('Swapped 1.000000 ZEPH gold → 2.500000 USDC (delivered to your Bridge address). swept abcdef0123…')
      .waitFor();
    assert.deepEqual(svc.asked.zeph.at(-1), {
      cosmos: ME_BRIDGE,
      target_asset: 'USDC',
      amount_atomic: '1000000000000',
      broadcast: true,
    });
    assert.equal(
      sent(t, 'eth_sign_and_send').length + sent(t, 'sign_and_broadcast').length,
      0,
      'nothing signed on the device',
    );
    await t.check();
    await t.close();
  });
});

describe('INJ route', () => {
  const INTAKE = ADDRESSES.bridge_pool_intake_address;
  const quoteOf =
    (over = {}, instruction = {}) =>
    () => ({
      public_status: 'quote_ready',
      quote_id: 'q-1',
      source_denom: 'uinj',
      source_amount_base_units: '1500000000000000000',
      net_output_tokens: '0.0187',
      bridge_fee_source_tokens: '0.01',
      expires_at: new Date(Date.now() + 300_000).toISOString(),
      payment_instruction: { send_to_address: INTAKE, memo: 'bridge-quote:q-1', ...instruction },
      ...over,
    });
  const capability = cap(
    [
      ['INJ', 'ETH', 'bridge_stack', 'silver_claim'],
      ['USDC', 'ATOM', 'cosmos_ibc', 'inventory_voucher'],
    ],
    { ETH: { delivery: 'silver_claim', deliverable: true } },
  );

  async function openSwap(quote) {
    const svc = services({ capability, quote });
    h.node.reply = svc.reply;
    const t = await openPage(h, {
      scenario: { address: ME },
      answers: {
        ...ethAnswers(rpc),
        ...basisFiles().answers,
        simulate: { gas_used: '90000' },
        sign_and_broadcast: { txhash: 'AB'.repeat(32), code: 0, raw_log: '', pending: false },
      },
      allowConsole: [/Failed to load resource/],
    });
    await shownPage(t.page);
    await t.page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await shownPage(t.page, 'wallet');
    await t.page.getByRole('button', { name: 'Swap', exact: true }).first().click();
    const dialog = t.page.getByRole('dialog', { name: 'Swap' });
    await dialog.getByRole('button', { name: 'INJ', exact: true }).first().click();
    await dialog.locator('.swap-mode[data-mode="inj"]').waitFor();
    await dialog.getByLabel('Amount (INJ)').fill('1.5');
    return { t, dialog, svc };
  }

  for (const [name, quote, text] of [
    ['another payee', quoteOf({}, { send_to_address: on('bridge', 66) }), "which is not the Bridge pool's intake"],
    [
      'another denomination',
      quoteOf({ source_denom: 'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2' }),
      'instead of INJ (uinj)',
    ],
    ['another amount', quoteOf({ source_amount_base_units: '15000000000000000000' }), 'not the 1.5 INJ you entered'],
  ]) {
    it(`refuses a quote with ${name} and signs nothing`, async () => {
      const { t, dialog } = await openSwap(quote);
      await dialog.getByRole('button', { name: 'Review conversion' }).click();
      await dialog.getByRole('alert').getByText(text, { exact: false }).waitFor();
      assert.equal(await dialog.getByRole('button', { name: /^Convert/ }).count(), 0);
      assert.equal(sent(t, 'sign_and_broadcast').length, 0);
      await t.check();
      await t.close();
    });
  }

  it('pays a quote that matches what was typed to the configured intake with its memo', async () => {
    const { t, dialog, svc } = await openSwap(quoteOf());
    await dialog.getByRole('button', { name: 'Review conversion' }).click();
    await dialog.getByText('Quote expires in').waitFor();
    await t.page.screenshot({ path: join(ARTIFACT_DIR, 'swap-inj-reviewed-420x760.png') });
    await dialog.getByRole('button', { name: 'Convert — pay 1.5 INJ for ETH' }).click();
    await dialog.getByText('INJ sent to the Bridge pool', { exact: false }).waitFor();
    assert.deepEqual(svc.asked.quotes[0], {
      source_asset: 'INJ',
      target_asset: 'ETH',
      amount: '1.5',
      recipient: ME_BRIDGE,
      source_custody: 'bridge_stack',
    });
    const [{ req }] = sent(t, 'sign_and_broadcast');
    assert.equal(req.memo, 'bridge-quote:q-1');
    assert.deepEqual(req.intent, { kind: 'send', to: INTAKE, denom: 'uinj', amount: '1500000000000000000' });
    await t.check();
    await t.close();
  });
});

describe('payments into the pool', () => {
  const AMOUNT = 2n * 10n ** 15n; // 0.002 ETH
  const setup = () => {
    rpc.set(1, OWNER, { balance: WEI });
    rpc.set(1, CORE_VAULT, { balance: WEI, code: true });
    const fail = Array.from({ length: 8 }, () => ({ http: 502, message: 'bridge busy' }));
    return services({
      packets: { [`eth:${ME}`]: packet(ME, CORE_VAULT) },
      capability: cap([['ETH', 'USDC', 'ethereum_erc20', 'inventory_voucher']]),
      deliveries: [...fail],
      usdcDeliveries: [...fail],
      stakes: [...fail],
    });
  };
  const ethCard = (page) => page.locator('.vault-card', { hasText: 'ETH · host vault' });
  const actions = [
    {
      name: 'gold-vault swap',
      waiting: 'waiting to be credited as USDC',
      async reopen(page) {
        await page.getByRole('button', { name: 'Swap', exact: true }).first().click();
        return page.getByRole('dialog', { name: 'Swap' });
      },
      async offered(dialog) {
        await dialog.getByLabel('Amount (ETH)').fill('0.002');
        await dialog.getByRole('button', { name: 'Review swap' }).and(dialog.locator(':enabled')).waitFor();
      },
      async pay(page) {
        await page.getByRole('button', { name: 'Swap', exact: true }).first().click();
        const dialog = page.getByRole('dialog', { name: 'Swap' });
        await dialog.getByLabel('Amount (ETH)').fill('0.002');
        await dialog.getByRole('button', { name: 'Review swap' }).click();
        await dialog.getByRole('button', { name: 'Swap 0.002 ETH → USDC' }).click();
        return dialog;
      },
    },
    {
      name: 'Buy USDC',
      async pay(page) {
        await page.getByRole('button', { name: 'Buy USDC' }).click();
        const panel = page.locator('.vault-panel', { has: page.getByLabel('Spend (ETH)') });
        await panel.getByLabel('Spend (ETH)').fill('0.002');
        await panel.getByRole('button', { name: /^Review · Buy (≈|USDC with)/ }).click();
        await panel.getByRole('button', { name: /^Confirm · Buy (≈|USDC with)/ }).click();
        return panel;
      },
      waiting: 'waiting to be credited as USDC',
    },
    {
      name: 'one-step stake',
      waiting: 'waiting to be credited as a Lido (stETH) stake',
      async reopen(page) {
        await ethCard(page).getByRole('button', { name: 'Delegate', exact: true }).click();
        return ethCard(page).locator('.vault-panel');
      },
      async offered(panel) {
        await panel.getByLabel('Amount to stake (ETH)').waitFor();
      },
      // The record shows beside the panel: the bonds already there can still be moved.
      async after(panel) {
        for (const m of ['redelegate', 'undelegate', 'claim'])
          await panel.getByRole('button', { name: m, exact: true }).waitFor();
      },
      async pay(page) {
        const panel = await this.reopen(page);
        await panel.getByRole('button', { name: 'Lido (stETH)' }).click();
        await panel.getByLabel('Amount to stake (ETH)').fill('0.002');
        await panel.getByRole('button', { name: /^Review · Delegate 0.002 ETH/ }).click();
        await panel.getByRole('button', { name: /^Confirm · Delegate 0.002 ETH/ }).click();
        return panel;
      },
    },
  ];
  for (const action of actions) {
    it(`${action.name}: a failed delivery followed by any clicks withdraws once`, async () => {
      const svc = setup();
      const t = await openVaults(svc);
      await t.page.getByText('view on Etherscan ↗').waitFor();
      const scope = await action.pay(t.page);
      await scope.locator('.swap-settle', { hasText: action.waiting }).waitFor();
      for (let round = 0; round < 3; round++) {
        // Each click may redraw the panel (a mode chip changes its fields): the buttons are counted again each time.
        const buttons = scope.getByRole('button');
        for (let i = 0; i < (await buttons.count()); i++) {
          const b = buttons.nth(i);
          if (
            (await b.getAttribute('aria-label')) === 'close' ||
            (await b.textContent()) === 'close' ||
            !(await b.isEnabled())
          )
            continue;
          await b.click();
        }
        await scope.getByRole('button', { name: 'Retry delivery' }).and(scope.locator(':enabled')).waitFor();
      }
      assert.equal(rpc.sent.filter((tx) => tx.data.startsWith('0xf4c6d9e0')).length, 1, 'one withdrawal');
      await action.after?.(scope);
      assert.equal(rpc.get(1, CORE_VAULT).balance, WEI - AMOUNT);
      assert.equal(rpc.get(1, POOL).balance, AMOUNT);
      assert.ok(
        svc.asked.deliveries.length + svc.asked.usdc.length + svc.asked.stakes.length >= 4,
        'every retry asked only for the delivery',
      );
      const stored = JSON.parse(await t.page.evaluate(() => localStorage.getItem('wallet.pendingVaultSettles')));
      assert.deepEqual(
        stored.map((e) => [e.payTx, e.nonce]),
        [[rpc.sent.find((tx) => tx.data.startsWith('0xf4c6d9e0')).hash, '0']],
      );
      await t.check();
      await t.close();
    });
  }

  it('gold-vault swap: a review another device overtook signs nothing and says to review again; the fresh review goes out at the next nonce', async () => {
    const svc = setup();
    const t = await openVaults(svc);
    await t.page.getByText('view on Etherscan ↗').waitFor();
    const dialog = await actions[0].reopen(t.page);
    const nonceRow = dialog.locator('.swap-route > div', { hasText: /^Nonce/ });
    await dialog.getByLabel('Amount (ETH)').fill('0.002');
    await dialog.getByRole('button', { name: 'Review swap' }).click();
    assert.match(await nonceRow.innerText(), /^Nonce\s+0$/);
    // Another device of this wallet sends at nonce 0 before the swap is confirmed.
    rpc.submit(
      1,
      {
        chain_id: '1',
        nonce: '0',
        max_priority_fee_per_gas: '1',
        max_fee_per_gas: '20000000000',
        gas_limit: '21000',
        to: '0x' + '42'.repeat(20),
        value: '1',
        data: '0x',
      },
      OWNER,
    );
    await dialog.getByRole('button', { name: 'Swap 0.002 ETH → USDC' }).click();
    await dialog
      .getByRole('alert')
      .getByText(
        "This account's next nonce is 1 now, not 0 as reviewed — another transaction went out or was dropped since the review. Nothing was signed; review again.",
        { exact: true },
      )
      .waitFor();
    assert.equal(sent(t, 'eth_sign_and_send').length, 0, 'nothing signed');
    await dialog.getByRole('button', { name: 'Review swap' }).click();
    assert.match(await nonceRow.innerText(), /^Nonce\s+1$/);
    await dialog.getByRole('button', { name: 'Swap 0.002 ETH → USDC' }).click();
    await dialog.locator('.swap-settle', { hasText: actions[0].waiting }).waitFor();
    assert.deepEqual(
      rpc.sent.map((tx) => [tx.to, tx.nonce]),
      [
        ['0x' + '42'.repeat(20), '0'],
        [CORE_VAULT, '1'],
      ],
    );
    await t.check();
    await t.close();
  });

  // The page is reloaded while the signer holds the withdrawal: before it reached the node, or after.
  for (const [action, reached] of [actions[0], actions[2]].flatMap((a) => [
    [a, false],
    [a, true],
  ])) {
    it(`${action.name}: a reload during the send ${reached ? 'after' : 'before'} the node took it leaves a record the reopened page settles`, async () => {
      const svc = setup();
      const answers = ethAnswers(rpc);
      const t = await openVaults(svc, {
        eth_sign_and_send: async (args) => {
          if (reached) await answers.eth_sign_and_send(args);
          return new Promise(() => undefined);
        },
      });
      const { page } = t;
      await page.getByText('view on Etherscan ↗').waitFor();
      await action.pay(page);
      await until(() => sent(t, 'eth_sign_and_send').length === 1 && rpc.sent.length === (reached ? 1 : 0));
      const held = JSON.parse(await page.evaluate(() => localStorage.getItem('wallet.pendingVaultSettles')));
      assert.deepEqual(
        held.map((e) => [e.phase, e.nonce, e.amount]),
        [['signing', '0', '0.002']],
        'stored before signing',
      );
      assert.match(held[0].payTx, /^0x[0-9a-f]{64}$/, 'with the hash it goes out under');

      t.answer('eth_sign_and_send', answers.eth_sign_and_send);
      await page.reload();
      await shownPage(page);
      await page.getByRole('button', { name: 'Vaults', exact: true }).click();
      await page.getByText('view on Etherscan ↗').waitFor();
      const scope = await action.reopen(page);
      if (reached) {
        // The record names the transaction the node took: its delivery can be asked for, and a new payment is still offered.
        await scope
          .locator('.swap-settle', { hasText: action.waiting })
          .getByRole('button', { name: 'Retry delivery' })
          .waitFor();
        assert.equal(await scope.locator('.swap-settle').getAttribute('data-paytx'), held[0].payTx);
        await action.offered(scope);
      } else {
        await action.offered(scope);
        assert.equal(await scope.locator('.swap-settle').count(), 0);
        assert.equal(await page.evaluate(() => localStorage.getItem('wallet.pendingVaultSettles')), '[]');
      }
      assert.equal(rpc.sent.length, reached ? 1 : 0);
      assert.equal(rpc.get(1, CORE_VAULT).balance, reached ? WEI - AMOUNT : WEI);
      await t.check();
      await t.close();
    });
  }
});

describe('Buy USDC followed to its end on a node with a mempool', () => {
  const NOW = Date.parse('2026-03-01T12:00:00Z');
  const AMOUNT = 2n * 10n ** 15n;
  const GWEI = 10n ** 9n;
  const TO = '0x' + '42'.repeat(20);
  const records = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('wallet.pendingVaultSettles') || '[]'));
  /** Waits for what the page stored, under the suite's one limit. */
  const stored = async (page, test) => {
    for (const end = Date.now() + 120_000; !test(await records(page)); await new Promise((r) => setTimeout(r, 20))) {
      if (Date.now() > end) throw new Error('stored records not as expected in time');
    }
  };
  const buyPanel = (page) => page.locator('.vault-panel', { has: page.getByLabel('Spend (ETH)') });
  const openBuy = async (page) => {
    if ((await page.getByLabel('Spend (ETH)').count()) === 0)
      await page.getByRole('button', { name: 'Buy USDC' }).click();
    return buyPanel(page);
  };
  const buy = async (page) => {
    const panel = await openBuy(page);
    await panel.getByLabel('Spend (ETH)').fill('0.002');
    await panel.getByRole('button', { name: /^Review · Buy/ }).click();
    await panel.getByRole('button', { name: /^Confirm · Buy/ }).click();
    return panel;
  };
  const reopen = async (t) => {
    await t.page.reload();
    await shownPage(t.page);
    await t.page.getByRole('button', { name: 'Vaults', exact: true }).click();
    await t.page.getByText('view on Etherscan ↗').waitFor();
    return openBuy(t.page);
  };
  /** The banner row of nonce 0, once it counts as stuck. */
  const stuckRow = async (t) => {
    // The payment is tracked (at page time NOW) before the page clock moves on.
    for (
      const end = Date.now() + 120_000;
      !(await t.page.evaluate(() => localStorage.getItem('wallet.pendingEthTxs') || '')).includes('"nonce":"0"');
    ) {
      if (Date.now() > end) throw new Error('the payment was not tracked in time');
      await new Promise((r) => setTimeout(r, 20));
    }
    await t.context.clock.setFixedTime(NOW + 100_000);
    await t.context.clock.fastForward(100_000);
    return t.page.locator('.pending-tx-banner [data-slot="1:0"]');
  };
  /** A new payment is still offered beside the record. */
  const offered = async (panel) => {
    await panel.getByLabel('Spend (ETH)').fill('0.003');
    await panel
      .getByRole('button', { name: /^Review · Buy/ })
      .and(panel.locator(':enabled'))
      .waitFor();
  };
  const hang = (reach) => async (args) => {
    if (reach) await ethAnswers(rpc).eth_sign_and_send(args);
    return new Promise(() => undefined);
  };
  const withdrawals = () => rpc.sent.filter((tx) => tx.data.startsWith('0xf4c6d9e0'));
  /** The status read as eth_rpc fails over: the primary endpoint answers 503, then the backup (this node) is asked. */
  const backupOnly = () => {
    primary.down = true;
    const first = ethAnswers(primary).eth_tx_status;
    const backup = ethAnswers(rpc).eth_tx_status;
    return (args) => first(args).catch(() => backup(args));
  };

  const cases = [
    {
      name: 'confirmed with Enter: the outcome is in view inside the card, with the focus on it',
      async run(t) {
        const { page } = t;
        const panel = await openBuy(page);
        await panel.getByLabel('Spend (ETH)').fill('0.002');
        await panel.getByRole('button', { name: /^Review · Buy/ }).press('Enter');
        await panel.getByRole('button', { name: /^Confirm · Buy/ }).press('Enter');
        const card = page.locator('.vault-card', { hasText: 'ETH · host vault' });
        const note = card.locator('.vault-note[role="alert"]', { hasText: 'the USDC delivery did not complete' });
        await note.waitFor();
        await until(() => note.evaluate((el) => el === document.activeElement));
        assert.ok(
          await note.evaluate((el) => {
            const r = el.getBoundingClientRect();
            return r.top >= -1 && r.bottom <= innerHeight + 1;
          }),
          'the whole outcome is in the window',
        );
      },
    },
    {
      name: 'a fee replacement lands: the review showed what it signs, and delivery is asked with its hash',
      async run(t, svc) {
        const panel = await buy(t.page);
        await t.page.getByText('the USDC delivery did not complete (payment not found)', { exact: false }).waitFor();
        const [pay] = withdrawals();
        const row = await stuckRow(t);
        // 79,300 gas at 25 % over the 20.1 gwei it was sent at.
        await row.getByText('Re-sending costs up to 0.001992 ETH in fees; cancelling costs less.').waitFor();
        // The base fee rises while the row stays shown: at the next refresh the figure follows it.
        rpc.baseFee[1] = 100n * GWEI;
        await t.context.clock.fastForward(20_000);
        // 79,300 gas at 2 × 100 gwei + 0.125 gwei: the same figure the review and the request have.
        await row.getByText('Re-sending costs up to 0.015869 ETH in fees; cancelling costs less.').waitFor();
        await row.getByRole('button', { name: 'Re-send at a higher fee' }).click();
        const review = t.page.getByRole('group', { name: 'Replacement review' });
        assert.match(
          await review.innerText(),
          new RegExp(
            `Account\\s+${OWNER}[\\s\\S]*Ethereum · 0[\\s\\S]*200\\.125 gwei / 0\\.125 gwei[\\s\\S]*Gas limit\\s+79300[\\s\\S]*Costs at most\\s+0\\.015869 ETH in fees`,
          ),
        );
        assert.equal(rpc.sent.length, 1, 'nothing signed before confirm');
        await review.getByRole('button', { name: 'Confirm re-send' }).click();
        await until(() => rpc.sent.length === 2);
        const [replacement] = rpc.pool(1);
        assert.deepEqual(
          [replacement.nonce, replacement.max_fee_per_gas, replacement.max_priority_fee_per_gas, replacement.gas_limit],
          ['0', '200125000000', '125000000', '79300'],
        );
        await stored(t.page, (list) => list[0]?.txs?.length === 2);
        rpc.mine();
        assert.equal(rpc.get(1, POOL).balance, AMOUNT);
        await panel.getByRole('button', { name: 'Retry delivery' }).click();
        await panel.getByText('Credited 3.99 USDC for 0.002 ETH.').waitFor();
        assert.deepEqual(
          svc.asked.usdc.map((d) => d.pay_tx),
          [pay.hash, replacement.hash],
        );
        assert.deepEqual(await records(t.page), []);
      },
    },
    {
      name: 'a cancel lands: after a reload the panel says nothing was paid and offers Buy USDC again',
      async run(t) {
        await buy(t.page);
        const row = await stuckRow(t);
        await row.getByRole('button', { name: 'Cancel this slot' }).click();
        await t.page
          .getByRole('group', { name: 'Replacement review' })
          .getByRole('button', { name: 'Confirm cancel' })
          .click();
        await until(() => rpc.sent.length === 2);
        rpc.mine();
        assert.equal(rpc.get(1, CORE_VAULT).balance, WEI);
        const panel = await reopen(t);
        await panel
          .getByText(
            'The payment of 0.002 ETH for USDC was cancelled: the cancel at nonce 0 was mined, so nothing left your vault. You can pay again.',
          )
          .waitFor();
        assert.equal(await panel.getByText('held in the Bridge pool').count(), 0);
        await offered(panel);
      },
    },
    {
      name: 'the node took it but its id never came back: the record names it, and delivery is asked with it',
      extra: { eth_sign_and_send: hang(true) },
      async run(t, svc) {
        await buy(t.page);
        await until(() => rpc.sent.length === 1);
        t.answer('eth_sign_and_send', ethAnswers(rpc).eth_sign_and_send);
        rpc.mine();
        const panel = await reopen(t);
        await panel.getByRole('button', { name: 'Retry delivery' }).click();
        await panel.getByText('Credited 3.99 USDC for 0.002 ETH.').waitFor();
        assert.deepEqual(
          svc.asked.usdc.map((d) => d.pay_tx),
          [rpc.sent[0].hash],
        );
        await offered(panel);
      },
    },
    {
      name: 'interrupted before the node took it: the record goes, and a vault send may use the nonce',
      extra: { eth_sign_and_send: hang(false) },
      async run(t) {
        await buy(t.page);
        await until(() => sent(t, 'eth_sign_and_send').length === 1);
        t.answer('eth_sign_and_send', ethAnswers(rpc).eth_sign_and_send);
        await reopen(t);
        await stored(t.page, (list) => list.length === 0);
        const card = t.page.locator('.vault-card', { hasText: 'ETH · host vault' });
        await card.getByRole('button', { name: 'Send', exact: true }).click();
        await t.page.getByLabel('Send ETH to').fill(TO);
        await t.page.getByLabel('Amount (ETH)').fill('0.1');
        await t.page.getByRole('button', { name: 'Review · Send 0.1 ETH' }).click();
        await t.page.getByRole('button', { name: 'Confirm · Send 0.1 ETH' }).click();
        await until(() => rpc.sent.length === 1);
        rpc.mine();
        const panel = await openBuy(t.page);
        await offered(panel);
        assert.equal(await panel.locator('.swap-settle').count(), 0);
        assert.deepEqual(
          rpc.sent.map((tx) => tx.nonce),
          ['0'],
        );
        assert.equal(rpc.get(1, POOL).balance, 0n);
      },
    },
    {
      name: 'another transaction used its nonce: a foreign id is refused with what it is, and once neither chain nor service knows the payment it can be closed',
      extra: { eth_sign_and_send: hang(false) },
      async run(t, svc) {
        await buy(t.page);
        await until(() => sent(t, 'eth_sign_and_send').length === 1);
        t.answer('eth_sign_and_send', ethAnswers(rpc).eth_sign_and_send);
        // Another device of this wallet sent 0.5 ETH at nonce 0 meanwhile.
        const transfer = {
          chain_id: '1',
          nonce: '0',
          max_priority_fee_per_gas: '1',
          max_fee_per_gas: '20000000000',
          gas_limit: '21000',
          to: TO,
          value: (WEI / 2n).toString(),
          data: '0x',
        };
        const foreign = rpc.submit(1, transfer, OWNER);
        rpc.mine();
        const panel = await reopen(t);
        await panel.getByText('Nonce 0 of', { exact: false }).waitFor();
        await panel.getByRole('button', { name: 'Check status' }).waitFor();
        for (const [id, refusal] of [
          ['0x' + '99'.repeat(32), 'The node does not know that transaction.'],
          [foreign, `That transaction is not this payment of 0.002 ETH for USDC: it sent 0.5 ETH to ${TO}.`],
        ]) {
          await panel.getByLabel('Transaction id').fill(id);
          await panel.getByRole('button', { name: 'Use this transaction id' }).click();
          await panel.getByText(refusal, { exact: true }).waitFor();
          assert.equal(await panel.getByRole('button', { name: 'Retry delivery' }).count(), 0, 'not read as paid');
        }
        assert.equal(svc.asked.usdc.length, 0, 'no delivery asked with a foreign id');
        // The service is asked with the payment's own hash; it knows none, and the chain has none mined.
        await panel.getByRole('button', { name: 'Ask the service' }).click();
        const confirm = panel.getByRole('group', { name: 'Close this record' });
        const { payTx } = (await records(t.page))[0];
        await confirm
          .getByText(
            `None of the transactions of this payment of 0.002 ETH for USDC (payment ${payTx}) is mined on chain, and the service knows none of its payments.`,
            { exact: false },
          )
          .waitFor();
        assert.deepEqual(
          svc.asked.usdc.map((d) => d.pay_tx),
          [payTx],
        );
        // The id it asks to quote can be kept before the record goes.
        const id = confirm.locator('.settle-tx');
        assert.deepEqual(
          [
            await id.locator('code').textContent(),
            await id.getByRole('button', { name: 'copy the transaction id' }).count(),
          ],
          [payTx, 1],
        );
        // "Keep it" hands the focus back to what opened the confirmation; the destructive choice looks apart from it.
        const look = (name) => confirm.getByRole('button', { name }).evaluate((b) => getComputedStyle(b).color);
        assert.notEqual(await look('Close the record'), await look('Keep it'));
        await confirm.getByRole('button', { name: 'Keep it' }).press('Enter');
        await until(() => t.page.evaluate(() => document.activeElement?.textContent?.trim() === 'Ask the service'));
        assert.equal(await confirm.count(), 0);
        await panel.getByRole('button', { name: 'Ask the service' }).press('Enter');
        await confirm.getByRole('button', { name: 'Close the record' }).click();
        await panel.getByText('The record was closed.').waitFor();
        await stored(t.page, (list) => list.length === 0);
        await offered(panel);
        assert.equal(rpc.get(1, POOL).balance, 0n);
      },
    },
    {
      name: 'an odd receipt is never an outcome: the record stays, says the chain could not be asked, and delivers once the node reads plainly',
      async run(t) {
        await buy(t.page);
        await t.page.getByText('the USDC delivery did not complete (payment not found)', { exact: false }).waitFor();
        rpc.mine();
        for (const odd of [
          (r) => ({ ...r, status: 1 }),
          (r) => ({ ...r, status: '0x2' }),
          (r) => ({ ...r, transactionHash: '0x' + '77'.repeat(32) }),
          ({ blockHash, ...r }) => r,
        ]) {
          rpc.receipt = odd;
          const panel = await reopen(t);
          await panel
            .getByText('The chain could not be asked (unreadable receipt from the node', { exact: false })
            .waitFor();
          assert.equal(await panel.getByText('You can pay again', { exact: false }).count(), 0);
          // Not read as mined: it is said to wait, never to be held in the pool.
          await panel.locator('.swap-settle', { hasText: 'was sent and is waiting to be mined' }).waitFor();
        }
        rpc.receipt = (r) => r;
        const panel = await reopen(t);
        await panel.getByRole('button', { name: 'Retry delivery' }).click();
        await panel.getByText('Credited 3.99 USDC for 0.002 ETH.').waitFor();
        assert.equal(withdrawals().length, 1);
      },
    },
    ...[
      ['the node evicted it', () => undefined],
      // The primary endpoint answers 503 for every read; the backup (this node) does not hold the payment.
      ['the primary endpoint is down and the backup does not hold it', (t) => t.answer('eth_tx_status', backupOnly())],
    ].map(([how, endpoints]) => ({
      name: `${how}: the record is not seen by the node, never "pay again"; the next Buy signs nothing, and once another peer's copy is mined the reopened record is delivered once`,
      async run(t, svc) {
        await buy(t.page);
        await t.page.getByText('the USDC delivery did not complete', { exact: false }).waitFor();
        // Nothing is mined: the result says so, not "held in the Bridge pool".
        await t.page.getByText('payment was sent and is waiting to be mined', { exact: false }).waitFor();
        const [first] = withdrawals();
        rpc.drop(1, first.hash);
        endpoints(t);
        let panel = await reopen(t);
        await panel.getByText('is not seen by the node', { exact: false }).waitFor();
        await panel.getByRole('button', { name: 'Check status' }).waitFor();
        await panel.getByRole('button', { name: 'Ask the service' }).waitFor();
        assert.equal(await panel.getByText('You can pay again', { exact: false }).count(), 0);
        // Buying again is refused at the nonce the record holds: nothing is signed.
        await panel.getByLabel('Spend (ETH)').fill('0.002');
        await panel.getByRole('button', { name: /^Review · Buy/ }).click();
        await panel.getByRole('button', { name: /^Confirm · Buy/ }).click();
        await t.page
          .getByText('A payment of 0.002 ETH recorded at nonce 0 is not settled yet, so nothing was signed', {
            exact: false,
          })
          .waitFor();
        assert.equal(withdrawals().length, 1, 'nothing signed');
        // Another peer still had it: it comes back and is mined.
        const { from, hash, ...signed } = first;
        rpc.submit(1, signed, OWNER);
        rpc.mine();
        t.answer('eth_tx_status', ethAnswers(rpc).eth_tx_status);
        panel = await reopen(t);
        await stored(t.page, (list) => list.length === 0);
        // Delivery was asked at the send, and again (by itself) for the payment that landed; never for another.
        assert.ok(svc.asked.usdc.length >= 2);
        assert.deepEqual(new Set(svc.asked.usdc.map((d) => d.pay_tx)), new Set([first.hash]));
        assert.equal(rpc.minedTx(1, first.hash)?.status, 1);
        assert.equal(rpc.get(1, POOL).balance, AMOUNT);
        await offered(panel);
      },
    })),
    {
      name: 'evicted, with its transaction remembered as an earlier release did (no record mark): the banner offers it once, through the record; its cancel mined, the record says you can pay again',
      async run(t) {
        await buy(t.page);
        await t.page.getByText('the USDC delivery did not complete', { exact: false }).waitFor();
        const [first] = withdrawals();
        rpc.drop(1, first.hash);
        // An earlier release remembered the payment without saying a record holds it.
        await stuckRow(t);
        await t.page.evaluate(() => {
          const list = JSON.parse(localStorage.getItem('wallet.pendingEthTxs') || '[]');
          localStorage.setItem('wallet.pendingEthTxs', JSON.stringify(list.map(({ recorded, ...e }) => e)));
        });
        const panel = await reopen(t);
        await panel.getByText('is not seen by the node', { exact: false }).waitFor();
        await t.context.clock.setFixedTime(NOW + 100_000);
        await t.context.clock.fastForward(100_000);
        const rows = t.page.locator('.pending-tx-banner [data-slot="1:0"]');
        await rows.first().waitFor();
        assert.equal(await rows.count(), 1);
        await rows.getByRole('button', { name: 'Cancel this slot' }).click();
        await t.page
          .getByRole('group', { name: 'Replacement review' })
          .getByRole('button', { name: 'Confirm cancel' })
          .click();
        await until(() => rpc.sent.length === 2);
        assert.equal(rpc.sent[1].to.toLowerCase(), OWNER.toLowerCase());
        rpc.mine();
        await panel.getByRole('button', { name: 'Check status' }).click();
        await panel
          .getByText('was cancelled: the cancel at nonce 0 was mined, so nothing left your vault. You can pay again.', {
            exact: false,
          })
          .waitFor();
        assert.equal(withdrawals().length, 1);
        assert.equal(rpc.get(1, POOL).balance, 0n);
      },
    },
    {
      name: 'two payments of one owner reviewed at one nonce: the second signs nothing and says to review again, and its fresh review takes the next nonce',
      extraVaults: [EXTRA],
      async run(t) {
        const panel = await openBuy(t.page);
        await panel.getByLabel('Spend (ETH)').fill('0.002');
        await panel.getByRole('button', { name: /^Review · Buy/ }).click();
        await panel.getByText("0 · the signer's next transaction").waitFor();
        // Meanwhile the extra vault's card sends from the same owner, reviewed at the same nonce.
        const extra = t.page.locator('.vault-card', { hasText: 'ETH · extra vault' });
        await extra.getByRole('button', { name: /^Sign out/ }).click();
        await extra.getByLabel('Destination (0x)').fill(TO);
        await extra.getByLabel('Amount (ETH)').fill('0.1');
        await extra.getByRole('button', { name: 'Review · Send 0.1 ETH' }).click();
        await extra.getByText("0 · the signer's next transaction").waitFor();
        await extra.getByRole('button', { name: 'Confirm · Send 0.1 ETH' }).click();
        await until(() => rpc.sent.length === 1);
        await panel.getByRole('button', { name: /^Confirm · Buy/ }).click();
        await panel
          .getByRole('alert')
          .getByText(
            "This account's next nonce is 1 now, not 0 as reviewed — another transaction went out or was dropped since the review. Nothing was signed; review again.",
            { exact: true },
          )
          .waitFor();
        assert.equal(rpc.sent.length, 1, 'nothing signed');
        assert.deepEqual(await records(t.page), [], 'nothing recorded');
        await panel.getByRole('button', { name: /^Review · Buy/ }).click();
        await panel.getByText("1 · the signer's next transaction").waitFor();
        await panel.getByRole('button', { name: /^Confirm · Buy/ }).click();
        await until(() => rpc.sent.length === 2);
        assert.deepEqual(
          rpc.sent.map((tx) => [tx.to, tx.nonce]),
          [
            [EXTRA, '0'],
            [CORE_VAULT, '1'],
          ],
        );
        await stored(t.page, (list) => list.length === 1 && list[0].nonce === '1');
      },
    },
    {
      name: 'after a reload the banner offers the payment a closed page left; re-sent through the review, it lands and is delivered',
      extra: { eth_sign_and_send: hang(true) },
      async run(t, svc) {
        await buy(t.page);
        await until(() => rpc.sent.length === 1);
        t.answer('eth_sign_and_send', ethAnswers(rpc).eth_sign_and_send);
        const panel = await reopen(t);
        await stored(t.page, (list) => list[0]?.inPool === true);
        assert.equal(
          (await t.page.evaluate(() => localStorage.getItem('wallet.pendingEthTxs') || '')).includes('"nonce":"0"'),
          false,
          'never tracked',
        );
        await t.context.clock.setFixedTime(NOW + 100_000);
        await t.context.clock.fastForward(100_000);
        const row = t.page.locator('.pending-tx-banner [data-slot="1:0"]');
        await row.getByRole('button', { name: 'Re-send at a higher fee' }).click();
        await t.page
          .getByRole('group', { name: 'Replacement review' })
          .getByRole('button', { name: 'Confirm re-send' })
          .click();
        await until(() => rpc.sent.length === 2);
        const replacement = rpc.sent[1];
        assert.equal(replacement.nonce, '0');
        rpc.mine();
        await panel.getByRole('button', { name: 'Retry delivery' }).click();
        await panel.getByText('Credited 3.99 USDC for 0.002 ETH.').waitFor();
        assert.equal(svc.asked.usdc.at(-1).pay_tx, replacement.hash);
      },
    },
    {
      name: 'Check status with the node down says the chain could not be asked, and the record stays until it can be',
      extra: { eth_sign_and_send: hang(false) },
      async run(t) {
        await buy(t.page);
        await until(() => sent(t, 'eth_sign_and_send').length === 1);
        t.answer('eth_sign_and_send', ethAnswers(rpc).eth_sign_and_send);
        // The node is down for the reads a record is settled from (the vault card still shows).
        rpc.down = (method) => method === 'eth_getTransactionByHash' || method === 'eth_getTransactionReceipt';
        const panel = await reopen(t);
        const check = panel.getByRole('button', { name: 'Check status' });
        const notAsked = panel.getByText(
          'The chain could not be asked (eth rpc returned 503 Service Unavailable), so nothing changed here. Try "Check status" again in a moment.',
        );
        await notAsked.waitFor();
        await check.click();
        await notAsked.waitFor();
        await stored(t.page, (list) => list.length === 1 && list[0].phase === 'signing');
        // No new payment is offered while the chain has not told what became of this one.
        await panel.getByLabel('Spend (ETH)').fill('0.003');
        assert.equal(await panel.getByRole('button', { name: /^Buy (≈|USDC with)/ }).isDisabled(), true);
        // After ten silent minutes the service and a cancel at its nonce are offered too.
        assert.equal(await panel.getByRole('button', { name: 'Ask the service' }).count(), 0);
        await t.context.clock.setFixedTime(NOW + 10 * 60_000);
        await t.context.clock.fastForward(10 * 60_000);
        await panel.getByRole('button', { name: 'Ask the service' }).click();
        await panel
          .getByText('The service could not confirm this payment (payment not found); the record stays as it was.')
          .waitFor();
        await t.page
          .locator('.pending-tx-banner [data-slot="1:0"]')
          .getByRole('button', { name: 'Cancel this slot' })
          .waitFor();
        rpc.down = false;
        await check.click();
        await stored(t.page, (list) => list.length === 0);
        await offered(panel);
      },
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      rpc.autoMine = false;
      rpc.set(1, OWNER, { balance: WEI });
      rpc.set(1, CORE_VAULT, { balance: WEI, code: true });
      for (const x of c.extraVaults ?? []) rpc.set(1, x, { balance: WEI, code: true });
      // The desk delivers only for a payment the node has mined into the pool.
      const svc = services({
        packets: { [`eth:${ME}`]: packet(ME, CORE_VAULT, { additional_assigned_vaults: c.extraVaults ?? [] }) },
        usdcDeliveries: (body) =>
          rpc.minedTx(1, body.pay_tx)?.status === 1
            ? { usdc_amount: '3.99', deliver_tx: '0x' + 'de'.repeat(32) }
            : { http: 404, message: 'payment not found' },
      });
      const t = await openVaults(svc, c.extra, {}, { clock: NOW });
      await t.context.clock.setFixedTime(NOW);
      await t.page.getByText('view on Etherscan ↗').waitFor();
      await c.run(t, svc);
      assert.ok(rpc.get(1, POOL).balance <= AMOUNT, 'paid at most once');
      await t.check();
      await t.close();
    });
  }

  for (const [field, open] of [
    ['Amount (ETH)', (card) => card.getByRole('button', { name: 'Send', exact: true }).click()],
    ['Spend (ETH)', (card) => card.getByRole('button', { name: 'Buy USDC' }).click()],
    [
      'Amount to stake (ETH)',
      async (card) => (
        await card.getByRole('button', { name: 'Delegate', exact: true }).click(),
        card.getByRole('button', { name: 'Lido (stETH)' }).click()
      ),
    ],
  ]) {
    it(`${field}: more than 18 decimals is refused with its reason, not cut`, async () => {
      rpc.set(1, OWNER, { balance: WEI });
      rpc.set(1, CORE_VAULT, { balance: 2n * WEI, code: true });
      const t = await openVaults(services({ packets: { [`eth:${ME}`]: packet(ME, CORE_VAULT) } }));
      const card = t.page.locator('.vault-card', { hasText: 'ETH · host vault' });
      await t.page.getByText('view on Etherscan ↗').waitFor();
      await open(card);
      if (field === 'Amount (ETH)') await t.page.getByLabel('Send ETH to').fill(TO);
      for (const typed of ['1.0000000000000000009', '0.0000000000000000019']) {
        await t.page.getByLabel(field).fill(typed);
        await card.getByRole('alert').getByText('amount has more than 18 decimal places').waitFor();
        assert.equal(await card.getByRole('button', { name: /^Review · / }).count(), 0, typed);
      }
      assert.equal(sent(t, 'eth_estimate_gas').length + sent(t, 'eth_sign_and_send').length, 0);
      await t.check();
      await t.close();
    });
  }

  for (const [field, panel, action] of [
    ['Amount (POL)', 'Send', 'Send POL'],
    ['Amount to bond (POL)', 'Bond / Delegate', 'Bond to venue'],
  ]) {
    it(`Polygon ${field}: more than 18 decimals is refused with its reason`, async () => {
      rpc.set(137, OWNER, { balance: WEI });
      rpc.set(137, POL_CORE_VAULT, { balance: 5n * WEI, code: true });
      const polIntake = ADDRESSES.vault_intake_contracts['polygon-pos-mainnet'];
      const t = await openVaults(
        services({
          packets: { [`polygon-pos-mainnet:${ME}`]: packet(ME, POL_CORE_VAULT, { intake_contract: polIntake }) },
        }),
      );
      const card = t.page.locator('.vault-card', { hasText: 'POL · host vault' });
      await card.getByText('5 POL').waitFor();
      await card.getByRole('button', { name: panel, exact: true }).click();
      if (panel === 'Send') await card.getByLabel('To address').fill('0x' + '42'.repeat(20));
      for (const typed of ['1.0000000000000000009', '0.0000000000000000019']) {
        await card.getByLabel(field).fill(typed);
        await card.getByRole('alert').getByText('amount has more than 18 decimal places').waitFor();
        assert.equal(await card.getByRole('button', { name: action }).isDisabled(), true, typed);
      }
      // Eighteen decimals read: the reason goes.
      await card.getByLabel(field).fill('1.000000000000000001');
      await card.getByRole('alert').waitFor({ state: 'detached' });
      assert.equal(sent(t, 'eth_estimate_gas').length + sent(t, 'eth_sign_and_send').length, 0);
      await t.check();
      await t.close();
    });
  }
});

describe('a vault review belongs to what it was made from', () => {
  const TO = '0x' + '42'.repeat(20);
  const two = [
    { index: 0, label: 'Account 1', morv_address: ME, eth_address: null, active: true, hidden: false },
    { index: 1, label: 'Account 2', morv_address: on('morv', 9), eth_address: null, active: false, hidden: false },
  ];
  const eth = (page) => page.locator('.vault-card', { hasText: 'ETH · host vault' });
  const pol = (page) => page.locator('.vault-card', { hasText: 'POL · host vault' });
  const reviewEthSend = async (page) => {
    await eth(page).getByRole('button', { name: 'Send', exact: true }).click();
    await page.getByLabel('Send ETH to').fill(TO);
    await page.getByLabel('Amount (ETH)').fill('0.5');
    await page.getByRole('button', { name: 'Review · Send 0.5 ETH' }).click();
  };
  const reviewDelegate = async (page) => {
    await eth(page).getByRole('button', { name: 'Delegate', exact: true }).click();
    await page.getByRole('button', { name: 'Lido (stETH)' }).click();
    await page.getByLabel('Amount to stake (ETH)').fill('0.1');
    await page.getByRole('button', { name: /^Review · Delegate 0.1 ETH/ }).click();
  };
  const switchAccount = (page) =>
    page.evaluate(() => {
      const s = document.querySelector('.account-select');
      s.value = '1';
      s.dispatchEvent(new Event('change', { bubbles: true }));
    });
  const cases = [
    {
      name: 'ETH send, then the amount',
      review: reviewEthSend,
      change: (p) => p.getByLabel('Amount (ETH)').fill('0.6'),
      reason: 'An input changed since the review — review again.',
    },
    {
      name: 'ETH send, then the recipient',
      review: reviewEthSend,
      change: (p) => p.getByLabel('Send ETH to').fill('0x' + '43'.repeat(20)),
      reason: 'The target changed since the review — review again.',
    },
    { name: 'ETH send, then the account', review: reviewEthSend, change: switchAccount },
    {
      name: 'Buy USDC, then the amount',
      async review(page) {
        await eth(page).getByRole('button', { name: 'Buy USDC' }).click();
        await page.getByLabel('Spend (ETH)').fill('0.002');
        await page.getByRole('button', { name: /^Review · Buy/ }).click();
      },
      change: (p) => p.getByLabel('Spend (ETH)').fill('0.02'),
      reason: 'An input changed since the review — review again.',
    },
    {
      name: 'delegation, then the venue',
      review: reviewDelegate,
      change: (p) => p.getByRole('button', { name: 'Rocket Pool (rETH)' }).click(),
      reason: 'The target changed since the review — review again.',
    },
    {
      name: 'delegation, then the mode',
      review: reviewDelegate,
      change: (p) => p.getByRole('button', { name: 'undelegate', exact: true }).click(),
      reason: 'An input changed since the review — review again.',
    },
    {
      name: 'Polygon send, then the amount',
      async review(page) {
        await pol(page).getByRole('button', { name: 'Send', exact: true }).click();
        await page.getByLabel('To address').fill(TO);
        await page.getByLabel('Amount (POL)').fill('1');
        await pol(page).getByRole('button', { name: 'Review · Send POL' }).click();
      },
      change: (p) => p.getByLabel('Amount (POL)').fill('2'),
      reason: 'An input changed since the review — review again.',
    },
  ];
  for (const c of cases) {
    it(`${c.name}: a change after the review signs nothing`, async () => {
      rpc.set(1, OWNER, { balance: WEI });
      rpc.set(1, CORE_VAULT, { balance: WEI, code: true });
      rpc.set(137, OWNER, { balance: WEI });
      rpc.set(137, POL_CORE_VAULT, { balance: 5n * WEI, code: true });
      const polIntake = ADDRESSES.vault_intake_contracts['polygon-pos-mainnet'];
      const svc = services({
        packets: {
          [`eth:${ME}`]: packet(ME, CORE_VAULT),
          [`polygon-pos-mainnet:${ME}`]: packet(ME, POL_CORE_VAULT, { intake_contract: polIntake }),
        },
      });
      const t = await openVaults(svc, {}, { vault: 'unlocked', accounts: two });
      const { page } = t;
      await page.getByText('view on Etherscan ↗').waitFor();
      await pol(page).getByText('5 POL').waitFor();
      await c.review(page);
      await page.locator('.vault-review').getByText("0 · the signer's next transaction").waitFor();
      await page.getByRole('button', { name: /^Confirm · / }).waitFor();
      await c.change(page);
      if (c.reason) await page.getByText(c.reason).waitFor();
      else await page.getByRole('button', { name: /^Confirm · / }).waitFor({ state: 'detached' });
      assert.equal(await page.getByRole('button', { name: /^Confirm · / }).count(), 0);
      assert.equal(await page.locator('.vault-review').count(), 0);
      assert.deepEqual(sent(t, 'eth_sign_and_send'), []);
      assert.equal(rpc.sent.length, 0);
      await t.check();
      await t.close();
    });
  }
});

describe('amounts the host-vault service gives', () => {
  // One odd value per row, given as the delegated value of the Ethereum
  // vault's owner, the owner's USDC in base units and the spendable satoshis
  // of the example vault; the page is reloaded between rows so each reply is
  // read afresh.
  it('shows an amount that does not read as unreadable, never as an amount', async () => {
    rpc.set(1, OWNER, { balance: WEI });
    rpc.set(1, CORE_VAULT, { balance: WEI, code: true });
    let value;
    const view = {
      native_asset: 'native_btc',
      asset_denom: 'ubtc',
      host_chain_id: 'bitcoin',
      asset_grade: 'gold_backed',
      host_vault_address: 'bc1q',
      cosmos_address: ME_BRIDGE,
      status: 'finalized',
      btc_utxos: {
        spendable_sats: '0',
        spendable_outpoints: 1,
        pending_sats: '0',
        pending_outpoints: 0,
        dust_sats: '0',
        dust_outpoints: 0,
      },
    };
    const t = await openVaults(
      services({
        packets: { [`eth:${ME}`]: packet(ME, CORE_VAULT) },
        bonds: () => [
          { venue: 'lido', current_value_wei: '1000000000000000000' },
          { venue: 'rp', current_value_wei: value },
        ],
        usdcUnits: () => value,
        demo: () => ({ ...view, btc_utxos: { ...view.btc_utxos, spendable_sats: value } }),
      }),
    );
    const { page } = t;
    const card = page.locator('.vault-card', { hasText: 'ETH · host vault' });
    const delegated = card.locator('.balance', { hasText: 'Delegated' });
    const spendable = page
      .locator('.vault-card', { hasText: 'BTC · host vault' })
      .locator('.vault-utxos > div', { hasText: 'Spendable' })
      .locator('strong');
    const odd = ['unreadable', 'the host-vault service gave a value that does not read', 'unreadable', 'unreadable'];
    for (const [given, want] of [
      ['1500000000000000000', ['2.5 ETH', 'staked · earning', '1,500,000,000,000', '15,000,000,000 BTC']],
      ['0xde0b6b3a7640000', odd],
      ['0x10', odd],
      [' 12 ', odd],
      ['1e3', odd],
      ['-5', odd],
      [5e18, odd],
    ]) {
      value = given;
      await page.reload();
      await shownPage(page);
      await page.getByRole('button', { name: 'Vaults', exact: true }).click();
      await shownPage(page, 'vaults');
      await delegated.getByText(want[0], { exact: true }).waitFor();
      await card.locator('.vault-token-amt').getByText(want[2], { exact: true }).waitFor();
      await spendable.getByText(want[3], { exact: true }).waitFor();
      assert.equal(await delegated.locator('.muted').nth(1).textContent(), want[1], JSON.stringify(given));
    }
    await t.check();
    await t.close();
  });
});
