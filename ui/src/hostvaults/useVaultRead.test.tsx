import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type * as v from '../services/vaults';
import { useControlSurface } from './useControlSurface';
import { useDemoVaultView } from './useDemoVaultView';
import { useEthProvisioning } from './useEthProvisioning';
import { useVaultInspection } from './useVaultInspection';
import { useServices, type MockReply } from '../../tests/unit/services';

const services = useServices();
const BASE = 'https://bridge.morv.example/native-vault';
const OWNER = '0x52908400098527886E0F7030069857D2E4169EE7';
const COSMOS = 'morv1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnuslpjy';

describe('hooks', () => {
  let host: HTMLElement;
  let seen: v.LoadState<unknown>[];
  beforeEach(() => {
    host = document.createElement('div');
    seen = [];
  });
  afterEach(() => {
    render(null, host);
  });
  function Probe({ use }: { use: () => v.LoadState<unknown> }) {
    seen.push(use());
    return null;
  }
  const show = (use: () => v.LoadState<unknown>) => act(() => render(<Probe use={use} />, host));
  const last = () => seen[seen.length - 1];
  const settled = () => vi.waitFor(() => expect(last().loading).toBe(false));

  const VIEW = {
    native_asset: 'native_btc',
    asset_denom: 'ubtc',
    host_chain_id: 'bitcoin',
    asset_grade: 'gold_backed',
    silver_denom: 'usilver',
    host_vault_address: 'bc1q',
    cosmos_address: COSMOS,
    status: 'finalized',
    finalized_height: 840000,
    confirming_blocks_left: 0,
    btc_utxos: {
      spendable_sats: '150000',
      spendable_outpoints: 2,
      pending_sats: '0',
      pending_outpoints: 0,
      dust_sats: '546',
      dust_outpoints: 1,
    },
    reader_wording: { custody_line: 'held in your vault', metadata_line: 'from zidad' },
    no_bridge_sell_redeem_wrap: true,
    query_reads_admitted_cache_only: false,
    zidad_metadata_required: true,
  };

  it('reads the demo view once on mount, every member', async () => {
    services.answer({ [`${BASE}/demo`]: { body: { report: { wallet_view: { ...VIEW, unread: 1 } } } } });
    await show(() => useDemoVaultView());
    await settled();
    expect(last()).toEqual({ loading: false, data: VIEW });
    expect(seen.some((s) => s.loading)).toBe(true);
    expect(services.seen()).toEqual([`GET ${BASE}/demo`]);
  });

  it.each<[string, MockReply, unknown]>([
    ['without a demo view', { body: { report: {} } }, { loading: false, error: 'no demo view' }],
    ['a failing service', { status: 500, body: {} }, { loading: false, error: '500 Internal Server Error' }],
    ['a body that is not JSON', { body: '<html>' }, { loading: false, error: expect.stringMatching(/JSON/) }],
    ['a dropped connection', { drop: true }, { loading: false, error: 'fetch failed' }],
  ])('reports %s as an error, not an exception', async (_name, reply, want) => {
    services.answer({ [`${BASE}/demo`]: reply });
    await show(() => useDemoVaultView());
    await settled();
    expect(last()).toEqual(want);
  });

  it('reads the control surface, and an empty one when the reply has none', async () => {
    const entry = {
      Kind: 'cosmos_native_settled',
      EntryID: 'e1',
      HostID: 'h',
      HostChainID: '1',
      UserVaultID: 'uv',
      UserVaultAddress: '0xa',
      AssetDenom: 'ueth',
      CosmosAddress: COSMOS,
      SettledDenom: 'usilver',
      SettledAmount: '77',
      SettledReceiptRef: 'bridge-intake-eth-opening-9',
      SettledSourceRouteID: 'r',
    };
    services.answer({
      [`${BASE}/control-surface/${COSMOS}`]: {
        body: { control_surface: { CosmosAddress: COSMOS, Entries: [entry], VaultCount: 3 } },
      },
    });
    await show(() => useControlSurface(` ${COSMOS} `));
    await settled();
    expect(last()).toEqual({ loading: false, data: { CosmosAddress: COSMOS, Entries: [entry], VaultCount: 3 } });

    services.answer({ [`${BASE}/control-surface/${COSMOS}`]: { status: 404, body: { message: 'no record' } } });
    await show(() => useControlSurface(COSMOS, '1'));
    await vi.waitFor(() => expect(last().data).toEqual({ CosmosAddress: COSMOS, Entries: [], VaultCount: 0 }));
    expect(services.seen()).toEqual([`GET ${BASE}/control-surface/${COSMOS}`, `GET ${BASE}/control-surface/${COSMOS}`]);
  });

  it('reads a vault inspection, or notFound', async () => {
    const url = `${BASE}/wallet/${COSMOS}/host%2F1/uv-9`;
    services.answer({ [url]: { body: { record: { inspection: { wallet_view: VIEW } } } } });
    await show(() => useVaultInspection(COSMOS, 'host/1', 'uv-9'));
    await settled();
    expect(last()).toEqual({ loading: false, data: VIEW });
    services.answer({ [url]: { status: 404, body: { record: {} } } });
    await show(() => useVaultInspection(COSMOS, 'host/1', ' uv-9 '));
    await act(() => render(null, host));
    await show(() => useVaultInspection(COSMOS, 'host/1', 'uv-9'));
    await vi.waitFor(() => expect(last()).toEqual({ loading: false, notFound: true }));
  });

  it.each<[string, () => v.LoadState<unknown>]>([
    ['a control surface without address', () => useControlSurface('  ')],
    ['an inspection without a user vault id', () => useVaultInspection(COSMOS, 'h', '')],
    ['provisioning with an owner of 39 digits', () => useEthProvisioning(COSMOS, `0x${'a'.repeat(39)}`)],
    ['provisioning without holder', () => useEthProvisioning('', OWNER)],
  ])('stays idle for %s and sends nothing', async (_name, use) => {
    await show(use);
    expect(seen.every((s) => JSON.stringify(s) === '{"loading":false}')).toBe(true);
    expect(services.seen()).toEqual([]);
  });

  it('reads the provisioning packet under a host, and says when there is none', async () => {
    const url = `${BASE}/eth-user-provision/${COSMOS}/${OWNER}/polygon-pos-mainnet`;
    services.answer({ [url]: { body: { provisioning: { predicted_address: '0xP', calldata: '0x00' } } } });
    await show(() => useEthProvisioning(COSMOS, OWNER, 'polygon-pos-mainnet'));
    await settled();
    expect(last().data).toMatchObject({
      predicted_address: '0xP',
      calldata: '0x00',
      permissionless: false,
      additional_assigned_vaults: undefined,
    });
    services.answer({ [url]: { body: {} } });
    await show(() => useEthProvisioning(COSMOS, OWNER, 'polygon-pos-mainnet', 'again'));
    await vi.waitFor(() => expect(last()).toEqual({ loading: false, error: 'no provisioning packet' }));
  });
});
