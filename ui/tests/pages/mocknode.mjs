// A stand-in for the chain nodes and the maker's services on 127.0.0.1, shared
// by the page tests (behind Chromium) and the unit tests of the service
// clients (behind fetch): requests of any configured https host arrive here
// with the host in the header x-original-host.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';

function readBody(req) {
  return new Promise((ok, fail) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => ok(Buffer.concat(chunks).toString('utf8')));
    req.on('error', fail);
  });
}

function parsedOrUndefined(text) {
  try {
    return text ? JSON.parse(text) : undefined;
  } catch {
    return undefined;
  }
}

/**
 * A stand-in for the chain nodes and services: answers by path, records every
 * hit, and keeps every request (preflights aside) with its body for the test.
 */
export async function startMockNode() {
  const hits = [];
  const requests = [];
  // A test may answer some requests itself, of any method:
  // reply(host, url, request) returns (or resolves to, when a test holds it)
  // {status, statusText, body, headers},
  // {drop: true} to close the connection without an answer, or undefined
  // for the defaults below. A body that is a string goes out as it is,
  // anything else as JSON.
  const self = { reply: undefined, cosmos: cosmosMempool() };
  const send = (res, status, body, headers = {}, statusText = undefined) => {
    const text = typeof body === 'string';
    res.writeHead(status, ...(statusText === undefined ? [] : [statusText]), {
      'Content-Type': text ? 'text/plain' : 'application/json',
      'Access-Control-Allow-Origin': '*',
      ...headers,
    });
    res.end(text ? body : JSON.stringify(body));
  };
  const json = (res, status, body) => send(res, status, body);
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://mock');
    const host = req.headers['x-original-host'] || '';
    hits.push(`${host}${url.pathname}${url.search}`);
    const p = url.pathname.replace(/^\/(api|rest)/, '');
    if (req.method === 'OPTIONS') {
      res
        .writeHead(204, { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*', 'Access-Control-Allow-Methods': '*' })
        .end();
      return;
    }
    const body = await readBody(req);
    const request = { host, method: req.method, path: url.pathname, search: url.search, headers: req.headers, body, json: parsedOrUndefined(body) };
    requests.push(request);
    const own = (self.reply ? await self.reply(host, url, request) : undefined) ?? self.cosmos.answer(url, request);
    if (own?.drop) {
      req.socket.destroy();
    } else if (own) {
      send(res, own.status ?? 200, own.body ?? null, own.headers, own.statusText);
    } else if (req.method !== 'GET') {
      json(res, 404, { message: 'not mocked' });
    } else if (p === '/cosmos/base/tendermint/v1beta1/node_info') {
      json(res, 200, { default_node_info: { network: host.startsWith('zidad') ? 'zidad-1' : 'morv-1' } });
    } else if (p.startsWith('/cosmos/auth/v1beta1/accounts/')) {
      json(res, 404, { code: 5, message: 'account not found' });
    } else if (p.startsWith('/cosmos/bank/v1beta1/balances/')) {
      json(res, 200, { balances: [{ denom: 'umorv', amount: '1234567890' }], pagination: { total: '1' } });
    } else if (p.startsWith('/cosmos/staking/v1beta1/delegations/')) {
      json(res, 200, { delegation_responses: [], pagination: { total: '0' } });
    } else if (/^\/cosmos\/distribution\/v1beta1\/delegators\/[^/]+\/rewards$/.test(p)) {
      json(res, 200, { rewards: [], total: [] });
    } else if (url.pathname.startsWith('/native-vault/control-surface/')) {
      json(res, 200, { control_surface: { CosmosAddress: decodeURIComponent(url.pathname.split('/').pop()), Entries: [], VaultCount: 0 } });
    } else if (url.pathname === '/api/bridge/intake/price') {
      json(res, 200, { status: 'stale' });
    } else if (url.pathname === '/api/bridge/intake/manifest') {
      json(res, 200, { supported_routes: [] });
    } else if (url.pathname === '/rpc/abci_query') {
      // A query nobody answered: the node's own refusal.
      json(res, 200, { result: { response: { code: 1, log: 'not mocked' } } });
    } else if (url.pathname === '/api/v3/simple/price') {
      json(res, 200, {});
    } else if (p === '/cosmos/tx/v1beta1/txs') {
      json(res, 200, { txs: [], tx_responses: [], pagination: { total: '0' } });
    } else if (p.startsWith('/ibc/apps/transfer/v1/denom_traces/')) {
      json(res, 200, { denom_trace: { path: 'transfer/channel-4', base_denom: 'uatom' } });
    } else if (url.pathname === '/rpc/status') {
      json(res, 200, { result: { sync_info: { latest_block_height: '424242' } } });
    } else if (/\.(png|svg)$/.test(url.pathname)) {
      res.writeHead(200, { 'Content-Type': 'image/svg+xml', 'Access-Control-Allow-Origin': '*' });
      res.end('<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"><rect width="2" height="2" fill="#888"/></svg>');
    } else {
      json(res, 404, { message: 'not mocked' });
    }
  });
  // The server never closes an idle connection itself: the test process's
  // fetch closes its own idle ones, so no request is ever sent on a connection
  // the server is closing at that moment (a reset that a loaded machine, with
  // its timers running late, makes likely).
  server.keepAliveTimeout = 0;
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return Object.assign(self, {
    url: `http://127.0.0.1:${server.address().port}`,
    hits,
    requests,
    /** Forgets the test's own replies and the requests seen so far. */
    reset() {
      self.reply = undefined;
      self.cosmos.reset();
      requests.length = 0;
    },
    close: () =>
      new Promise((ok) => {
        server.close(() => ok());
        server.closeIdleConnections();
      }),
  });
}

// --- Cosmos: accounts, a mempool and blocks ---
//
// Accounts the test opens answer their committed sequence. A broadcast puts
// its transaction in the mempool: listed by the RPC's unconfirmed_txs, not
// found by hash, the sequence unmoved; a real node's CheckTx counts waiting
// transactions, so the next broadcast of that sender must come at the
// sequence after them. mine() puts every waiting transaction in a block;
// evict() drops them unsent.

const protoVarint = (n) => {
  const out = [];
  let v = BigInt(n);
  while (v >= 0x80n) {
    out.push(Number(v & 0x7fn) | 0x80);
    v >>= 7n;
  }
  out.push(Number(v));
  return Buffer.from(out);
};
const protoBytes = (field, bytes) => Buffer.concat([protoVarint((field << 3) | 2), protoVarint(bytes.length), Buffer.from(bytes)]);
const protoText = (field, text) => protoBytes(field, Buffer.from(text, 'utf8'));
const protoUint = (field, n) => Buffer.concat([protoVarint(field << 3), protoVarint(n)]);

const MSG = {
  send: ['/cosmos.bank.v1beta1.MsgSend', 1],
  ibctransfer: ['/ibc.applications.transfer.v1.MsgTransfer', 4],
  delegate: ['/cosmos.staking.v1beta1.MsgDelegate', 1],
};

/**
 * The raw bytes of a transaction as a node holds them, with what a reader
 * needs: the sender in its message, the memo, and the sequence in its
 * signer info (the signature stands in as a hash of the rest).
 */
export function cosmosTxBytes({ sender, sequence, kind = 'send', memo = '' }) {
  const [typeUrl, field] = MSG[kind] ?? MSG.send;
  const body = Buffer.concat([protoBytes(1, Buffer.concat([protoText(1, typeUrl), protoBytes(2, protoText(field, sender))])), protoText(2, memo)]);
  const auth = protoBytes(1, protoUint(3, sequence));
  const signature = createHash('sha256').update(body).update(auth).digest();
  return Buffer.concat([protoBytes(1, body), protoBytes(2, auth), protoBytes(3, signature)]);
}

export function cosmosMempool() {
  const accounts = new Map();
  const waiting = [];
  const blocks = new Map();
  let height = 500;
  const committed = (sender) => accounts.get(sender)?.sequence ?? 0;
  const txResponse = (t) => ({ txhash: t.hash, code: t.code, height: String(t.height), raw_log: '' });
  return {
    /** Opens an account the node answers for, at its committed sequence. */
    open(address, { number = '0', sequence = 0 } = {}) {
      accounts.set(address, { number, sequence });
    },
    /**
     * What a node's broadcast answers (sync mode): code 0 and the hash for a
     * transaction at the sender's next sequence, counting the waiting ones;
     * code 32 for any other sequence, code 19 for bytes it already holds.
     */
    broadcast({ sender, sequence, kind, memo, failsInBlock = 0 }) {
      const bytes = cosmosTxBytes({ sender, sequence, kind, memo });
      const hash = createHash('sha256').update(bytes).digest('hex').toUpperCase();
      if (waiting.some((t) => t.hash === hash) || blocks.has(hash)) return { txhash: hash, code: 19, raw_log: 'tx already exists in cache', pending: false };
      const expected = committed(sender) + waiting.filter((t) => t.sender === sender).length;
      if (Number(sequence) !== expected) {
        return { txhash: '', code: 32, raw_log: `account sequence mismatch, expected ${expected}, got ${sequence}: incorrect account sequence`, pending: false };
      }
      waiting.push({ hash, bytes, sender, code: failsInBlock });
      return { txhash: hash, code: 0, raw_log: '[]', pending: true };
    },
    /** Puts every waiting transaction in the next block; returns their hashes. */
    mine() {
      height += 1;
      const mined = waiting.splice(0);
      for (const t of mined) {
        blocks.set(t.hash, { ...t, height });
        const a = accounts.get(t.sender) ?? { number: '0', sequence: 0 };
        accounts.set(t.sender, { ...a, sequence: a.sequence + 1 });
      }
      return mined.map((t) => t.hash);
    },
    /** Drops the waiting transactions unsent, as a node that evicts them. */
    evict() {
      waiting.length = 0;
    },
    waiting: () => waiting.map((t) => t.hash),
    mined: () => [...blocks.keys()],
    reset() {
      accounts.clear();
      waiting.length = 0;
      blocks.clear();
    },
    /** The node's answer to a request about the above, or undefined for the defaults. */
    answer(url, request) {
      if (request.method !== 'GET') return undefined;
      const p = url.pathname.replace(/^\/(api|rest)/, '');
      if (url.pathname.endsWith('/rpc/unconfirmed_txs')) {
        const txs = waiting.map((t) => t.bytes.toString('base64'));
        return { body: { jsonrpc: '2.0', id: -1, result: { n_txs: String(txs.length), total: String(txs.length), total_bytes: '0', txs } } };
      }
      const account = p.match(/^\/cosmos\/auth\/v1beta1\/accounts\/([^/]+)$/);
      if (account && accounts.has(decodeURIComponent(account[1]))) {
        const a = accounts.get(decodeURIComponent(account[1]));
        return { body: { account: { '@type': '/cosmos.auth.v1beta1.BaseAccount', account_number: a.number, sequence: String(a.sequence) } } };
      }
      const tx = p.match(/^\/cosmos\/tx\/v1beta1\/txs\/([0-9A-Fa-f]{64})$/);
      if (tx && blocks.has(tx[1].toUpperCase())) return { body: { tx_response: txResponse(blocks.get(tx[1].toUpperCase())) } };
      if (tx && waiting.some((t) => t.hash === tx[1].toUpperCase())) return { status: 404, body: { code: 5, message: `tx not found: ${tx[1]}` } };
      return undefined;
    },
  };
}
