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

const PLAIN_DECIMAL = /^-?\d+(?:\.\d+)?$/;

/**
 * A number of a service reply as exact decimal text, or null when it does not
 * read. Only plain decimals read: digits, an optional leading "-" and an
 * optional fraction; a JSON number reads when its shortest form is one. Hex,
 * exponents, surrounding space, signs like "+", and text around the digits
 * (or anything that is not a string or number) do not.
 */
export function readDecimal(value: unknown): string | null {
  const text = typeof value === 'string' ? value : typeof value === 'number' && Number.isFinite(value) ? String(value) : null;
  return text !== null && PLAIN_DECIMAL.test(text) ? text : null;
}

/** A reply's count of base units: a plain decimal integer of zero or more, as text, else null. */
export function readUnits(value: unknown): string | null {
  const text = readDecimal(value);
  return text !== null && /^\d+$/.test(text) && (typeof value === 'string' || Number.isSafeInteger(value)) ? text : null;
}

/** A reply's decimal above zero as a number (for prices and ratios), else null. */
export function readPositiveNumber(value: unknown): number | null {
  const text = readDecimal(value);
  if (text === null) return null;
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : null;
}
