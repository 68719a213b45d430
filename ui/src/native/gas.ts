// Gas limits and the small numeric rules of the signing screens.

/** Default gas limits by kind of transaction. */
export const GAS_DEFAULTS = {
  send: 200000,
  ibcTransfer: 200000,
  delegate: 250000,
  /** Per validator claimed. */
  claimPer: 120000,
  claimYieldBase: 120000,
  /** Per yield denomination claimed. */
  claimYieldPerDenom: 16000,
} as const;

const SIMULATED_MULTIPLIER = 2.5;
const SIMULATED_FLOOR = GAS_DEFAULTS.send;
const SIMULATED_CAP = 2_000_000;

/** A simulated gas figure as a gas limit: 2.5 times it, at least 200,000 and at most 2,000,000; unreadable or not positive gives 200,000. */
export function gasFromSimulated(gasUsed: string | number): number {
  const x = Math.ceil(Number(gasUsed) * SIMULATED_MULTIPLIER);
  if (!Number.isFinite(x) || x <= 0) return SIMULATED_FLOOR;
  return Math.min(Math.max(x, SIMULATED_FLOOR), SIMULATED_CAP);
}

/** The trimmed text when it is all digits and above zero (leading zeros kept), else undefined. */
export function positiveIntString(text: string): string | undefined {
  const t = text.trim();
  return /^\d+$/.test(t) && BigInt(t) > 0n ? t : undefined;
}

/** Nanoseconds since the Unix epoch, seconds from now, as exact decimal text. */
export function ibcTimeoutNs(seconds = 600): string {
  const ms = BigInt(Math.trunc(Date.now())) + BigInt(Math.round(seconds * 1000));
  return (ms * 1_000_000n).toString();
}
