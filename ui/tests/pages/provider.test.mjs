// The Provider and Mine tabs in a real browser against loopback stand-ins of
// the coordinator and the mining pool, the native side answered per command:
// the automatic cycle from assignments to relayed proofs, the relay token
// moved out of local storage into the credential store (and kept nowhere
// when there is none), the token withheld from a coordinator elsewhere, and
// the Mine tab with the pool down and up.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, afterEach, before, describe, it } from 'node:test';
import { bech32 } from '@scure/base';
import { join } from 'node:path';
import { ARTIFACT_DIR, HOSTS, fails, openPage, startHarness, until } from './harness.mjs';

const ME = bech32.encode('morv', bech32.toWords(new Uint8Array(20).fill(7)));
const OTHER = bech32.encode('morv', bech32.toWords(new Uint8Array(20).fill(9)));
const PROVIDER_ID = 'wallet-' + '3c'.repeat(20);
const TOKEN_KEY = 'provider.relayToken';
const NO_STORE = 'no credential store is running (Secret Service)';
const COORDINATOR = `https://${HOSTS.zidad_host}/provider`;

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});
afterEach(() => {
  h.node.reset();
});

const sha256 = (text) => createHash('sha256').update(text).digest('hex');

/**
 * The native provider commands over an in-memory blob store that checks
 * bodies against their ids as the native store does, and a credential store
 * (null: none is running).
 */
function nativeProvider({ held = [], credentials = {} } = {}) {
  const blobs = new Map(held.map((b) => [b.hex, b.size]));
  const proofs = [];
  const answers = {
    provider_dir: '/home/u/.local/share/wallet/provider-blobs',
    provider_list: ({ req }) => {
      assert.equal(req.blob_dir, answers.provider_dir);
      return [...blobs].map(([hex, size]) => ({ cid: `sha256:${hex}`, size }));
    },
    provider_intake_store: ({ req }) => {
      const body = Buffer.from(req.data_b64, 'base64');
      const want = req.cid.toLowerCase().replace(/^sha256:/, '');
      const got = createHash('sha256').update(body).digest('hex');
      if (got !== want) throw `hash mismatch: body sha256=${got}`;
      blobs.set(want, body.length);
      return body.length;
    },
    provider_prove: ({ req }) => {
      const c = req.challenge;
      const proof = {
        ProofID: c.proof_id,
        ProofFamily: c.proof_family,
        Cid: c.cid,
        ProviderID: c.provider_id,
        BytesProved: blobs.get(c.cid.toLowerCase().replace(/^sha256:/, '')),
        CommitmentHash: 'ab'.repeat(32),
        MerkleProof: { LeafIndex: 1, Path: [{ Hash: 'cd'.repeat(32) }] },
      };
      proofs.push(proof);
      return proof;
    },
    miner_stop: null,
    miner_running: false,
    miner_start: fails('native miner is not built into this binary'),
  };
  if (credentials === null) {
    answers.credential_get = fails(NO_STORE);
    answers.credential_set = fails(NO_STORE);
  } else {
    answers.credential_get = ({ key }) => credentials[key] ?? null;
    answers.credential_set = ({ key, value }) => {
      if (value) credentials[key] = value;
      else delete credentials[key];
    };
  }
  return { answers, blobs, proofs, credentials };
}

/** Every local-storage entry of the page. */
const storage = (page) => page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));

describe('provider tab', () => {
  it('fetches the missing replica, proves both and relays each proof with the token moved into the credential store', async () => {
    const bodyB = 'replica B of the provider test '.repeat(70); // 2170 bytes
    const hexA = sha256('replica A');
    const hexB = sha256(bodyB);
    const assignments = [
      // Held already, listed in another spelling: proved, not fetched.
      { cid: `SHA256:${hexA.toUpperCase()}`, size: 9, contract_id: 'contract-a' },
      { cid: `sha256:${hexB}`, size: bodyB.length, contract_id: 'contract-b' },
    ];
    const relayed = [];
    h.node.reply = (host, url, req) => {
      if (host !== HOSTS.zidad_host) return undefined;
      if (url.pathname === '/provider/assignments') {
        assert.equal(url.searchParams.get('provider'), PROVIDER_ID);
        return { body: { assignments } };
      }
      if (url.pathname === `/provider/blob/${hexB}`) return { body: bodyB };
      if (url.pathname === '/provider/proof' && req.method === 'POST') {
        relayed.push(req);
        return { body: { tx_id: `tx-${relayed.length}` } };
      }
      return undefined; // the other tabs' everyday reads
    };
    const n = nativeProvider({ held: [{ hex: hexA, size: 9 }] });
    const t = await openPage(h, {
      scenario: { address: ME },
      answers: n.answers,
      storage: {
        'provider.optIn': '1',
        'provider.auto': '1',
        'provider.providerId': PROVIDER_ID,
        [TOKEN_KEY]: 'relay-token-1',
      },
    });
    await t.page.getByRole('button', { name: 'Provider', exact: true }).click();
    await t.page.locator('.provider-activity', { hasText: 'relayed 2' }).waitFor();
    assert.equal(await t.page.locator('.provider-note').textContent(), 'ok');
    assert.match(
      await t.page.locator('.provider-activity').textContent(),
      /assigned 2 · fetched 1 · proved 2 · relayed 2/,
    );

    // Only B was fetched, and it went into the store under its id.
    const blobGets = h.node.requests.filter((r) => r.path.startsWith('/provider/blob/'));
    assert.deepEqual(
      blobGets.map((r) => r.path),
      [`/provider/blob/${hexB}`],
    );
    assert.equal(n.blobs.get(hexB), bodyB.length);
    // Each proof went out as the native side made it, keys in its order, with the token.
    assert.equal(relayed.length, 2);
    for (const [i, req] of relayed.entries()) {
      assert.equal(req.headers.authorization, 'Bearer relay-token-1');
      assert.equal(req.headers['content-type'], 'application/json');
      assert.equal(req.body, JSON.stringify(n.proofs[i]));
    }
    assert.deepEqual(
      relayed.map((r) => r.json.Cid),
      assignments.map((a) => a.cid),
    );
    assert.deepEqual(
      relayed.map((r) => r.json.ProofFamily),
      ['succinct_pdp', 'cryptographic_storage_proof'],
    );

    // The token left local storage for the credential store and is nowhere else.
    assert.equal(n.credentials[TOKEN_KEY], 'relay-token-1');
    const stored = await storage(t.page);
    assert.equal(stored[TOKEN_KEY], undefined);
    assert.ok(!Object.values(stored).some((v) => v.includes('relay-token-1')));
    assert.equal(await t.page.locator('.provider-token').inputValue(), 'relay-token-1');
    assert.equal(await t.page.locator('.provider-token').getAttribute('type'), 'password');
    assert.equal(await t.page.locator('.provider-count').textContent(), '2');

    // Proving a row by hand shows the proof and relays nothing.
    const before = relayed.length;
    await t.page.locator('.provider-blob').first().getByRole('button', { name: 'Prove' }).click();
    await t.page.locator('.provider-proof').waitFor();
    assert.match(await t.page.locator('.provider-proof').textContent(), /proved leaf 1 via a 1-step Merkle path/);
    assert.equal(n.proofs.at(-1).ProviderID, ME);
    assert.equal(relayed.length, before);
    await t.page.screenshot({ path: join(ARTIFACT_DIR, 'provider-cycle.png'), fullPage: true });
    await t.check();
    await t.close();
  });

  it('without a credential store says so, drops the old local copy and keeps a typed token nowhere', async () => {
    h.node.reply = (host, url) =>
      host === HOSTS.zidad_host && url.pathname === '/provider/assignments' ? { body: { assignments: [] } } : undefined;
    const n = nativeProvider({ credentials: null });
    const t = await openPage(h, {
      scenario: { address: ME },
      answers: n.answers,
      storage: { 'provider.optIn': '1', [TOKEN_KEY]: 'old-local-token' },
    });
    await t.page.getByRole('button', { name: 'Provider', exact: true }).click();
    await t.page
      .locator('.provider-token-note', { hasText: 'No credential store (Secret Service) is running' })
      .waitFor();
    await t.page.locator('.provider-token').fill('typed-token-2');
    await t.page.locator('.provider-id').fill(` ${PROVIDER_ID} `);
    await t.page.getByRole('button', { name: 'Run once now' }).click();
    await t.page.locator('.provider-note', { hasText: 'ok' }).waitFor();
    const stored = await storage(t.page);
    assert.equal(stored['provider.providerId'], PROVIDER_ID);
    assert.ok(!Object.values(stored).some((v) => v.includes('old-local-token') || v.includes('typed-token')));
    assert.ok(t.nativeCalls.some(([c, a]) => c === 'credential_set' && a.value === 'old-local-token'));
    await t.check();
    await t.close();
  });

  it('a credential store that never answers holds the cycle back only until the bound, then says so', async () => {
    h.node.reply = (host, url) =>
      host === HOSTS.zidad_host && url.pathname === '/provider/assignments' ? { body: { assignments: [] } } : undefined;
    const n = nativeProvider();
    n.answers.credential_get = () => new Promise(() => undefined);
    const t = await openPage(h, {
      clock: Date.UTC(2026, 0, 5, 12),
      scenario: { address: ME },
      answers: n.answers,
      storage: { 'provider.optIn': '1', 'provider.auto': '1', 'provider.providerId': PROVIDER_ID },
    });
    await t.page.getByRole('button', { name: 'Provider', exact: true }).click();
    await t.page.locator('.provider-auto').waitFor();
    await until(() => t.nativeCalls.some(([c]) => c === 'credential_get'));
    // Just short of the bound the cycle still waits for the store.
    await t.context.clock.runFor(29_000);
    assert.equal(await t.page.locator('.provider-activity').count(), 0);
    await t.context.clock.runFor(1_500);
    await t.page
      .locator('.provider-token-note', {
        hasText: 'The credential store (Secret Service) did not answer in 30 seconds',
      })
      .waitFor();
    assert.match(await t.page.locator('.provider-token-note').textContent(), /restart your keyring/);
    // The cycle went on without the token: it proves locally.
    await t.page.locator('.provider-note', { hasText: 'proved locally' }).waitFor();
    await t.check();
    await t.close();
  });

  it('withholds the token from a coordinator that is not the maker’s over TLS, and still proves', async () => {
    const hexA = sha256('replica A');
    h.node.reply = (host, url) =>
      url.pathname === '/provider/assignments'
        ? { body: { assignments: [{ cid: `sha256:${hexA}`, size: 9, contract_id: 'c' }] } }
        : undefined;
    const n = nativeProvider({ held: [{ hex: hexA, size: 9 }], credentials: { [TOKEN_KEY]: 'secret-relay' } });
    const t = await openPage(h, {
      scenario: { address: ME },
      answers: n.answers,
      storage: {
        'provider.optIn': '1',
        'provider.providerId': PROVIDER_ID,
        'provider.coordBase': `https://${HOSTS.mine_host}/provider`,
      },
    });
    await t.page.getByRole('button', { name: 'Provider', exact: true }).click();
    await t.page.locator('.provider-refused').waitFor();
    await until(() => t.page.evaluate(() => document.querySelector('.provider-token')?.value === 'secret-relay'));
    await t.page.getByRole('button', { name: 'Run once now' }).click();
    await t.page.locator('.provider-activity', { hasText: 'proved 1' }).waitFor();
    assert.match(
      await t.page.locator('.provider-note').textContent(),
      /^prove a7b1f681d9…dd6c6f: Error: relay token goes only to https:\/\/zidad/,
    );
    assert.equal(h.node.requests.filter((r) => r.path.endsWith('/proof')).length, 0);
    assert.ok(!h.node.requests.some((r) => JSON.stringify(r.headers).includes('secret-relay')));
    await t.check();
    await t.close();
  });

  it('with Auto on, a typed token takes effect when editing ends, not per keystroke', async () => {
    const hexA = sha256('replica A');
    const relayed = [];
    h.node.reply = (host, url, req) => {
      if (host !== HOSTS.zidad_host) return undefined;
      if (url.pathname === '/provider/assignments')
        return { body: { assignments: [{ cid: `sha256:${hexA}`, size: 9, contract_id: 'c' }] } };
      if (url.pathname === '/provider/proof' && req.method === 'POST') {
        relayed.push(req.headers.authorization);
        return { body: { tx_id: `tx-${relayed.length}` } };
      }
      return undefined;
    };
    const n = nativeProvider({ held: [{ hex: hexA, size: 9 }] });
    const t = await openPage(h, {
      scenario: { address: ME },
      answers: n.answers,
      // The page clock holds the minute timer: only a settings change starts a cycle here.
      clock: Date.parse('2026-03-01T10:00:00Z'),
      storage: { 'provider.optIn': '1', 'provider.auto': '1', 'provider.providerId': PROVIDER_ID },
    });
    await t.page.getByRole('button', { name: 'Provider', exact: true }).click();
    await t.page.locator('.provider-activity', { hasText: 'proved 1' }).waitFor();
    const cycles = () => h.node.requests.filter((r) => r.path.startsWith('/provider/assignments')).length;
    const before = cycles();
    await t.page.locator('.provider-token').pressSequentially('relay-9');
    assert.equal(await t.page.locator('.provider-token').inputValue(), 'relay-9');
    assert.equal(cycles(), before);
    assert.deepEqual(relayed, []);
    await t.page.locator('.provider-token').press('Enter');
    await t.page.locator('.provider-activity', { hasText: 'relayed 1' }).waitFor();
    assert.deepEqual(relayed, ['Bearer relay-9']);
    assert.equal(cycles(), before + 1);
    assert.equal(n.credentials[TOKEN_KEY], 'relay-9');
    // Leaving the field unchanged starts nothing more.
    await t.page.locator('.provider-id').focus();
    assert.equal(cycles(), before + 1);
    await t.check();
    await t.close();
  });

  it('onboards with the signed material and keeps the returned token and id', async () => {
    const material = { provider_id: PROVIDER_ID, pubkey: '02' + '11'.repeat(32), sig: '22'.repeat(64), ts: 1 };
    let onboarded;
    h.node.reply = (host, url, req) => {
      if (url.pathname === '/provider/onboard') {
        onboarded = req.json;
        return { body: { token: 'fresh-token' } };
      }
      return url.pathname === '/provider/assignments' ? { body: { assignments: [] } } : undefined;
    };
    const n = nativeProvider();
    n.answers.provider_onboard_material = ({ ts }) => ({ ...material, ts });
    const t = await openPage(h, { scenario: { address: ME }, answers: n.answers, storage: { 'provider.optIn': '1' } });
    await t.page.getByRole('button', { name: 'Provider', exact: true }).click();
    await t.page.getByRole('button', { name: 'Onboard this device (sign + get token)' }).click();
    await until(() => n.credentials[TOKEN_KEY] === 'fresh-token');
    assert.equal(await t.page.locator('.provider-id').inputValue(), PROVIDER_ID);
    assert.equal(onboarded.provider_id, PROVIDER_ID);
    assert.ok(Number.isInteger(onboarded.ts) && Math.abs(onboarded.ts - Date.now() / 1000) < 600);
    assert.ok(!Object.values(await storage(t.page)).some((v) => v.includes('fresh-token')));
    await t.check();
    await t.close();
  });
});

describe('mine tab', () => {
  it('with the pool down shows no figures, no block and no redeem, and says the build has no miner', async () => {
    h.node.reply = (host, url) =>
      host === HOSTS.mine_host ||
      host === HOSTS.price_api_host ||
      host === HOSTS.bridge_host ||
      url.pathname.includes('abci')
        ? { status: 503, body: 'down' }
        : undefined;
    const n = nativeProvider();
    const t = await openPage(h, {
      scenario: { address: ME },
      answers: n.answers,
      storage: { 'miner.optin': '1' },
      allowConsole: [/Failed to load resource/],
    });
    await t.page.getByRole('button', { name: 'Mine', exact: true }).click();
    await t.page
      .locator('[role="status"] .mine-worker .err', {
        hasText: 'this build has no miner — rebuild with native:dev:miner',
      })
      .waitFor();
    await until(() => h.node.requests.some((r) => r.path === `/status/${ME}`));
    const values = await t.page.locator('.mine-pool-val').allTextContents();
    assert.deepEqual(values, ['—', '—', '—', '—', 'none yet']);
    const redeem = t.page.locator('.mine-redeem');
    assert.equal(await redeem.isDisabled(), true);
    const start = t.nativeCalls.find(([c]) => c === 'miner_start')[1].req;
    assert.deepEqual(start, { host: HOSTS.mine_host, port: 3333, account: ME, threads: 2, light: false });

    // USDC cannot be priced: the credit waits, and the failed save is shown.
    await t.page.locator('.mine-dd-btn').click();
    await t.page.locator('.mine-dd-item', { hasText: 'USDC' }).click();
    await t.page.locator('[role="status"] .mine-message', { hasText: 'could not save payout choice: 503' }).waitFor();
    await t.page.locator('.mine-redeem', { hasText: 'Pricing…' }).waitFor();
    assert.equal(await t.page.locator('.mine-credit').textContent(), '…');
    assert.equal(await redeem.textContent(), 'Pricing…');
    assert.equal((await storage(t.page))['miner.redeemAsset'], 'uusdc');
    await t.check();
    await t.close();
  });

  it('with the pool up shows its figures, the last block found by another account and redeems the credit', async () => {
    const now = Date.parse('2026-12-15T12:00:00Z');
    let redeemed;
    h.node.reply = (host, url, req) => {
      if (host !== HOSTS.mine_host) return undefined;
      if (url.pathname === `/status/${ME}`)
        return {
          body: {
            credit_coin: 0.5,
            hashrate_hs: 1_234_567,
            per_hash_rate_coin: 0,
            accumulated_hashes: 1234567,
            total_shares: 42,
            pool_hashrate_hs: 999,
            last_block: { height: 77, account: OTHER, ts: now / 1000 - 90 },
            coin: 'zeph',
            flagged: true,
          },
        };
      if (url.pathname === '/redeem') {
        redeemed = req.json;
        return { body: { redeemed_coin: 0.5, asset: 'native', fee_bps: 0, note: 'queued' } };
      }
      return undefined;
    };
    const n = nativeProvider();
    const t = await openPage(h, {
      scenario: { address: ME },
      answers: n.answers,
      storage: { 'miner.optin': '1' },
      clock: now,
    });
    await t.page.getByRole('button', { name: 'Mine', exact: true }).click();
    await t.page.locator('.mine-pool-val', { hasText: 'MH/s' }).waitFor();
    const values = await t.page.locator('.mine-pool-val').allTextContents();
    assert.deepEqual(values, [
      '1.23 MH/s',
      (1234567).toLocaleString('en-US'),
      '42',
      '999 H/s',
      `#77 · ${OTHER.slice(0, 10)}…${OTHER.slice(-4)} · 1m ago`,
    ]);
    assert.match(await t.page.locator('.mine-note').textContent(), /\(native ZEPH, no fee\)\. ⚠ flagged for review\.$/);
    await t.page.getByRole('button', { name: 'Redeem 0.500000 ZEPH' }).click();
    await t.page
      .locator('.mine-message', { hasText: 'Redeem requested: 0.500000000 ZEPH → native (no fee) · queued' })
      .waitFor();
    assert.deepEqual(redeemed, { account: ME, asset: 'native' });
    await t.check();
    await t.close();
  });
});
