// One entry of a cost-basis ledger as it is recorded and stored, and the
// one figure the page works out itself: kept apart from the ledger's book so
// that the page, which records entries and values positions, carries none
// of the book's code.
/** One ledger line; keys in this order in the stored JSON. */
export interface CostBasisEntry {
  denom: string;
  /** Whole tokens: above 0 for an acquisition, below 0 for a disposal. */
  amount: number;
  /** Acquisition: total cost; disposal: 0. */
  costUsd: number;
  /** Disposal only, when proceeds were given. */
  proceedsUsd?: number;
  /** Milliseconds since the Unix epoch. */
  ts: number;
  kind: string;
  ref?: string;
  /** The entry's own identity, given when it is recorded; older entries have none. */
  id?: string;
}

/** A finite number. */
export const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** An entry in its stored form: the optional keys only when given. */
export function entry(
  denom: string,
  amount: number,
  costUsd: number,
  ts: number,
  kind: string,
  ref?: unknown,
  proceedsUsd?: unknown,
  id?: string,
): CostBasisEntry {
  return {
    denom,
    amount,
    costUsd,
    ...(isNumber(proceedsUsd) ? { proceedsUsd } : {}),
    ts,
    kind,
    ...(typeof ref === 'string' && ref !== '' ? { ref } : {}),
    ...(id ? { id } : {}),
  };
}

/** The average-cost position of one denomination. */
export interface CostPosition {
  denom: string;
  amount: number;
  costUsd: number;
}

/** Value above cost at a unit price, or null without a holding. */
export function unrealizedUsd(position: CostPosition | undefined | null, priceUsd: number): number | null {
  if (!position || !(position.amount > 0)) return null;
  return position.amount * priceUsd - position.costUsd;
}
