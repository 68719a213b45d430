import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as native from './commands';
import { inNativeShell } from './ipc';

type Call = [string, object];
/** A stand-in request: the wrappers pass requests on untouched, whatever they hold. */
const stub = <T>(fields: object): T => fields as T;
/** A secret as the wrappers send it: its UTF-8 bytes. */
const bytes = (text: string) => new TextEncoder().encode(text);
let calls: Call[];
let answer: (cmd: string) => Promise<unknown>;

beforeEach(() => {
  calls = [];
  answer = async () => null;
  (window as any).__MORV_IPC__ = {
    invoke: (cmd: string, args: object) => {
      calls.push([cmd, args]);
      return answer(cmd);
    },
  };
});
afterEach(() => {
  delete (window as any).__MORV_IPC__;
  delete (window as any).__MORV__;
  vi.doUnmock('../eth/rbf');
});

describe('command wrappers', () => {
  it.each<[string, () => Promise<unknown>, string, object]>([
    ['vaultStatus', () => native.vaultStatus(), 'vault_status', {}],
    ['vaultUnlocked', () => native.vaultUnlocked(), 'vault_unlocked', {}],
    [
      'vaultImport',
      () => native.vaultImport('w1 w2', 'pw'),
      'vault_import',
      { mnemonic: bytes('w1 w2'), password: bytes('pw') },
    ],
    [
      'vaultImportKey',
      () => native.vaultImportKey('ab', 'pw'),
      'vault_import_key',
      { privateKey: bytes('ab'), password: bytes('pw') },
    ],
    ['vaultUnlock', () => native.vaultUnlock('pw'), 'vault_unlock', { password: bytes('pw') }],
    ['vaultLock', () => native.vaultLock(), 'vault_lock', {}],
    ['vaultDelete', () => native.vaultDelete(), 'vault_delete', {}],
    ['vaultGenerate', () => native.vaultGenerate(24), 'vault_generate', { words: 24 }],
    ['vaultKeepAlive', () => native.vaultKeepAlive(), 'vault_keep_alive', {}],
    ['accountAddress', () => native.accountAddress('morv'), 'account_address', { prefix: 'morv' }],
    ['viewAddress', () => native.viewAddress('zidad'), 'view_address', { prefix: 'zidad' }],
    ['deviceCanSign', () => native.deviceCanSign(), 'device_can_sign', {}],
    ['accountsList', () => native.accountsList(), 'accounts_list', {}],
    ['accountAdd', () => native.accountAdd(''), 'account_add', { label: '' }],
    ['accountSelect', () => native.accountSelect(2), 'account_select', { index: 2 }],
    ['accountRetire', () => native.accountRetire(1, true), 'account_retire', { index: 1, hidden: true }],
    ['basisLoadSlice', () => native.basisLoadSlice('k', 0), 'basis_load', { key: 'k', from: 0 }],
    [
      'basisLoadSlice, past the first',
      () => native.basisLoadSlice('k', 9, 'c'),
      'basis_load',
      { key: 'k', from: 9, chain: 'c' },
    ],
    ['basisReplace', () => native.basisReplace('k', '[]', 's'), 'basis_save', { key: 'k', json: '[]', replaces: 's' }],
    ['basisAppend', () => native.basisAppend('k', '{}', 's'), 'basis_save', { key: 'k', json: '{}', base: 's' }],
    ['getSafeAddress', () => native.getSafeAddress(), 'get_safe_address', {}],
    [
      'setSafeAddress',
      () => native.setSafeAddress('morv1x', null, 'pw'),
      'set_safe_address',
      { req: { cosmos: 'morv1x', eth: null, password: bytes('pw') } },
    ],
    ['emergencySweep', () => native.emergencySweep([stub({ a: 1 })]), 'emergency_sweep', { legs: [{ a: 1 }] }],
    ['emergencySweepEth without an endpoint', () => native.emergencySweepEth(), 'emergency_sweep_eth', { rpc: null }],
    [
      'emergencySweepEth with one',
      () => native.emergencySweepEth('https://r'),
      'emergency_sweep_eth',
      { rpc: 'https://r' },
    ],
    [
      'signAndBroadcast',
      () => native.signAndBroadcast(stub({ kind: 'send' })),
      'sign_and_broadcast',
      { req: { kind: 'send' } },
    ],
    [
      'liquidSubmitBondIntent',
      () => native.liquidSubmitBondIntent({ i: 1 }),
      'liquid_submit_bond_intent',
      { req: { intent: { i: 1 } } },
    ],
    [
      'liquidSubmitLpIntent',
      () => native.liquidSubmitLpIntent({ i: 2 }),
      'liquid_submit_lp_intent',
      { req: { intent: { i: 2 } } },
    ],
    ['simulateTx', () => native.simulateTx(stub({ kind: 'send' })), 'simulate', { req: { kind: 'send' } }],
    ['ethAddress', () => native.ethAddress(), 'eth_address', {}],
    ['appVersion', () => native.appVersion(), 'app_version', {}],
    ['updateNotice', () => native.updateNotice(), 'update_notice', {}],
    ['ethAccountInfo without an endpoint', () => native.ethAccountInfo('0xa'), 'eth_account_info', { address: '0xa' }],
    [
      'ethAccountInfo with one',
      () => native.ethAccountInfo('0xa', 'https://r'),
      'eth_account_info',
      { address: '0xa', rpc: 'https://r' },
    ],
    ['ethEstimateGas', () => native.ethEstimateGas(stub({ to: '0x1' })), 'eth_estimate_gas', { req: { to: '0x1' } }],
    ['ethTxStatus without an endpoint', () => native.ethTxStatus('0xab'), 'eth_tx_status', { hash: '0xab' }],
    [
      'ethTxStatus with one',
      () => native.ethTxStatus('0xab', 'https://r'),
      'eth_tx_status',
      { hash: '0xab', rpc: 'https://r' },
    ],
    ['minerStart', () => native.minerStart(stub({ w: 1 })), 'miner_start', { req: { w: 1 } }],
    ['minerStop', () => native.minerStop(), 'miner_stop', {}],
    ['minerRunning', () => native.minerRunning(), 'miner_running', {}],
    ['providerDir', () => native.providerDir(), 'provider_dir', {}],
    ['providerList', () => native.providerList('/d'), 'provider_list', { req: { blob_dir: '/d' } }],
    [
      'providerIntakeStore',
      () => native.providerIntakeStore('/d', 'sha256:ab', 'AA=='),
      'provider_intake_store',
      { req: { blob_dir: '/d', cid: 'sha256:ab', data_b64: 'AA==' } },
    ],
    [
      'providerProve',
      () => native.providerProve('/d', stub({ cid: 'c' })),
      'provider_prove',
      { req: { blob_dir: '/d', challenge: { cid: 'c' } } },
    ],
    ['providerOnboardMaterial', () => native.providerOnboardMaterial(-5), 'provider_onboard_material', { ts: -5 }],
    [
      'credentialGet',
      () => native.credentialGet('provider.relayToken'),
      'credential_get',
      { key: 'provider.relayToken' },
    ],
    [
      'credentialSet',
      () => native.credentialSet('provider.relayToken', ''),
      'credential_set',
      { key: 'provider.relayToken', value: bytes('') },
    ],
  ])('%s', async (_name, call, cmd, args) => {
    await call();
    expect(calls).toEqual([[cmd, args]]);
    expect(Object.keys(calls[0][1])).toEqual(Object.keys(args));
  });

  it('passes the command error text through unchanged', async () => {
    answer = async () => {
      throw 'vault is locked';
    };
    await expect(native.accountAddress('morv')).rejects.toBe('vault is locked');
  });

  it('rejects outside the native window instead of throwing', async () => {
    delete (window as any).__MORV_IPC__;
    expect(inNativeShell()).toBe(false);
    await expect(native.vaultStatus()).rejects.toBeInstanceOf(TypeError);
  });

  it('treats the preview global as the native window', () => {
    delete (window as any).__MORV_IPC__;
    (window as any).__MORV__ = {};
    expect(inNativeShell()).toBe(true);
  });
});

describe('ethSignAndSend', () => {
  const ME = '0x' + 'Ab'.repeat(20);
  const OTHER = '0x' + 'cd'.repeat(20);

  it('records a sent transaction with its hash and time', async () => {
    const recordSentTx = vi.fn(async () => undefined);
    vi.doMock('../eth/rbf', () => ({ recordSentTx }));
    answer = async (cmd) => (cmd === 'eth_address' ? ME : { hash: '0xabc' });
    vi.spyOn(Date, 'now').mockReturnValue(1234);
    await expect(native.ethSignAndSend(stub({ to: '0x1' }))).resolves.toEqual({ hash: '0xabc' });
    expect(recordSentTx).toHaveBeenCalledWith({ to: '0x1' }, '0xabc', 1234, ME, false);
    expect(calls.map((c) => c[0])).toEqual(['eth_address', 'eth_sign_and_send', 'eth_address']);
    // A payment sent with its record is remembered as held by that record.
    await native.ethSendRecorded(stub({ to: '0x2' }), () => undefined);
    expect(recordSentTx).toHaveBeenLastCalledWith({ to: '0x2' }, '0xabc', 1234, ME, true);
  });

  it.each<[string, (n: number) => unknown]>([
    ['the account was switched during the send', (n) => (n === 0 ? ME : OTHER)],
    [
      'the address cannot be read',
      () => {
        throw 'vault is locked';
      },
    ],
  ])('records no sender when %s', async (_name, address) => {
    const recordSentTx = vi.fn(async () => undefined);
    vi.doMock('../eth/rbf', () => ({ recordSentTx }));
    let asked = 0;
    answer = async (cmd) => (cmd === 'eth_address' ? address(asked++) : { hash: '0xabc' });
    await native.ethSignAndSend(stub({}));
    expect(recordSentTx).toHaveBeenCalledWith({}, '0xabc', expect.any(Number), '', false);
  });

  it('answers with the result even when tracking fails', async () => {
    vi.doMock('../eth/rbf', () => {
      throw new Error('chunk failed');
    });
    answer = async () => ({ hash: '0xdef' });
    await expect(native.ethSignAndSend(stub({}))).resolves.toEqual({ hash: '0xdef' });
  });

  it('records nothing when the command fails', async () => {
    const recordSentTx = vi.fn();
    vi.doMock('../eth/rbf', () => ({ recordSentTx }));
    answer = async () => {
      throw 'insufficient funds';
    };
    await expect(native.ethSignAndSend(stub({}))).rejects.toBe('insufficient funds');
    expect(recordSentTx).not.toHaveBeenCalled();
  });

  /**
   * The node behind the queue: per chain the transactions it holds by nonce,
   * from `base` on, and a pending nonce that counts them up to the first gap,
   * less the ones it evicted since and the ones it does not count yet (a node
   * behind the one that took them). `status` answers for a hash: "pending"
   * while the node holds it, else "unknown"; a case may answer otherwise.
   */
  function queueNode(base: number) {
    const held = new Map<string, Map<number, string>>();
    const uncounted = new Set<string>();
    const pending = (chain: string) => {
      let n = base;
      while (held.get(chain)?.has(n) && !uncounted.has(`${chain}:${n}`)) n += 1;
      return n;
    };
    const node = {
      pending,
      accept: (req: { chain_id: string; nonce: string }, hash = '') => {
        if (!held.has(req.chain_id)) held.set(req.chain_id, new Map());
        held.get(req.chain_id)!.set(Number(req.nonce), hash);
      },
      evict: (chain: string, nonce: number) => held.get(chain)?.delete(nonce),
      lag: (chain: string, nonce: number) => uncounted.add(`${chain}:${nonce}`),
      status: async (hash: string): Promise<unknown> => ({
        state: [...held.values()].some((m) => [...m.values()].includes(hash)) ? 'pending' : 'unknown',
      }),
    };
    return node;
  }
  const moved = (pending: number, reviewed: number) =>
    `This account's next nonce is ${pending} now, not ${reviewed} as reviewed — another transaction went out or was dropped since the review. Nothing was signed; review again.`;

  it('signs one send at a time per owner and chain, and refuses a second send reviewed at the nonce the first took', async () => {
    vi.doMock('../eth/rbf', () => ({ recordSentTx: async () => undefined }));
    const releases: Array<() => void> = [];
    const signed: Array<{ chain_id: string; nonce: string }> = [];
    const node = queueNode(7);
    let n = 0;
    (window as any).__MORV_IPC__.invoke = (cmd: string, args: any) => {
      if (cmd === 'eth_address') return Promise.resolve(ME);
      if (cmd === 'eth_account_info') return Promise.resolve({ nonce: String(node.pending(args.rpc ? '137' : '1')) });
      signed.push(args.req);
      const hash = `0x${++n}`;
      return new Promise((resolve) => releases.push(() => (node.accept(args.req, hash), resolve({ hash }))));
    };
    const flush = () => new Promise((r) => setTimeout(r, 0));
    // The sends out so far; the two chains' queues are apart, so their order between them is not fixed.
    const outs = () => signed.map((r) => [r.chain_id, r.nonce]).sort();
    // Two panels reviewed on the same account state: both froze nonce 7 on chain 1.
    const a = native.ethSignAndSend(stub({ chain_id: '1', nonce: '7', to: '0xa' }));
    const b = native.ethSignAndSend(stub({ chain_id: '1', nonce: '7', to: '0xb' }));
    const polygon = native.ethSignAndSend(stub({ chain_id: '137', nonce: '7', to: '0xc', rpc: 'https://p' }));
    // The queue loads with the first send: wait until both chains' first sends are out.
    await vi.waitFor(() =>
      expect(outs()).toEqual([
        ['1', '7'],
        ['137', '7'],
      ]),
    );
    await flush();
    expect(outs()).toEqual([
      ['1', '7'],
      ['137', '7'],
    ]);
    releases.shift()!();
    await a;
    // The second is signed at no other nonce than the one it showed: it is refused, and says to review again.
    await expect(b).rejects.toThrow(moved(8, 7));
    releases.forEach((r) => r());
    await polygon;
    expect(outs()).toEqual([
      ['1', '7'],
      ['137', '7'],
    ]);
    // Reviewed again, it holds the next nonce and goes out at it.
    const again = native.ethSignAndSend(stub({ chain_id: '1', nonce: '8', to: '0xb' }));
    await vi.waitFor(() => expect(signed).toHaveLength(3));
    releases[releases.length - 1]();
    await expect(again).resolves.toEqual({ hash: '0x3' });
    // A later send read with a fresher nonce keeps it: another device sent meanwhile.
    for (let k = 9; k < 12; k++) node.accept({ chain_id: '1', nonce: String(k) });
    const c = native.ethSignAndSend(stub({ chain_id: '1', nonce: '12', to: '0xd' }));
    await vi.waitFor(() => expect(signed).toHaveLength(4));
    releases[releases.length - 1]();
    await c;
    expect(signed.map((r) => r.nonce)).toEqual(['7', '7', '8', '12']);
  });

  type QueueNode = ReturnType<typeof queueNode>;
  const stillKnown = (state: string) =>
    `This wallet already sent a transaction at nonce 3, and the node still knows it (${state}) though it does not count it yet. Nothing was signed; review again in a moment.`;
  const notTold = (why: string) =>
    `The node could not say whether it still holds the transaction this wallet sent at nonce 3, so nothing was signed — try again in a moment. (${why})`;
  let queueOwners = 0;
  // After a first send at nonce 3, what the node did meanwhile, the nonce the second send was reviewed at,
  // and where it goes out, or why it is refused.
  it.each<
    [
      string,
      (node: QueueNode, replace: () => Promise<unknown>) => unknown,
      string,
      { at: string } | { refused: string },
    ]
  >([
    ['the node still holds the last send: a review at the next nonce goes out', () => undefined, '4', { at: '4' }],
    [
      'the node still holds the last send: a review at its nonce is refused',
      () => undefined,
      '3',
      { refused: moved(4, 3) },
    ],
    [
      'the node evicted the last send: a review at its nonce fills it instead of going past a gap',
      (node) => node.evict('5', 3),
      '3',
      { at: '3' },
    ],
    [
      'a review read before an eviction is refused, never lowered',
      (node) => node.evict('5', 3),
      '4',
      { refused: moved(3, 4) },
    ],
    [
      'another device sent meanwhile: the review that saw it stands',
      (node) => node.accept({ chain_id: '5', nonce: '4' }),
      '5',
      { at: '5' },
    ],
    [
      'another device sent meanwhile: a review that did not see it is refused',
      (node) => node.accept({ chain_id: '5', nonce: '4' }),
      '4',
      { refused: moved(5, 4) },
    ],
    [
      'the node does not count the last send yet but holds it',
      (node) => node.lag('5', 3),
      '3',
      { refused: stillKnown('pending') },
    ],
    [
      'the node does not count the last send yet but has it mined',
      (node) => {
        node.lag('5', 3);
        node.status = async () => ({ state: 'mined' });
      },
      '3',
      { refused: stillKnown('mined') },
    ],
    [
      'the node does not count a replacement at the nonce yet: the replacement is what is asked for',
      async (node, replace) => {
        await replace();
        node.lag('5', 3);
      },
      '3',
      { refused: stillKnown('pending') },
    ],
    [
      'the node cannot say what became of the last send',
      (node) => {
        node.evict('5', 3);
        node.status = async () => {
          throw 'eth rpc request failed: timeout';
        };
      },
      '3',
      { refused: notTold('eth rpc request failed: timeout') },
    ],
    [
      'the node answers oddly about the last send',
      (node) => {
        node.evict('5', 3);
        node.status = async () => ({ state: 'gone' });
      },
      '3',
      { refused: notTold('the node gave an answer that could not be read') },
    ],
  ])('%s', async (_name, meanwhile, reviewed, want) => {
    vi.doMock('../eth/rbf', () => ({ recordSentTx: async () => undefined }));
    const node = queueNode(3);
    const signed: string[] = [];
    // An account of its own: the queue remembers what it sent for the page session.
    const owner = '0x' + (0x20 + ++queueOwners).toString(16).repeat(20);
    (window as any).__MORV_IPC__.invoke = async (cmd: string, args: any) => {
      if (cmd === 'eth_address') return owner;
      if (cmd === 'eth_account_info') return { nonce: String(node.pending('5')) };
      if (cmd === 'eth_tx_status') return node.status(args.hash);
      signed.push(args.req.nonce);
      const hash = `0x${signed.length}`;
      node.accept(args.req, hash);
      return { hash };
    };
    await native.ethSignAndSend(stub({ chain_id: '5', nonce: '3', to: '0xa' }));
    await meanwhile(node, () =>
      native.ethReplaceTx(stub({ chain_id: '5', nonce: '3', to: '0xa', max_fee_per_gas: '2' })),
    );
    const before = [...signed];
    const out = await native.ethSignAndSend(stub({ chain_id: '5', nonce: reviewed, to: '0xb' })).then(
      () => undefined,
      (e: unknown) => e,
    );
    if ('at' in want) {
      expect(out).toBeUndefined();
      expect(signed).toEqual([...before, want.at]);
    } else {
      expect((out as Error).message).toBe(want.refused);
      expect(signed).toEqual(before);
    }
  });

  it('signs nothing when the node cannot be asked for the next nonce', async () => {
    vi.doMock('../eth/rbf', () => ({ recordSentTx: async () => undefined }));
    const asked: string[] = [];
    (window as any).__MORV_IPC__.invoke = async (cmd: string) => {
      asked.push(cmd);
      if (cmd === 'eth_address') return '0x' + 'e1'.repeat(20);
      if (cmd === 'eth_account_info') throw 'eth rpc request failed: connection refused';
      return { hash: '0x1' };
    };
    await expect(native.ethSignAndSend(stub({ chain_id: '5', nonce: '3', to: '0xa' }))).rejects.toThrow(
      "The node could not be asked for this account's next nonce, so nothing was signed — try again in a moment. (eth rpc request failed: connection refused)",
    );
    expect(asked).not.toContain('eth_sign_and_send');
  });

  it('lets the next send through after a failed one, with the nonce the failed one did not use', async () => {
    vi.doMock('../eth/rbf', () => ({ recordSentTx: async () => undefined }));
    const signed: string[] = [];
    (window as any).__MORV_IPC__.invoke = (cmd: string, args: any) => {
      if (cmd === 'eth_address') return Promise.resolve(OTHER);
      if (cmd === 'eth_account_info') return Promise.resolve({ nonce: '3' });
      signed.push(args.req.nonce);
      return args.req.to === '0xbad' ? Promise.reject('intrinsic gas too low') : Promise.resolve({ hash: '0xok' });
    };
    await expect(native.ethSignAndSend(stub({ chain_id: '5', nonce: '3', to: '0xbad' }))).rejects.toBe(
      'intrinsic gas too low',
    );
    await expect(native.ethSignAndSend(stub({ chain_id: '5', nonce: '3', to: '0xgood' }))).resolves.toEqual({
      hash: '0xok',
    });
    expect(signed).toEqual(['3', '3']);
  });
});
