// The figures of a cost-basis ledger, worked out walking it in recorded
// order: average-cost positions per denomination, the gains of disposals
// matched first in, first out against open acquisitions, and their CSV
// export. The walk keeps only the running figures and the open
// acquisitions, as plain numbers, so a book can keep a large ledger's
// figures without its entries.
import type { CostBasisEntry, CostPosition } from './ledgerEntry';

export type { CostPosition } from './ledgerEntry';
import { Unread, type Line } from './ledgerLines';

export interface RealizedGain {
  denom: string;
  ts: number;
  amount: number;
  proceedsUsd: number;
  costUsd: number;
  gainUsd: number;
  ref: string;
}

/** The figures of one ledger: its positions, the sum of its realised gains (null without any), and the stored lines left out. */
export interface LedgerTotals {
  positions: Map<string, CostPosition>;
  realizedUsd: number | null;
  unreadable: number;
}

/** Below this many tokens an open acquisition counts as used up. */
const DUST = 1e-18;

/**
 * The open acquisitions of one denomination, oldest first, as plain
 * numbers: each one's tokens and cost in turn, from `head` on.
 */
class Lots {
  private head = 0;

  constructor(private q: number[] = []) {}

  /** The open lots as plain numbers, as the constructor takes them. */
  rest(): number[] {
    return this.q.slice(this.head);
  }

  push(amount: number, costUsd: number): void {
    this.q.push(amount, costUsd);
  }

  /** Takes up to `disposed` tokens from the oldest lots at their unit costs: [tokens matched, their cost]. */
  take(disposed: number): [matched: number, matchedCost: number] {
    const q = this.q;
    let remaining = disposed;
    let matched = 0;
    let matchedCost = 0;
    while (remaining > DUST && this.head < q.length) {
      const i = this.head;
      const t = Math.min(remaining, q[i]);
      const unit = q[i] > 0 ? q[i + 1] / q[i] : 0;
      matched += t;
      matchedCost += unit * t;
      q[i] -= t;
      q[i + 1] -= unit * t;
      remaining -= t;
      if (q[i] <= DUST) this.head += 2;
    }
    // The used-up lots go once they are most of the list.
    if (this.head > 512 && this.head * 2 > q.length) {
      this.q = q.slice(this.head);
      this.head = 0;
    }
    return [matched, matchedCost];
  }
}

/** A walk as plain data, to go on in another thread (TotalsWalk.state, TotalsWalk.from). */
export interface WalkState {
  positions: CostPosition[];
  open: [denom: string, lots: number[]][];
  realizedUsd: number;
  gains: number;
  unreadable: number;
}

/**
 * Walks a ledger in recorded order, one line at a time: average-cost
 * positions per denomination (`position`) and the gains of disposals
 * matched first in, first out (`gain`), summed, and each handed to `told`
 * when given. A line that is not an entry is only counted.
 */
export class TotalsWalk {
  readonly positions = new Map<string, CostPosition>();
  realizedUsd = 0;
  gains = 0;
  unreadable = 0;
  private readonly open = new Map<string, Lots>();

  constructor(private readonly told?: (gain: RealizedGain) => void) {}

  step(e: Line): void {
    if (e instanceof Unread) return void this.unreadable++;
    this.position(e);
    this.gain(e);
  }

  position(e: CostBasisEntry): void {
    let p = this.positions.get(e.denom);
    if (!p) this.positions.set(e.denom, (p = { denom: e.denom, amount: 0, costUsd: 0 }));
    if (e.amount > 0) {
      p.amount += e.amount;
      p.costUsd += e.costUsd;
    } else if (e.amount < 0) {
      const taken = Math.min(-e.amount, p.amount);
      const average = p.amount > 0 ? p.costUsd / p.amount : 0;
      p.amount = Math.max(0, p.amount - taken);
      p.costUsd = Math.max(0, p.costUsd - average * taken);
    }
  }

  gain(e: CostBasisEntry): void {
    let lots = this.open.get(e.denom);
    if (!lots) this.open.set(e.denom, (lots = new Lots()));
    if (e.amount > 0) return lots.push(e.amount, e.costUsd);
    const disposed = -e.amount;
    const [matched, matchedCost] = lots.take(disposed);
    if (matched > 0 && e.proceedsUsd !== undefined && disposed > 0) {
      const proceeds = (e.proceedsUsd / disposed) * matched;
      const gainUsd = proceeds - matchedCost;
      this.realizedUsd += gainUsd;
      this.gains++;
      this.told?.({
        denom: e.denom,
        ts: e.ts,
        amount: matched,
        proceedsUsd: proceeds,
        costUsd: matchedCost,
        gainUsd,
        ref: e.ref ?? '',
      });
    }
  }

  state(): WalkState {
    return {
      positions: [...this.positions.values()],
      open: [...this.open].map(([d, lots]) => [d, lots.rest()]),
      realizedUsd: this.realizedUsd,
      gains: this.gains,
      unreadable: this.unreadable,
    };
  }

  static from(s: WalkState): TotalsWalk {
    const w = new TotalsWalk();
    for (const p of s.positions) w.positions.set(p.denom, { ...p });
    for (const [d, q] of s.open) w.open.set(d, new Lots(q));
    w.realizedUsd = s.realizedUsd;
    w.gains = s.gains;
    w.unreadable = s.unreadable;
    return w;
  }

  /** The figures so far, apart from the walk (it goes on). */
  totals(): LedgerTotals {
    const positions = new Map<string, CostPosition>();
    for (const [d, p] of this.positions) positions.set(d, { ...p });
    return { positions, realizedUsd: this.gains ? this.realizedUsd : null, unreadable: this.unreadable };
  }
}

/** Average-cost positions per denomination, walking the ledger in recorded order. */
export function costPositions(entries: readonly CostBasisEntry[]): Map<string, CostPosition> {
  const walk = new TotalsWalk();
  for (const e of entries) walk.position(e);
  return walk.positions;
}

/** Gains of the disposals matched first in, first out against open acquisitions, in ledger order. */
export function realizedGains(entries: readonly CostBasisEntry[]): RealizedGain[] {
  const gains: RealizedGain[] = [];
  const walk = new TotalsWalk((g) => gains.push(g));
  for (const e of entries) walk.gain(e);
  return gains;
}

/** A text field of the export: quoted when it holds a comma, quote or line break; a leading formula character is neutralised. */
function csvText(text: string): string {
  const safe = /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
  return /[",\r\n]/.test(safe) ? `"${safe.replace(/"/g, '""')}"` : safe;
}

// Milliseconds from the epoch a date can be at most, either way.
const TIME_RANGE = 8.64e15;
const isoTime = (ts: number) => (Math.abs(ts) <= TIME_RANGE ? new Date(ts).toISOString() : 'time out of range');

/**
 * A US-dollar figure with exactly two fraction digits, however large:
 * toFixed writes 1e21 and above in exponent form, and a double that large
 * is a whole number, which BigInt writes out in full.
 */
export function fixed2(v: number): string {
  if (!Number.isFinite(v) || Math.abs(v) < 1e21) return v.toFixed(2);
  return `${BigInt(v)}.00`;
}

/** The realised gains as CSV: a header line, then one line per gain; no line feed after the last. */
export function gainsCsv(gains: readonly RealizedGain[]): string {
  const lines = ['date,denom,amount,proceeds_usd,cost_usd,gain_usd,ref'];
  for (const g of gains) {
    lines.push(
      [
        isoTime(g.ts),
        csvText(g.denom),
        String(g.amount),
        fixed2(g.proceedsUsd),
        fixed2(g.costUsd),
        fixed2(g.gainUsd),
        csvText(g.ref),
      ].join(','),
    );
  }
  return lines.join('\n');
}
