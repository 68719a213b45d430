// The reward basket's arithmetic: dust, merging rewards of many chains, and
// ETH amounts from wei.
import { denomInfo, type DenomInfo } from '../chains/denoms';
import { formatUnits } from '../chains/format';
import { CHAINS, type ChainRecord } from '../chains/registry';
import type { Coin } from '../native/chainReads';

/** The chains whose rewards the basket reads. */
export const BANK_CHAINS = CHAINS.filter((c) => c.queryMode === 'rest-bank');

/** Below 0.001 of a whole token (1 base unit with 3 decimals or fewer); unreadable amounts are dust. */
export function isDust(amount: string, decimals: number): boolean {
  if (!/^\d+$/.test(amount)) return true;
  const limit = decimals > 3 ? 10n ** BigInt(decimals - 3) : 1n;
  return BigInt(amount) < limit;
}

export interface BasketItem {
  key: string;
  display: DenomInfo;
  amount: bigint;
  chains: string[];
}

export interface BasketState {
  loading: boolean;
  items: BasketItem[];
  dustCount: number;
  hasAny: boolean;
  /** Chains whose reward total has an amount that does not read: left out, and named. */
  unreadable: string[];
}

export const EMPTY_BASKET: BasketState = { loading: false, items: [], dustCount: 0, hasAny: false, unreadable: [] };

/** Merges each chain's reward total by label and decimals; dust is counted, not listed; a total that did not read (null) is named. */
export function basketFrom(answers: readonly { chain: ChainRecord; total: readonly Coin[] | null }[]): BasketState {
  const items = new Map<string, BasketItem>();
  let dustCount = 0;
  const unreadable: string[] = [];
  for (const { chain, total } of answers) {
    if (total === null) {
      unreadable.push(chain.name);
      continue;
    }
    for (const coin of total) {
      const amount = (/^(\d+)/.exec(coin.amount) ?? [])[1] ?? '0';
      if (!coin.denom || BigInt(amount) === 0n) continue;
      const info = denomInfo(chain, coin.denom);
      if (isDust(amount, info.decimals)) {
        dustCount += 1;
        continue;
      }
      const key = `${info.label}:${info.decimals}`;
      const item = items.get(key) ?? { key, display: info, amount: 0n, chains: [] };
      item.amount += BigInt(amount);
      if (!item.chains.includes(chain.name)) item.chains.push(chain.name);
      items.set(key, item);
    }
  }
  const list = [...items.values()].sort(
    (a, b) => b.chains.length - a.chains.length || a.display.label.localeCompare(b.display.label),
  );
  return {
    loading: false,
    items: list,
    dustCount,
    hasAny: list.length > 0 || dustCount > 0 || unreadable.length > 0,
    unreadable,
  };
}

/** Coins split into shown and dust by their decimals on the chain. */
export function splitDust(chain: ChainRecord, coins: readonly Coin[]): { shown: Coin[]; dust: number } {
  const shown = coins.filter((c) => !isDust(c.amount, denomInfo(chain, c.denom).decimals));
  return { shown, dust: coins.length - shown.length };
}

/** ETH text of a wei amount (absolute value), cut to `digits` fraction digits, trailing zeros removed. */
export const ethText = (wei: bigint, digits = 6): string =>
  formatUnits(wei < 0n ? -wei : wei, 18, { places: digits, group: false });

export function signedEthText(wei: bigint): string {
  return `${wei < 0n ? '-' : '+'}${ethText(wei, 18)}`;
}
