import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, onTestFinished } from 'vitest';
import { SwapCosmosRoute } from './SwapCosmosRoute';
import type { SwapRouteProps } from './swapRoute';

const ESTIMATE = { outAmount: 0.5, rate: 0.5, payUsd: 1, targetUsd: 2, priceSource: 'oracle' } as unknown as NonNullable<SwapRouteProps['estimate']>;
const BASE: SwapRouteProps = { account: 'morv1x', pay: 'umorv', tgt: 'uusdc', amount: '1', estimate: undefined, estimateSettled: false, bridge: 'bridge1x', core: 'morv1x', canPay: true };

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
    ['once no price came back (signed with no floor, and said so)', { estimateSettled: true, estimate: null }, false, 'Review conversion'],
    ['for a zero amount', { amount: '0', estimateSettled: true, estimate: ESTIMATE }, true, 'Review conversion'],
    ['for a negative amount', { amount: '-1', estimateSettled: true, estimate: ESTIMATE }, true, 'Review conversion'],
    ['while an interrupted payment is being settled', { estimateSettled: true, estimate: ESTIMATE, canPay: false }, true, 'Review conversion'],
  ])('%s', async (_case, props, disabled, label) => {
    for (const mode of ['core', 'voucher'] as const) {
      const b = await button(props, mode);
      expect([b.disabled, b.label]).toEqual([disabled, label]);
      if ('estimate' in props && props.estimate === null) expect(b.hint).toContain('signed with no floor');
    }
  });
});
