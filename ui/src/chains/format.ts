// Every display format of the interface: base units as whole tokens, plain
// numbers with the wallet's own grouping (the same in every web view, whatever
// locale data it carries), and the middle-shortener of long identifiers.

/** What a screen shows in place of an amount of a reply that does not read: never a number. */
export const UNREADABLE = 'unreadable';

/** How `formatUnits` shows an amount. */
export interface UnitsRule {
  /** Fraction digits shown at most; all of them by default. */
  places?: number;
  /** What happens to the digits past `places`: 'cut' drops them (the default), 'half-up' rounds half away from zero. */
  round?: 'cut' | 'half-up';
  /** Exactly `places` fraction digits, zeros kept; by default trailing zeros are dropped. */
  fixed?: boolean;
  /** "," between groups of three whole digits; on by default. */
  group?: boolean;
  /** The text shown for an amount that is not an integer; by default that amount's own text. */
  otherwise?: string;
}

/** Whole tokens at most 6 decimals, cut, no grouping: how the vault panels show ETH and POL. */
export const CUT6: UnitsRule = { places: 6, group: false };
/** Exactly 6 decimals, cut, no grouping; an amount that does not read shows nothing. */
export const FIXED6: UnitsRule = { places: 6, fixed: true, group: false, otherwise: '' };
/** Every decimal, no grouping: the text an amount field takes back. */
export const EXACT: UnitsRule = { group: false };

/**
 * Integer base units (a bigint or its decimal text; empty text is 0) as
 * whole tokens of `decimals` decimals under `rule`; by default every
 * decimal, trailing zeros dropped, "," groups, never rounded. A negative
 * amount keeps its "-" even when what is shown rounds to 0.
 */
export function formatUnits(amount: bigint | string, decimals: number, rule: UnitsRule = {}): string {
  const text = String(amount).trim();
  if (!/^(-?\d+)?$/.test(text)) return rule.otherwise ?? text;
  const units = BigInt(text);
  const abs = units < 0n ? -units : units;
  const places = rule.places ?? decimals;
  const shown = Math.min(places, decimals);
  const drop = 10n ** BigInt(decimals - shown);
  const kept = abs / drop + (rule.round === 'half-up' && (abs % drop) * 2n >= drop ? 1n : 0n);
  const digits = String(kept).padStart(shown + 1, '0');
  const whole = digits.slice(0, digits.length - shown);
  const fraction = rule.fixed
    ? digits.slice(whole.length).padEnd(places, '0')
    : digits.slice(whole.length).replace(/0+$/, '');
  const grouped = rule.group === false ? whole : groupThousands(whole);
  return `${units < 0n ? '-' : ''}${grouped}${fraction ? `.${fraction}` : ''}`;
}

/** "," between groups of three digits of a whole-number digit text. */
const groupThousands = (digits: string): string => digits.replace(/\B(?=(\d{3})+(?!\d))/g, ',');

/** How `formatNumber` shows a number. */
export interface NumberRule {
  /** Fraction digits kept at least (zeros padded); 0 by default. */
  min?: number;
  /** Fraction digits shown at most, rounded half away from zero; 3 by default. */
  max?: number;
  /** Significant digits shown at most, in place of `max`. */
  significant?: number;
  /** Mantissa and exponent ("1.235E15"), `max` fraction digits in the mantissa. */
  scientific?: boolean;
}

/** The shortest decimal digits of a positive finite number and the place of its point. */
function decimalDigits(abs: number): { digits: string; point: number } {
  const [mantissa, exponent] = abs.toExponential().split('e');
  return { digits: mantissa.replace('.', ''), point: Number(exponent) + 1 };
}

/** The digits up to `keep`, the next one rounding half away from zero, as an integer. */
function roundDigits(digits: string, keep: number): bigint {
  if (keep < 0) return 0n;
  if (keep >= digits.length) return BigInt(digits) * 10n ** BigInt(keep - digits.length);
  return BigInt(digits.slice(0, keep) || '0') + (digits[keep] >= '5' ? 1n : 0n);
}

/** `units` / 10^places as grouped whole digits and at least `min` fraction digits. */
function placesText(units: bigint, places: number, min: number): string {
  if (places <= 0) return groupThousands(String(units * 10n ** BigInt(-places)));
  const padded = String(units).padStart(places + 1, '0');
  const whole = padded.slice(0, padded.length - places);
  let fraction = padded.slice(whole.length).replace(/0+$/, '');
  if (fraction.length < min) fraction = fraction.padEnd(min, '0');
  return `${groupThousands(whole)}${fraction ? `.${fraction}` : ''}`;
}

/**
 * A number as display text with "," groups and "." before the fraction,
 * rounded half away from zero from its shortest decimal form, the same text
 * in every web view (the engines' own `toLocaleString` depends on the locale
 * data each one ships).
 */
export function formatNumber(value: number, rule: NumberRule = {}): string {
  if (Number.isNaN(value)) return 'NaN';
  const sign = value < 0 || Object.is(value, -0) ? '-' : '';
  if (!Number.isFinite(value)) return `${sign}∞`;
  const max = rule.max ?? 3;
  const min = Math.min(rule.min ?? 0, max);
  if (value === 0) return `${sign}${placesText(0n, min, min)}`;
  const { digits, point } = decimalDigits(Math.abs(value));
  if (rule.scientific) {
    const units = roundDigits(digits, max + 1);
    const carried = String(units).length > max + 1;
    const mantissa = placesText(carried ? units / 10n : units, max, 0);
    return `${sign}${mantissa}E${point - 1 + (carried ? 1 : 0)}`;
  }
  const places = rule.significant === undefined ? max : rule.significant - point;
  return `${sign}${placesText(roundDigits(digits, point + places), places, min)}`;
}

/**
 * An identifier shortened in the middle: the first `head` characters,
 * `mark` and the last `tail`; unchanged while it is at most `whole`
 * characters long (by default head + tail + 1, where shortening saves
 * nothing).
 */
/**
 * An identifier from a reply with every control and direction-changing
 * character shown as its code point ("⟨U+202E⟩"), so that what follows it
 * reads in its own order and nothing unseen is in what the user checks.
 */
export const visibleControls = (text: string): string =>
  text.replace(
    /[\u0000-\u001f\u007f-\u009f\u061c\u200b-\u200f\u2028-\u202e\u2060-\u2069\ufeff]/g,
    (c) => `⟨U+${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')}⟩`,
  );

export function shortenMiddle(text: string, head = 12, tail = 8, whole = head + tail + 1, mark = '…'): string {
  if (text.length <= whole) return text;
  return `${text.slice(0, head)}${mark}${text.slice(text.length - tail)}`;
}
