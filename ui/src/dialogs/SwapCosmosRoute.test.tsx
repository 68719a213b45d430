import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { useServices } from '../../tests/unit/services';
import { HOSTS } from '../config/hosts';
import { bech32Encode } from '../native/encoding';
import { SwapCosmosRoute } from './SwapCosmosRoute';
import { INJ_INTAKE_ADDRESS, QUOTE_EXPIRED_TEXT } from './swapRules';
import type { SwapRouteProps } from './swapRoute';

const ESTIMATE = {
  outAmount: 0.5,
  rate: 0.5,
  payUsd: 1,
  targetUsd: 2,
  priceSource: 'oracle',
} as unknown as NonNullable<SwapRouteProps['estimate']>;
const BASE: SwapRouteProps = {
  account: 'morv1x',
  pay: 'umorv',
  tgt: 'uusdc',
  amount: '1',
  estimate: undefined,
  estimateSettled: false,
  bridge: 'bridge1x',
  core: 'morv1x',
  canPay: true,
};

async function button(props: Partial<SwapRouteProps>, mode: 'core' | 'voucher' = 'core') {
  const host = document.body.appendChild(document.createElement('div'));
  onTestFinished(() => {
    render(null, host);
    host.remove();
  });
  await act(() => render(<SwapCosmosRoute mode={mode} {...BASE} {...props} />, host));
  const b = host.querySelector<HTMLButtonElement>('button.send-go')!;
  return { label: b.textContent, disabled: b.disabled, hint: host.querySelector('.send-hint')?.textContent ?? '' };
}

describe('a floored swap is reviewed only once its floor can be worked out', () => {
  it.each([
    ['while the estimate is being fetched', { estimateSettled: false }, true, 'Waiting for the estimate…'],
    ['once the estimate answered', { estimateSettled: true, estimate: ESTIMATE }, false, 'Review conversion'],
    [
      'once no price came back (signed with no floor, and said so)',
      { estimateSettled: true, estimate: null },
      false,
      'Review conversion',
    ],
    ['for a zero amount', { amount: '0', estimateSettled: true, estimate: ESTIMATE }, true, 'Review conversion'],
    ['for a negative amount', { amount: '-1', estimateSettled: true, estimate: ESTIMATE }, true, 'Review conversion'],
    [
      'while an interrupted payment is being settled',
      { estimateSettled: true, estimate: ESTIMATE, canPay: false },
      true,
      'Review conversion',
    ],
  ])('%s', async (_case, props, disabled, label) => {
    for (const mode of ['core', 'voucher'] as const) {
      const b = await button(props, mode);
      expect([b.disabled, b.label]).toEqual([disabled, label]);
      if ((props as { estimate?: unknown }).estimate === null) expect(b.hint).toContain('signed with no floor');
    }
  });
});

describe('an INJ quote being signed', () => {
  const services = useServices();
  const T0 = Date.parse('2026-03-02T10:00:00Z');
  const BRIDGE = bech32Encode('bridge', new Uint8Array(20).fill(7));
  const HASH = 'AB'.repeat(32);
  let signed: (reply: unknown) => void;
  const broadcasts: unknown[] = [];

  beforeEach(() => {
    broadcasts.length = 0;
    (window as any).__MORV_IPC__ = {
      invoke: async (cmd: string, args: any) => {
        if (cmd === 'simulate') return { gas_used: '90000' };
        if (cmd === 'sign_and_broadcast') {
          broadcasts.push(args.req.intent);
          return new Promise((ok) => (signed = ok));
        }
        if (cmd === 'basis_load') return '';
        if (cmd === 'basis_save') return null;
        throw new Error(`unanswered ${cmd}`);
      },
    };
  });
  afterEach(() => {
    vi.useRealTimers();
    delete (window as any).__MORV_IPC__;
  });

  /** Waits on real time (only the page's clock and its interval are faked) until the state shows. */
  async function until(ok: () => boolean) {
    for (let i = 0; !ok(); i++) {
      if (i > 2000) throw new Error('the state never showed');
      await act(() => new Promise<void>((r) => setTimeout(r, 5)));
    }
  }

  // The countdown ticks each second from the review on; Convert is pressed 5 ms
  // before the tick that finds less than a whole second left. The confirm
  // takes the quote (over a second was left), and the tick falls after the
  // render that shows "Broadcasting…" but before the effects after it.
  it('is never dropped by a tick between the render that shows the signing and the effects after it', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'], now: T0 });
    services.answer({
      [`https://${HOSTS.bridge_host}/api/bridge/intake/quote`]: {
        body: {
          public_status: 'quote_ready',
          quote_id: 'q-1',
          source_denom: 'uinj',
          source_amount_base_units: '1500000000000000000',
          net_output_tokens: '0.0187',
          bridge_fee_source_tokens: '0.01',
          expires_at: new Date(T0 + 2_998).toISOString(),
          payment_instruction: { send_to_address: INJ_INTAKE_ADDRESS, memo: 'bridge-quote:q-1' },
        },
      },
    });
    const host = document.body.appendChild(document.createElement('div'));
    onTestFinished(() => {
      render(null, host);
      host.remove();
    });
    await act(() =>
      render(<SwapCosmosRoute mode="inj" {...BASE} pay="uinj" tgt="ueth" amount="1.5" bridge={BRIDGE} />, host),
    );
    const go = () => host.querySelector<HTMLButtonElement>('button.send-go')!;
    const row = () =>
      [...host.querySelectorAll('div')].find((d) => d.textContent?.startsWith('Quote expires in'))?.textContent ?? '';
    await until(() => go().textContent === 'Review conversion' && !go().disabled);
    go().click();
    await until(() => go().textContent === 'Convert — pay 1.5 INJ for ETH' && row().endsWith('2s'));

    await act(() => void vi.advanceTimersByTime(1_995));
    expect(row()).toMatch(/1s$/);
    go().click();
    for (let i = 0; i < 20 && go().textContent !== 'Broadcasting…'; i++) await Promise.resolve();
    expect(go().textContent).toBe('Broadcasting…');
    vi.advanceTimersByTime(10);

    signed({ txhash: HASH, code: 0, raw_log: '', pending: false });
    await until(() => (host.textContent ?? '').includes('INJ sent to the Bridge pool'));
    expect(broadcasts).toEqual([
      { kind: 'send', to: INJ_INTAKE_ADDRESS, denom: 'uinj', amount: '1500000000000000000' },
    ]);
    expect(host.querySelector('[role="alert"]')?.textContent ?? '').not.toContain(QUOTE_EXPIRED_TEXT);
  });
});
