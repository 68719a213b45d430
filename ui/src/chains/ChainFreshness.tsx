// The warning above the send and stake dialogs when a chain is not a
// verified-live surface or its node looks behind.
import { useEffect, useState } from 'preact/hooks';
import type { ChainRecord } from './registry';
import { joinUrl } from '../native/http';
import { at } from '../native/json';

/** A node whose latest block is older than this is stale. */
const STALE_AFTER_MS = 180_000;

type FreshnessChain = Pick<ChainRecord, 'name' | 'rpc' | 'status' | 'statusLabel'>;

/** The staleness warning from a node's /status reply at a time, or the empty text. */
export function stalenessWarning(name: string, status: unknown, now: number): string {
  const sync = at(status, 'result', 'sync_info');
  if (at(sync, 'catching_up') === true)
    return `${name}'s node is still catching up — balances and fees may be behind the tip.`;
  const latest = at(sync, 'latest_block_time');
  const age = now - (typeof latest === 'string' ? Date.parse(latest) : NaN);
  if (!(age > STALE_AFTER_MS)) return '';
  return `${name}'s last block is ${Math.round(age / 1000)}s old — the endpoint may be stale.`;
}

export function ChainFreshness({ chain }: { chain: FreshnessChain }) {
  const [stale, setStale] = useState('');
  const surface =
    chain.status === 'live'
      ? ''
      : `${chain.name} is a ${chain.statusLabel} surface, not a verified-live endpoint — review carefully before signing.`;

  useEffect(() => {
    setStale('');
    let live = true;
    (async () => {
      const res = await fetch(joinUrl(chain.rpc, 'status'));
      if (!res.ok) return;
      const warning = stalenessWarning(chain.name, await res.json(), Date.now());
      if (live) setStale(warning);
    })().catch(() => undefined);
    return () => {
      live = false;
    };
  }, [chain.rpc, chain.name]);

  if (!surface && !stale) return null;
  return (
    <div class="chain-freshness" role="status">
      {surface && <div class="send-hint send-hint-bad">{surface}</div>}
      {stale && <div class="send-warn">{stale}</div>}
    </div>
  );
}
