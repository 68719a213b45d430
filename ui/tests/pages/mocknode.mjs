// A stand-in for the chain nodes and the maker's services on 127.0.0.1, shared
// by the page tests (behind Chromium) and the unit tests of the service
// clients (behind fetch): requests of any configured https host arrive here
// with the host in the header x-original-host.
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
  const self = { reply: undefined };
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
    const own = self.reply ? await self.reply(host, url, request) : undefined;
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
      requests.length = 0;
    },
    close: () =>
      new Promise((ok) => {
        server.close(() => ok());
        server.closeIdleConnections();
      }),
  });
}
