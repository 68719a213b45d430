import { keccak_256 } from '@noble/hashes/sha3';
import { describe, expect, it } from 'vitest';
import * as v from './vaults';
import { useServices, type MockReply } from '../../tests/unit/services';

const services = useServices();
const BASE = 'https://bridge.morv.example/native-vault';
const OWNER = '0x52908400098527886E0F7030069857D2E4169EE7';
const COSMOS = 'morv1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnuslpjy';

describe('fixed records', () => {
  it('names the host chains, the gold floors and the vault-call constants', () => {
    expect(v.ETHEREUM_HOST).toEqual({
      hostID: '',
      label: 'Ethereum',
      chainId: '1',
      rpc: '',
      explorerTx: 'https://etherscan.io/tx/',
      explorerAddr: 'https://etherscan.io/address/',
      gasAsset: 'ETH',
    });
    expect(v.POLYGON_HOST).toEqual({
      hostID: 'polygon-pos-mainnet',
      label: 'Polygon PoS',
      chainId: '137',
      rpc: 'https://polygon-bor-rpc.publicnode.com',
      explorerTx: 'https://polygonscan.com/tx/',
      explorerAddr: 'https://polygonscan.com/address/',
      gasAsset: 'POL',
    });
    expect(
      Object.values(v.GOLD_HOST_ASSETS).map((a) => [
        a.denom,
        a.symbol,
        a.host.label,
        a.provisionPoolPath,
        a.flipPath,
        a.goldFloorWei,
      ]),
    ).toEqual([
      ['ueth', 'ETH', 'Ethereum', '/eth-user-provision-via-pool', '/eth-user-flip-fund', '10000000000000000'],
      ['upol', 'POL', 'Polygon PoS', '/pol-user-provision-via-pool', '/pol-user-flip-fund', '10000000000000000000'],
    ]);
    expect(v.USER_WITHDRAW_SELECTOR).toBe('f4c6d9e0');
  });

  it('keeps the pool address in EIP-55 mixed case', () => {
    const hex = v.BRIDGE_POOL_EVM_ADDRESS.slice(2);
    const hash = [...keccak_256(new TextEncoder().encode(hex.toLowerCase()))]
      .map((b) => b.toString(16).padStart(2, '0'))
      .join('');
    const checksummed = [...hex.toLowerCase()]
      .map((c, i) => (parseInt(hash[i], 16) >= 8 ? c.toUpperCase() : c))
      .join('');
    expect(v.BRIDGE_POOL_EVM_ADDRESS).toBe(`0x${checksummed}`);
    expect(v.isEthAddress(v.BRIDGE_POOL_EVM_ADDRESS)).toBe(true);
  });
});

describe('plain reads', () => {
  it.each<[string, MockReply, unknown]>([
    ['a 2xx body', { body: { a: 1 } }, { a: 1 }],
    ['a 404 body, read like any other', { status: 404, body: { message: 'none' } }, { message: 'none' }],
    ['a 502', { status: 502, body: {} }, '502 Bad Gateway'],
    ['a 502 without status text', { status: 502, statusText: '', body: {} }, '502'],
    ['a 404 that is not JSON', { status: 404, body: 'nope' }, /JSON/],
  ])('fetchVaultJson: %s', async (_name, reply, want) => {
    services.answer({ [`${BASE}/demo`]: reply });
    const got = v.fetchVaultJson(`${BASE}/demo`);
    if (typeof want === 'string' || want instanceof RegExp) await expect(got).rejects.toThrow(want);
    else expect(await got).toEqual(want);
  });

  it('reads the provisioning packet of any owner, validated or not', async () => {
    const owner = `0x${'a'.repeat(39)}`;
    const url = `${BASE}/eth-user-provision/${COSMOS}/${owner}/polygon-pos-mainnet`;
    services.answer({
      [url]: {
        body: {
          provisioning: {
            predicted_address: '0xP',
            account_user_owner: owner,
            cosmos_holder_address: COSMOS,
            intake_contract: '0xI',
            function_selector: '0x1234abcd',
            calldata: '0x1234abcd00',
            user_controls_withdrawal: true,
            protocol_cannot_seize: true,
            permissionless: false,
            pool_gas_sponsorship_optional: true,
            additional_assigned_vaults: ['0xA', '0xB'],
            other: 'x',
          },
        },
      },
    });
    expect(await v.fetchProvisioning(` ${COSMOS} `, ` ${owner} `, ' polygon-pos-mainnet ')).toEqual({
      predicted_address: '0xP',
      account_user_owner: owner,
      cosmos_holder_address: COSMOS,
      intake_contract: '0xI',
      function_selector: '0x1234abcd',
      calldata: '0x1234abcd00',
      user_controls_withdrawal: true,
      protocol_cannot_seize: true,
      permissionless: false,
      pool_gas_sponsorship_optional: true,
      additional_assigned_vaults: ['0xA', '0xB'],
    });
    expect(services.seen()).toEqual([`GET ${url}`]);
    await expect(v.fetchProvisioning(COSMOS, OWNER, '')).rejects.toThrow('no provisioning packet for this vault');
    expect(services.seen()[1]).toBe(`GET ${BASE}/eth-user-provision/${COSMOS}/${OWNER}`);
  });

  it('reads the Zephyr gold-vault status', async () => {
    const url = `${BASE}/zeph-user-gold-vault-status/${COSMOS}`;
    services.answer({
      [url]: {
        body: {
          cosmos: COSMOS,
          has_vault: true,
          vault_subaddress: '8Zsub',
          balance_atomic: 3000000000000,
          unlocked_atomic: '1000000000000',
          locked_atomic: '2000000000000',
          blocks_to_unlock: 4,
          pending: false,
          settled: true,
          block_time_seconds: 120,
          est_seconds_to_unlock: 480,
        },
      },
    });
    expect(await v.fetchZephGoldVaultStatus(` ${COSMOS}`)).toEqual({
      cosmos: COSMOS,
      has_vault: true,
      vault_subaddress: '8Zsub',
      balance_atomic: '3000000000000',
      unlocked_atomic: '1000000000000',
      locked_atomic: '2000000000000',
      blocks_to_unlock: 4,
      pending: false,
      settled: true,
      block_time_seconds: 120,
      est_seconds_to_unlock: 480,
    });
    services.answer({ [url]: { status: 503, body: { message: 'later' } } });
    await expect(v.fetchZephGoldVaultStatus(COSMOS)).rejects.toThrow('ZEPH gold-vault status unavailable (503)');
    await expect(v.fetchZephGoldVaultStatus('  ')).rejects.toThrow('cosmos holder required');
    expect(services.seen()).toHaveLength(2);
  });

  it('reads delegations with their fallbacks', async () => {
    const url = `${BASE}/eth-delegations/${OWNER}`;
    services.answer({
      [url]: {
        body: {
          value_live: true,
          bonds: [
            { venue: 'lido', current_value_wei: '1050', accrued_wei: '50', stake_tx: '0xs', deposit_tx: '0xd' },
            {
              venue: 'rp',
              current_value_wei: '10',
              accrued_wei: '1',
              principal_wei: '8',
              stake_tx: '',
              deposit_tx: '',
            },
          ],
        },
      },
    });
    const got = await v.fetchEthDelegations(` ${OWNER} `);
    expect(got.value_live).toBe(true);
    expect(got.bonds[0]).toEqual({
      venue: 'lido',
      current_value_wei: '1050',
      accrued_wei: '50',
      principal_wei: undefined,
      stake_tx: '0xs',
      deposit_tx: '0xd',
    });
    services.answer({ [url]: { body: { bonds: 'x' } } });
    expect(await v.fetchEthDelegations(OWNER)).toEqual({ bonds: [], value_live: false });
    services.answer({ [url]: { status: 500, body: { message: 'indexer behind' } } });
    await expect(v.fetchEthDelegations(OWNER)).rejects.toThrow('indexer behind');
    services.answer({ [url]: { status: 500, body: 'oops' } });
    await expect(v.fetchEthDelegations(OWNER)).rejects.toThrow('delegations read failed (500)');
  });

  it('reads the USDC balance', async () => {
    const url = `${BASE}/eth-usdc-balance/${OWNER}`;
    services.answer({ [url]: { body: { balance: '12.5', balance_base_units: '12500000', other: 1 } } });
    expect(await v.fetchEthUsdcBalance(OWNER)).toEqual({ balance: '12.5', balance_base_units: '12500000' });
    services.answer({ [url]: { status: 502, body: { message: 'not this one' } } });
    await expect(v.fetchEthUsdcBalance(OWNER)).rejects.toThrow('usdc balance read failed (502)');
  });
});

describe('values in request paths', () => {
  it('sends a value holding "../" and "?" inside its segment, and nothing for ".."', async () => {
    await expect(v.fetchProvisioning(COSMOS, '..', '')).rejects.toThrow('invalid path segment');
    services.answer({});
    await expect(v.fetchEthUsdcBalance('../../demo?')).rejects.toThrow();
    expect(services.seen()).toEqual([`GET ${BASE}/eth-usdc-balance/..%2F..%2Fdemo%3F`]);
  });
});

describe('writing routes', () => {
  const post = (path: string, reply: MockReply) => services.answer({ [`${BASE}${path}`]: reply });
  it.each<[string, () => Promise<unknown>, string, string, object, unknown]>([
    [
      'requestPoolProvisioning',
      () => v.requestPoolProvisioning('/eth-user-provision-via-pool', ` ${COSMOS} `, ` ${OWNER} `),
      '/eth-user-provision-via-pool',
      `{"cosmos":"${COSMOS}","eth_owner":"${OWNER}","broadcast":false}`,
      { status: 'already_deployed', est_gas_fee_wei: '21000', tx_hash: '0xt', x: 1 },
      { status: 'already_deployed', est_gas_fee_wei: '21000', tx_hash: '0xt' },
    ],
    [
      'requestSilverToGoldFlip',
      () => v.requestSilverToGoldFlip('/pol-user-flip-fund', COSMOS, OWNER, '10', true),
      '/pol-user-flip-fund',
      `{"cosmos":"${COSMOS}","eth_owner":"${OWNER}","amount_wei":"10","broadcast":true}`,
      {
        amount_wei: '10',
        gas_reserve_wei: '2',
        provisioning_gas_debit_wei: '1',
        vault: '0xv',
        affordable: true,
        tx_hash: '0xt',
      },
      {
        amount_wei: '10',
        gas_reserve_wei: '2',
        provisioning_gas_debit_wei: '1',
        vault: '0xv',
        affordable: true,
        tx_hash: '0xt',
      },
    ],
    [
      'requestZephGoldVaultFlip',
      () => v.requestZephGoldVaultFlip(` ${COSMOS}`),
      '/zeph-user-gold-vault-flip',
      `{"cosmos":"${COSMOS}","amount_atomic":"","broadcast":false}`,
      { amount_atomic: '5', fee_atomic: '1', vault_subaddress: '8Z', affordable: false, host_txid: 'h' },
      { amount_atomic: '5', fee_atomic: '1', vault_subaddress: '8Z', affordable: false, host_txid: 'h' },
    ],
    [
      'zephVaultSwapToCosmos',
      () => v.zephVaultSwapToCosmos(` ${COSMOS} `, ' ATOM ', ' 7 ', true),
      '/zeph-vault-swap-to-cosmos',
      `{"cosmos":"${COSMOS}","target_asset":"ATOM","amount_atomic":"7","broadcast":true}`,
      {
        status: 'swept',
        detail: 'd',
        blocks_to_unlock: 0,
        est_seconds_to_unlock: 0,
        target_asset: 'ATOM',
        target_denom: 'uatom',
        output_base: '9',
        net_atomic: '6',
        swap_amount_atomic: '7',
        whole_vault: true,
        sweep_txid: 's',
      },
      {
        status: 'swept',
        detail: 'd',
        blocks_to_unlock: 0,
        est_seconds_to_unlock: 0,
        target_asset: 'ATOM',
        target_denom: 'uatom',
        output_base: '9',
        net_atomic: '6',
        swap_amount_atomic: '7',
        whole_vault: true,
        sweep_txid: 's',
      },
    ],
    [
      'ethDelegateOneStep',
      () => v.ethDelegateOneStep(` ${COSMOS}`, ` ${OWNER}`, 'lido', '0.5', '0xd'),
      '/eth-delegate-onestep',
      `{"cosmos":"${COSMOS}","eth_owner":"${OWNER}","venue":"lido","amount_eth":"0.5","deposit_tx":"0xd"}`,
      { lst_token: 'stETH', stake_tx: '0xs' },
      { lst_token: 'stETH', stake_tx: '0xs' },
    ],
    [
      'polDelegateOneStep',
      () => v.polDelegateOneStep(COSMOS, OWNER, 'stader', '10', '0xd'),
      '/pol-delegate-onestep',
      `{"cosmos":"${COSMOS}","eth_owner":"${OWNER}","venue":"stader","amount_pol":"10","deposit_tx":"0xd"}`,
      { lst_token: 'MaticX', stake_tx: '0xs' },
      { lst_token: 'MaticX', stake_tx: '0xs' },
    ],
    [
      'fetchSwapCapability',
      () => v.fetchSwapCapability(['ETH', 'ATOM'], ` ${COSMOS} `),
      '/swap-capability',
      `{"assets":["ETH","ATOM"],"recipient":"${COSMOS}"}`,
      {
        pairs: [
          {
            source_asset: 'ETH',
            target_asset: 'ATOM',
            available: true,
            source_family: 'ethereum_erc20',
            output_delivery: 'ibc',
          },
        ],
        detail: { ATOM: { delivery: 'inventory_voucher', deliverable: true } },
      },
      {
        pairs: [
          {
            source_asset: 'ETH',
            target_asset: 'ATOM',
            available: true,
            source_family: 'ethereum_erc20',
            output_delivery: 'ibc',
          },
        ],
        detail: { ATOM: { delivery: 'inventory_voucher', deliverable: true } },
      },
    ],
    [
      'quoteEthUsdc',
      () => v.quoteEthUsdc('1000'),
      '/eth-usdc-quote-eth',
      '{"amount_wei":"1000"}',
      { usdc_amount: '3.2' },
      { usdc_amount: '3.2' },
    ],
    [
      'deliverEthUsdc',
      () => v.deliverEthUsdc(` ${OWNER} `, '0xp'),
      '/eth-usdc-deliver',
      `{"eth_owner":"${OWNER}","pay_tx":"0xp","dry_run":false}`,
      { usdc_amount: '3.2', deliver_tx: '0xq' },
      { usdc_amount: '3.2', deliver_tx: '0xq' },
    ],
    [
      'ethVaultSwapToCosmos',
      () => v.ethVaultSwapToCosmos(` ${OWNER}`, ` ${COSMOS}`, ' ATOM', ' 0xp', false),
      '/eth-vault-swap-to-cosmos',
      `{"eth_owner":"${OWNER}","recipient":"${COSMOS}","target_asset":"ATOM","pay_tx":"0xp","broadcast":false}`,
      { status: 'delivered', target_denom: 'uatom', output_base: '5', delivery_form: 'inventory', extra: 1 },
      { status: 'delivered', target_denom: 'uatom', output_base: '5', delivery_form: 'inventory' },
    ],
    [
      'polVaultSwapToCosmos',
      () => v.polVaultSwapToCosmos(OWNER, COSMOS, 'OSMO', '0xp', true),
      '/pol-vault-swap-to-cosmos',
      `{"eth_owner":"${OWNER}","recipient":"${COSMOS}","target_asset":"OSMO","pay_tx":"0xp","broadcast":true}`,
      { status: 'quoted' },
      { status: 'quoted', target_denom: '', output_base: undefined, delivery_form: '' },
    ],
    [
      'polVaultSwapToEth',
      () => v.polVaultSwapToEth(` ${OWNER}`, ` ${OWNER}`, ' 0xp ', true),
      '/pol-vault-swap-to-eth',
      `{"eth_owner":"${OWNER}","recipient":"${OWNER}","pay_tx":"0xp","broadcast":true}`,
      { status: 'delivered', target_denom: 'ueth', output_base: '1', delivery_form: 'gold_straight_away' },
      { status: 'delivered', target_denom: 'ueth', output_base: '1', delivery_form: 'gold_straight_away' },
    ],
    [
      'ethVaultSwapToPol',
      () => v.ethVaultSwapToPol(OWNER, OWNER, '0xp', false),
      '/eth-vault-swap-to-pol',
      `{"eth_owner":"${OWNER}","recipient":"${OWNER}","pay_tx":"0xp","broadcast":false}`,
      { status: 'delivered', target_denom: 'upol', output_base: '2', delivery_form: '' },
      { status: 'delivered', target_denom: 'upol', output_base: '2', delivery_form: '' },
    ],
  ])('%s posts its body and reads its reply', async (_name, call, path, body, reply, want) => {
    post(path, { body: reply });
    expect(await call()).toEqual(want);
    const [request] = services.node.requests;
    expect([request.method, `https://${request.host}${request.path}${request.search}`]).toEqual([
      'POST',
      `${BASE}${path}`,
    ]);
    expect(request.headers['content-type']).toBe('application/json');
    expect(request.body).toBe(body);
  });

  it.each<[string, () => Promise<unknown>, string, string]>([
    [
      'requestPoolProvisioning',
      () => v.requestPoolProvisioning('/eth-user-provision-via-pool', COSMOS, OWNER),
      '/eth-user-provision-via-pool',
      'pool-funded provisioning unavailable (503)',
    ],
    [
      'requestSilverToGoldFlip',
      () => v.requestSilverToGoldFlip('/eth-user-flip-fund', COSMOS, OWNER, '1'),
      '/eth-user-flip-fund',
      'silver-to-gold flip unavailable (503)',
    ],
    [
      'requestZephGoldVaultFlip',
      () => v.requestZephGoldVaultFlip(COSMOS),
      '/zeph-user-gold-vault-flip',
      'ZEPH gold-vault flip unavailable (503)',
    ],
    [
      'ethDelegateOneStep',
      () => v.ethDelegateOneStep(COSMOS, OWNER, 'lido', '1', '0x'),
      '/eth-delegate-onestep',
      'delegate staking failed (503)',
    ],
    [
      'polDelegateOneStep',
      () => v.polDelegateOneStep(COSMOS, OWNER, 'x', '1', '0x'),
      '/pol-delegate-onestep',
      'POL delegate staking failed (503)',
    ],
    ['quoteEthUsdc', () => v.quoteEthUsdc('1'), '/eth-usdc-quote-eth', 'request failed (503)'],
    [
      'ethVaultSwapToPol',
      () => v.ethVaultSwapToPol(OWNER, OWNER, '0x', false),
      '/eth-vault-swap-to-pol',
      'request failed (503)',
    ],
  ])('%s fails with its fallback text, or with the reply message', async (_name, call, path, fallback) => {
    post(path, { status: 503, body: { message: '' } });
    await expect(call()).rejects.toThrow(new Error(fallback));
    post(path, { status: 503, body: 'Service Unavailable' });
    await expect(call()).rejects.toThrow(new Error(fallback));
    post(path, { status: 503, body: { message: 'pool paused for maintenance' } });
    await expect(call()).rejects.toThrow(new Error('pool paused for maintenance'));
  });

  it.each<[string, () => Promise<unknown>, string]>([
    [
      'an empty holder',
      () => v.requestPoolProvisioning('/eth-user-provision-via-pool', '  ', OWNER),
      'cosmos holder required',
    ],
    [
      'an owner of 39 digits',
      () => v.requestSilverToGoldFlip('/eth-user-flip-fund', COSMOS, OWNER.slice(0, -1), '1'),
      'eth owner required',
    ],
    ['a Zephyr flip without holder', () => v.requestZephGoldVaultFlip(''), 'cosmos holder required'],
  ])('refuses %s before sending anything', async (_name, call, message) => {
    await expect(call()).rejects.toThrow(message);
    expect(services.seen()).toEqual([]);
  });
});

describe('labels', () => {
  it.each<[string | undefined, string]>([
    ['refused_insufficient_inventory', 'the Bridge does not hold enough of that asset to deliver right now'],
    ['refused_target_not_held_in_inventory', 'the Bridge does not hold enough of that asset to deliver right now'],
    ['refused_zero_output', 'the amount was too small to deliver once the route fee was taken'],
    ['refused_zero_net_source', 'the amount was too small to deliver once the route fee was taken'],
    ['deferred_below_min_output', 'the amount was below the minimum for this route'],
    ['vask_build_failed', 'the Bridge could not build the credit'],
    ['quoted', 'the Bridge planned the credit but did not execute it'],
    ['dry_run_planned', 'the Bridge planned the credit but did not execute it'],
    ['pool_paused', 'the Bridge answered "pool paused"'],
    ['', 'the Bridge did not confirm delivery'],
    [undefined, 'the Bridge did not confirm delivery'],
  ])('deliveryFailureText(%j)', (status, want) => {
    expect(v.deliveryFailureText(status)).toBe(want);
  });

  it.each<[string, string]>([
    ['gold_backed', 'Gold · backed'],
    ['pending_host_finality', 'Pending finality'],
    ['externalized_native_control', 'Externalized'],
    ['quarantined', 'Quarantined'],
    ['closed', 'Closed'],
    ['silver_pooled', 'silver_pooled'],
    ['', 'unknown'],
  ])('vaultGradeLabel(%j) is %j', (grade, want) => {
    expect(v.vaultGradeLabel(grade)).toBe(want);
  });

  it.each<[string, string, string]>([
    ['Native_eth', 'ueth', 'ETH'],
    ['', 'uzeph', 'ZEPH'],
    ['', 'adydx', 'ADYDX'],
    ['wrapped', '', 'WRAPPED'],
    ['', 'u', '?'],
  ])('vaultAssetSymbol(%j, %j) is %s', (native, denom, want) => {
    expect(v.vaultAssetSymbol({ native_asset: native, asset_denom: denom })).toBe(want);
  });

  it.each<[string, string]>([
    ['100000000', '1'],
    ['150000', '0.0015'],
    ['0', '0'],
    ['1', '0.00000001'],
    ['210000000000000', '2,100,000'],
  ])('formatSats(%s) is %s', (sats, want) => {
    expect(v.formatSats(sats)).toBe(want);
  });

  it.each<[string, boolean]>([
    [OWNER, true],
    [` ${OWNER.toLowerCase()} `, true],
    [OWNER.slice(0, -1), false],
    [`0X${OWNER.slice(2)}`, false],
    [`${OWNER}0`, false],
  ])('isEthAddress(%j) is %s', (text, want) => {
    expect(v.isEthAddress(text)).toBe(want);
  });

  it('counts only a delivered reply as delivered', () => {
    expect([v.isDelivered({ status: 'delivered' }), v.isDelivered({ status: 'quoted' }), v.isDelivered(null)]).toEqual([
      true,
      false,
      false,
    ]);
  });
});
