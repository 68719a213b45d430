import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChainFreshness, stalenessWarning } from './ChainFreshness';
import { chainById } from './registry';
import { useServices } from '../../tests/unit/services';

const services = useServices();
const NOW = Date.parse('2025-03-01T12:00:00Z');
const ago = (s: number) => new Date(NOW - s * 1000).toISOString();
const status = (sync: Record<string, unknown>) => ({ result: { sync_info: sync } });

describe('the staleness rule', () => {
  it.each<[string, unknown, string]>([
    [
      'a block 181 s old',
      status({ latest_block_time: ago(181), catching_up: false }),
      "Zidad's last block is 181s old — the endpoint may be stale.",
    ],
    ['a block exactly 180 s old', status({ latest_block_time: ago(180) }), ''],
    ['a fresh block with a nanosecond time', status({ latest_block_time: '2025-03-01T11:59:59.123456789Z' }), ''],
    [
      'a node catching up',
      status({ latest_block_time: ago(1), catching_up: true }),
      "Zidad's node is still catching up — balances and fees may be behind the tip.",
    ],
    ['an unparsable time', status({ latest_block_time: 'yesterday' }), ''],
    ['no sync info', { result: {} }, ''],
    [
      'seconds rounded to the nearest',
      status({ latest_block_time: ago(200.5) }),
      "Zidad's last block is 201s old — the endpoint may be stale.",
    ],
  ])('%s', (_name, reply, want) => {
    expect(stalenessWarning('Zidad', reply, NOW)).toBe(want);
  });
});

describe('ChainFreshness', () => {
  let host: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    host = document.createElement('div');
  });
  afterEach(() => {
    render(null, host);
    vi.useRealTimers();
  });

  it('warns of a surface that is not live at once and of a stale node after its status', async () => {
    const zidad = { ...chainById('zidad')!, status: 'preview', statusLabel: 'preview read' };
    services.answer({ 'https://zidad.morv.example/rpc/status': { body: status({ latest_block_time: ago(300) }) } });
    await act(async () => render(<ChainFreshness chain={zidad} />, host));
    expect(host.querySelector('.send-hint.send-hint-bad')?.textContent).toBe(
      'Zidad is a preview read surface, not a verified-live endpoint — review carefully before signing.',
    );
    await vi.waitFor(() =>
      expect(host.querySelector('.send-warn')?.textContent).toBe(
        "Zidad's last block is 300s old — the endpoint may be stale.",
      ),
    );
    const block = host.querySelector('.chain-freshness')!;
    expect(block.getAttribute('role')).toBe('status');
    expect([...block.children].map((c) => c.className)).toEqual(['send-hint send-hint-bad', 'send-warn']);
    expect(services.seen()).toEqual(['GET https://zidad.morv.example/rpc/status']);
  });

  it('renders nothing for a live chain whose node cannot be read', async () => {
    services.answer({ 'https://core.morv.example/rpc/status': { status: 503, body: {} } });
    await act(async () => render(<ChainFreshness chain={chainById('morv')!} />, host));
    await vi.waitFor(() => expect(services.seen()).toHaveLength(1));
    expect(host.innerHTML).toBe('');
  });
});
