import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, expect, it } from 'vitest';
import { denomMetadata } from '../chains/denoms';
import { TokenList } from './EthGoldVaultPanel';

const host = document.createElement('div');
afterEach(() => render(null, host));

it("shows a token's logo from its metadata, and its letter without one", async () => {
  await act(async () =>
    render(
      <TokenList
        tokens={[
          { denom: 'uusdc', symbol: 'USDC', amount: '25' },
          { denom: 'uzeph', symbol: 'ZEPH', amount: '1' },
        ]}
      />,
      host,
    ),
  );
  const [usdc, zeph] = [...host.querySelectorAll('.vault-token')];
  expect(usdc.querySelector('img')?.getAttribute('src')).toBe(denomMetadata('uusdc')?.logo);
  expect(usdc.textContent).toBe('25USDC');
  expect(zeph.querySelector('img')).toBeNull();
  expect(zeph.querySelector('.token-fallback')?.textContent).toBe('Z');
});
