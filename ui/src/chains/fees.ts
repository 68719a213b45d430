// Which fee tokens a transaction may pay with, and how much.
import { canonicalIntegerString } from './amounts';
import type { ChainRecord, FeeToken } from './registry';

/** The core chain's minimum: one base unit per this much gas, rounded up. */
const CORE_GAS_PER_UNIT = 400n;

/** The chain's first fee token, always, then its other fee tokens that the balances hold above zero, in registry order. */
export function feeTokenChoices(
  chain: Pick<ChainRecord, 'feeTokens'>,
  balances: readonly { denom: string; amount: unknown }[],
): FeeToken[] {
  const held = new Set(
    balances
      .filter((b) => {
        const amount = canonicalIntegerString(b.amount);
        return amount !== null && BigInt(amount) > 0n;
      })
      .map((b) => b.denom),
  );
  const [first, ...others] = chain.feeTokens;
  return first ? [first, ...others.filter((t) => held.has(t.denom))] : [];
}

const atLeastOne = (x: number): bigint => BigInt(Number.isFinite(x) ? Math.max(1, Math.ceil(x)) : 1);
const maxOne = (x: bigint): bigint => (x > 1n ? x : 1n);

/** gas × price rounded up, exact when the gas is integer text and the price a plain decimal. */
function gasTimesPrice(gas: number | string, price: string): bigint {
  const m = /^(\d+)(?:\.(\d+))?$/.exec(price);
  if (typeof gas === 'string' && /^\d+$/.test(gas) && m) {
    const scale = 10n ** BigInt((m[2] ?? '').length);
    const units = BigInt(gas) * BigInt(m[1] + (m[2] ?? ''));
    return maxOne((units + scale - 1n) / scale);
  }
  return atLeastOne(Number(gas) * Number(price));
}

/** The fee in base units: "0" on a zero-fee chain, else the token's flat fee or gas × gas price, never below the chain's minimum. */
export function feeAmount(chain: Pick<ChainRecord, 'id' | 'zeroFee'>, token: FeeToken, gas: number | string): string {
  if (chain.zeroFee) return '0';
  const gasUnits = typeof gas === 'string' && /^\d+$/.test(gas) ? maxOne(BigInt(gas)) : atLeastOne(Number(gas));
  const minimum = chain.id === 'morv' ? (gasUnits + CORE_GAS_PER_UNIT - 1n) / CORE_GAS_PER_UNIT : 1n;
  const fee = token.flatFee ? BigInt(token.flatFee) : gasTimesPrice(gas, token.gasPrice);
  return (fee > minimum ? fee : minimum).toString();
}
