// What a stake dialog acts on, as one key: pages key the dialog by it, and the
// dialog's review belongs to it.
import type { StakeIntent } from '../chains/staking';

/** What a stake intent acts on: the validator, or what a claim withdraws from. */
export function stakeTarget(intent: StakeIntent): string {
  if (intent.mode === 'delegate') return `delegate:${intent.validator}`;
  if (intent.mode === 'claim-yield') return `claim-yield:${intent.pool.map((c) => c.denom).join(',')}`;
  return `claim:${intent.validators.join(',')}`;
}
