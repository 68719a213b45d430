// Display texts of amounts and times: base units as whole tokens, and the
// countdown of a quote or order.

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

const unitsOf = (text: string): bigint | null => {
  const t = text.trim();
  if (t === '') return 0n;
  return /^-?\d+$/.test(t) ? BigInt(t) : null;
};

/**
 * Integer base units (a bigint or its decimal text; empty text is 0) as
 * whole tokens of `decimals` decimals under `rule`; by default every
 * decimal, trailing zeros dropped, "," groups, never rounded. A negative
 * amount keeps its "-" even when what is shown rounds to 0.
 */
export function formatUnits(amount: bigint | string, decimals: number, rule: UnitsRule = {}): string {
  const units = typeof amount === 'bigint' ? amount : unitsOf(String(amount));
  if (units === null) return rule.otherwise ?? String(amount).trim();
  const scale = Math.max(0, Math.trunc(decimals));
  const places = Math.max(0, Math.trunc(rule.places ?? scale));
  const shown = Math.min(places, scale);
  const abs = units < 0n ? -units : units;
  const drop = 10n ** BigInt(scale - shown);
  const rest = abs % drop;
  const kept = abs / drop + (rule.round === 'half-up' && rest * 2n >= drop ? 1n : 0n);
  const unit = 10n ** BigInt(shown);
  const whole = (kept / unit).toString();
  const digits = shown ? (kept % unit).toString().padStart(shown, '0') : '';
  const fraction = rule.fixed ? digits.padEnd(places, '0') : digits.replace(/0+$/, '');
  const grouped = rule.group === false ? whole : whole.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return `${units < 0n ? '-' : ''}${grouped}${fraction ? `.${fraction}` : ''}`;
}

/** "4m 05s" from a minute up, else "42s": the whole seconds left, never below 0. */
export function countdownText(msLeft: number): string {
  const s = Math.max(0, Math.floor(msLeft / 1000));
  return s >= 60 ? `${Math.floor(s / 60)}m ${String(s % 60).padStart(2, '0')}s` : `${s}s`;
}
