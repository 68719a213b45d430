// Base units as display text: whole tokens with the decimals, rounding,
// padding and grouping a screen asks for.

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
  const fraction = rule.fixed ? digits.slice(whole.length).padEnd(places, '0') : digits.slice(whole.length).replace(/0+$/, '');
  const grouped = rule.group === false ? whole : whole.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return `${units < 0n ? '-' : ''}${grouped}${fraction ? `.${fraction}` : ''}`;
}
