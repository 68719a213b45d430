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
        .writeHead(204, {
          'Access-Control-Allow-Origin': '*',
          'Access-Control-Allow-Headers': '*',
          'Access-Control-Allow-Methods': '*',
        })
        .end();
      return;
    }
    const body = await readBody(req);
    const request = {
      host,
      method: req.method,
      path: url.pathname,
      search: url.search,
      headers: req.headers,
      body,
      json: parsedOrUndefined(body),
    };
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
      json(res, 200, {
        control_surface: {
          CosmosAddress: decodeURIComponent(url.pathname.split('/').pop()),
          Entries: [],
          VaultCount: 0,
        },
      });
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
      res.end(
        '<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"><rect width="2" height="2" fill="#888"/></svg>',
      );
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

// ---------------------------------------------------------------------------
// EVM: a JSON-RPC node with a mempool, for chains 1 and 137 (path "/polygon").
// Like a real node: a sent transaction waits in the pool until the test mines
// it, so the pending nonce counts waiting transactions while the latest one
// (and every balance) moves only when a block is mined; a second transaction
// at a waiting nonce replaces the first only when both of its fee caps are at
// least 10 % higher; a userWithdraw call moves value out of the vault when it
// is mined, and reverts then when the vault holds too little. drop() evicts a
// waiting transaction, `receipt` may turn the receipts it answers into odd
// ones, and `down` (true, or a test of the method) makes it answer those
// requests with 503.

/** The hash a transaction of `from` has: the same request always signs to the same hash. */
export function evmTxHash(req, from) {
  const fields = [
    'chain_id',
    'nonce',
    'max_priority_fee_per_gas',
    'max_fee_per_gas',
    'gas_limit',
    'to',
    'value',
    'data',
  ];
  const text = JSON.stringify([...fields.map((f) => String(req[f] ?? '').toLowerCase()), String(from).toLowerCase()]);
  return '0x' + createHash('sha256').update(text).digest('hex');
}

const USER_WITHDRAW = '0xf4c6d9e0';
const hex = (n) => '0x' + BigInt(n).toString(16);
const raisedEnough = (next, old) => BigInt(next) * 100n >= BigInt(old) * 110n;

export async function startEvmNode({ autoMine = false } = {}) {
  const fresh = () => ({ accounts: new Map(), pool: new Map(), mined: new Map() });
  const chains = { 1: fresh(), 137: fresh() };
  const node = { sent: [] };
  /** Forgets every account, transaction and setting of a test. */
  node.reset = () => {
    Object.assign(chains, { 1: fresh(), 137: fresh() });
    Object.assign(node, {
      autoMine,
      revert: false,
      down: false,
      receipt: (r) => r,
      baseFee: { 1: 10_000_000_000n, 137: 10_000_000_000n },
      tip: { 1: 0n, 137: 0n },
    });
    node.sent.length = 0;
  };
  node.reset();
  const acct = (chain, a) => {
    const m = chains[chain].accounts;
    const k = a.toLowerCase();
    if (!m.has(k)) m.set(k, { balance: 0n, code: false, nonce: 0 });
    return m.get(k);
  };
  const poolKey = (from, nonce) => `${from.toLowerCase()}:${Number(nonce)}`;
  const pendingNonce = (chain, a) => {
    let n = acct(chain, a).nonce;
    while (chains[chain].pool.has(poolKey(a, n))) n += 1;
    return n;
  };
  const findTx = (chain, hash) => {
    const h = hash.toLowerCase();
    const mined = chains[chain].mined.get(h);
    if (mined) return mined.tx;
    return [...chains[chain].pool.values()].find((t) => t.hash === h);
  };
  const execute = (chain, tx) => {
    const from = acct(chain, tx.from);
    from.nonce += 1;
    let status = 1;
    if (String(tx.data).toLowerCase().startsWith(USER_WITHDRAW)) {
      const amount = BigInt('0x' + tx.data.slice(74, 138));
      const to = '0x' + tx.data.slice(34, 74);
      const vault = acct(chain, tx.to);
      if (vault.balance < amount) status = 0;
      else {
        vault.balance -= amount;
        acct(chain, to).balance += amount;
      }
    } else if (BigInt(tx.value || '0') > 0n) {
      from.balance -= BigInt(tx.value);
      acct(chain, tx.to).balance += BigInt(tx.value);
    }
    chains[chain].mined.set(tx.hash, { tx, status, block: chains[chain].mined.size + 1 });
  };
  /** Mines every waiting transaction that is next in its sender's order (of one chain, or both). */
  node.mine = (only) => {
    for (const chain of only ? [only] : [1, 137]) {
      const { pool } = chains[chain];
      for (let moved = true; moved;) {
        moved = false;
        for (const [key, tx] of pool) {
          if (Number(tx.nonce) !== acct(chain, tx.from).nonce) continue;
          pool.delete(key);
          execute(chain, tx);
          moved = true;
        }
      }
    }
  };
  /** Forgets a waiting transaction, as a node that evicts it from its pool. */
  node.drop = (chain, hash) => {
    for (const [key, tx] of chains[chain].pool) if (tx.hash === hash.toLowerCase()) chains[chain].pool.delete(key);
  };
  node.set = (chain, a, v) => Object.assign(acct(chain, a), v);
  node.get = (chain, a) => acct(chain, a);
  node.pool = (chain = 1) => [...chains[chain].pool.values()];
  node.minedTx = (chain, hash) => chains[chain].mined.get(hash.toLowerCase());
  node.pendingNonce = pendingNonce;
  /** A transaction `from` signed elsewhere (another device of the wallet), taken into the pool like any other. */
  node.submit = (chain, req, from) => accept(chain, { ...req, from: from.toLowerCase(), hash: evmTxHash(req, from) });

  const accept = (chain, tx) => {
    const from = acct(chain, tx.from);
    if (Number(tx.nonce) < from.nonce) throw new Error('nonce too low');
    const key = poolKey(tx.from, tx.nonce);
    const waiting = chains[chain].pool.get(key);
    if (waiting && waiting.hash === tx.hash) throw new Error('already known');
    if (
      waiting &&
      !(
        raisedEnough(tx.max_fee_per_gas, waiting.max_fee_per_gas) &&
        raisedEnough(tx.max_priority_fee_per_gas, waiting.max_priority_fee_per_gas)
      )
    ) {
      throw new Error('replacement transaction underpriced');
    }
    chains[chain].pool.set(key, tx);
    node.sent.push({ chain, ...tx });
    if (node.autoMine) node.mine(chain);
    return tx.hash;
  };

  const server = createServer(async (req, res) => {
    const { id, method, params } = JSON.parse(await readBody(req));
    if (node.down === true || (typeof node.down === 'function' && node.down(method))) {
      res.statusCode = 503;
      return res.end('{}');
    }
    const chain = new URL(req.url, 'http://x').pathname === '/polygon' ? 137 : 1;
    res.setHeader('Content-Type', 'application/json');
    const answer = (result) => res.end(JSON.stringify({ jsonrpc: '2.0', id, result }));
    const fail = (message) => res.end(JSON.stringify({ jsonrpc: '2.0', id, error: { code: 3, message } }));
    try {
      if (method === 'eth_chainId') return answer(hex(chain));
      if (method === 'eth_getBalance') return answer(hex(acct(chain, params[0]).balance));
      if (method === 'eth_getCode') return answer(acct(chain, params[0]).code ? '0x6080' : '0x');
      if (method === 'eth_getTransactionCount')
        return answer(hex(params[1] === 'pending' ? pendingNonce(chain, params[0]) : acct(chain, params[0]).nonce));
      if (method === 'eth_getBlockByNumber') return answer({ number: '0x1', baseFeePerGas: hex(node.baseFee[chain]) });
      if (method === 'eth_maxPriorityFeePerGas') return answer(hex(node.tip[chain]));
      if (method === 'eth_estimateGas') {
        if (node.revert || !acct(chain, params[0].to).code) return fail('execution reverted');
        return answer('0xee48'); // 61000
      }
      if (method === 'eth_sendTransaction')
        return answer(
          accept(chain, {
            ...params[0],
            from: params[0].from.toLowerCase(),
            hash: evmTxHash(params[0], params[0].from),
          }),
        );
      if (method === 'eth_getTransactionByHash') {
        const tx = findTx(chain, params[0]);
        const m = tx && chains[chain].mined.get(tx.hash);
        const block = m
          ? { blockHash: '0x' + m.block.toString(16).padStart(64, '0'), blockNumber: hex(m.block) }
          : { blockHash: null, blockNumber: null };
        return answer(
          tx
            ? {
                hash: tx.hash,
                from: tx.from,
                nonce: hex(tx.nonce),
                to: tx.to.toLowerCase(),
                value: hex(tx.value || '0'),
                input: tx.data,
                chainId: hex(chain),
                ...block,
              }
            : null,
        );
      }
      if (method === 'eth_getTransactionReceipt') {
        const m = chains[chain].mined.get(params[0].toLowerCase());
        const block = m && { blockHash: '0x' + m.block.toString(16).padStart(64, '0'), blockNumber: hex(m.block) };
        return answer(m ? node.receipt({ transactionHash: m.tx.hash, ...block, status: hex(m.status) }) : null);
      }
      fail(`method ${method} not mocked`);
    } catch (e) {
      fail(e.message);
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  node.url = `http://127.0.0.1:${server.address().port}`;
  node.close = () => new Promise((ok) => server.close(() => ok()));
  return node;
}

/**
 * The native Ethereum commands of the device `owner`, answered over the node
 * as the native side would: the account read takes the pending nonce, a send
 * is signed deterministically (so eth_tx_hash answers the hash the same
 * request later goes out under), and the status reads the transaction and its
 * receipt.
 */
export function evmNativeAnswers(node, owner) {
  const call = async (chain, method, params) => {
    const res = await fetch(`${node.url}${chain === 137 ? '/polygon' : '/'}`, {
      method: 'POST',
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }),
    });
    if (!res.ok) throw `eth rpc returned ${res.status} ${res.statusText}`;
    const reply = await res.json();
    if (reply.error) throw reply.error.message;
    return reply.result;
  };
  const chainOf = (endpoint) => (endpoint ? 137 : 1);
  return {
    eth_address: owner,
    eth_account_info: async ({ address, rpc }) => {
      const c = chainOf(rpc);
      const [balance, code, nonce, block, tip, latest] = await Promise.all([
        call(c, 'eth_getBalance', [address, 'pending']),
        call(c, 'eth_getCode', [address, 'latest']),
        call(c, 'eth_getTransactionCount', [address, 'pending']),
        call(c, 'eth_getBlockByNumber', ['latest', false]),
        call(c, 'eth_maxPriorityFeePerGas', []),
        call(c, 'eth_getTransactionCount', [address, 'latest']).catch(() => ''),
      ]);
      return {
        chain_id: String(c),
        nonce: String(BigInt(nonce)),
        balance_wei: BigInt(balance).toString(),
        base_fee_wei: BigInt(block.baseFeePerGas).toString(),
        max_priority_wei: BigInt(tip).toString(),
        code_present: code !== '0x',
        latest_nonce: latest === '' ? '' : String(BigInt(latest)),
      };
    },
    eth_estimate_gas: async ({ req }) => BigInt(await call(chainOf(req.rpc), 'eth_estimateGas', [req])).toString(),
    eth_tx_hash: ({ req }) => evmTxHash(req, owner),
    eth_sign_and_send: async ({ req }) => ({
      hash: await call(chainOf(req.rpc), 'eth_sendTransaction', [{ ...req, from: owner }]),
    }),
    // Read as the native command reads the node: an outcome only for a receipt of this hash in a block with status 0x1 or 0x0.
    eth_tx_status: async ({ hash, rpc }) => {
      const c = chainOf(rpc);
      const tx = await call(c, 'eth_getTransactionByHash', [hash]);
      if (!tx) return { state: 'unknown' };
      const receipt = await call(c, 'eth_getTransactionReceipt', [hash]);
      const odd = (what) => `unreadable receipt from the node: ${what}`;
      let state = 'pending';
      if (receipt) {
        if (receipt.transactionHash !== hash.toLowerCase()) throw odd('it names another transaction');
        if (!receipt.blockHash) throw odd('it names no block');
        if (receipt.status !== '0x1' && receipt.status !== '0x0') throw odd('its status is neither 0x1 nor 0x0');
        if (!tx.blockHash) throw odd('it names a block, and the transaction none');
        state = receipt.status === '0x1' ? 'mined' : 'failed';
      } else if (tx.blockHash) throw odd('none for a transaction in a block');
      return {
        state,
        from: tx.from,
        nonce: String(BigInt(tx.nonce)),
        to: tx.to,
        value: BigInt(tx.value).toString(),
        data: tx.input.toLowerCase(),
        chain_id: String(BigInt(tx.chainId)),
      };
    },
  };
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
const protoBytes = (field, bytes) =>
  Buffer.concat([protoVarint((field << 3) | 2), protoVarint(bytes.length), Buffer.from(bytes)]);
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
  const body = Buffer.concat([
    protoBytes(1, Buffer.concat([protoText(1, typeUrl), protoBytes(2, protoText(field, sender))])),
    protoText(2, memo),
  ]);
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
      if (waiting.some((t) => t.hash === hash) || blocks.has(hash))
        return { txhash: hash, code: 19, raw_log: 'tx already exists in cache', pending: false };
      const expected = committed(sender) + waiting.filter((t) => t.sender === sender).length;
      if (Number(sequence) !== expected) {
        return {
          txhash: '',
          code: 32,
          raw_log: `account sequence mismatch, expected ${expected}, got ${sequence}: incorrect account sequence`,
          pending: false,
        };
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
        return {
          body: {
            jsonrpc: '2.0',
            id: -1,
            result: { n_txs: String(txs.length), total: String(txs.length), total_bytes: '0', txs },
          },
        };
      }
      const account = p.match(/^\/cosmos\/auth\/v1beta1\/accounts\/([^/]+)$/);
      if (account && accounts.has(decodeURIComponent(account[1]))) {
        const a = accounts.get(decodeURIComponent(account[1]));
        return {
          body: {
            account: {
              '@type': '/cosmos.auth.v1beta1.BaseAccount',
              account_number: a.number,
              sequence: String(a.sequence),
            },
          },
        };
      }
      const tx = p.match(/^\/cosmos\/tx\/v1beta1\/txs\/([0-9A-Fa-f]{64})$/);
      if (tx && blocks.has(tx[1].toUpperCase()))
        return { body: { tx_response: txResponse(blocks.get(tx[1].toUpperCase())) } };
      if (tx && waiting.some((t) => t.hash === tx[1].toUpperCase()))
        return { status: 404, body: { code: 5, message: `tx not found: ${tx[1]}` } };
      return undefined;
    },
  };
}
