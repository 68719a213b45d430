// Typed amounts as integer base units in decimal text, computed with
// arbitrary-precision integers; never floating point.

/** The typed text in base units; throws "invalid amount" or "amount has more than {decimals} decimal places". */
export function toBaseUnits(text: string, decimals: number): string {
  const m = /^(\d+)(?:\.(\d+))?$/.exec(text.trim());
  if (!m) throw new Error('invalid amount');
  const fraction = m[2] ?? '';
  if (fraction.length > decimals) throw new Error(`amount has more than ${decimals} decimal places`);
  const scale = 10n ** BigInt(decimals);
  return (BigInt(m[1]) * scale + BigInt(fraction.padEnd(decimals, '0') || '0')).toString();
}

/** Base units of the typed text when it converts and is above zero, else undefined; never throws. */
export function parseAmount(text: string, decimals: number): string | undefined {
  try {
    const units = toBaseUnits(text, decimals);
    return BigInt(units) > 0n ? units : undefined;
  } catch {
    return undefined;
  }
}

/** An integer as trimmed decimal text (a text of optional "-" and digits, or a safe integer number), else null. */
export function canonicalIntegerString(value: unknown): string | null {
  if (typeof value === 'string') {
    const t = value.trim();
    return /^-?\d+$/.test(t) ? t : null;
  }
  if (typeof value === 'number') return Number.isSafeInteger(value) ? String(value) : null;
  return null;
}

const bigOf = (value: unknown): bigint | null => {
  const text = canonicalIntegerString(value);
  return text === null ? null : BigInt(text);
};

/** a ≥ b as integers; false when either is not one. */
export function amountAtLeast(a: unknown, b: unknown): boolean {
  const [x, y] = [bigOf(a), bigOf(b)];
  return x !== null && y !== null && x >= y;
}

/** The sum of amounts as a reply reader gave them (missing is 0), or null when one of them did not read. */
export function sumUnits(amounts: readonly (string | null | undefined)[]): bigint | null {
  let sum = 0n;
  for (const a of amounts) {
    if (a === null) return null;
    sum += BigInt(a ?? '0');
  }
  return sum;
}
