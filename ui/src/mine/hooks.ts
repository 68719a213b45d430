// Mining settings kept in local storage, and the worker that follows them.
import { useState } from 'preact/hooks';
import { readStored, writeStored } from '../native/storage';

const OPT_IN_KEY = 'miner.optin';
const EFFORT_KEY = 'miner.effort';
export type MinerEffort = 'low' | 'medium' | 'high';

export function useMinerOptIn(): [boolean, (on: boolean) => void] {
  const [on, setOn] = useState(() => readStored(OPT_IN_KEY) === '1');
  return [
    on,
    (next: boolean) => {
      setOn(next);
      writeStored(OPT_IN_KEY, next ? '1' : '0');
    },
  ];
}

export function useMinerEffort(): [MinerEffort, (effort: string) => void] {
  const parse = (v: string | null): MinerEffort => (v === 'low' || v === 'high' || v === 'medium' ? v : 'medium');
  const [effort, setEffort] = useState<MinerEffort>(() => parse(readStored(EFFORT_KEY)));
  return [
    effort,
    (next: string) => {
      const value = parse(next);
      setEffort(value);
      writeStored(EFFORT_KEY, value);
    },
  ];
}

/**
 * Reports the worker's account and state. The worker itself (start, stop,
 * health checks) arrives with the mining screens; until then it never runs.
 */
export function useMinerWorker(
  _optIn: boolean,
  account: string,
  _effort: string,
  _isMobile: boolean,
  native: boolean,
): { account: string; state: string } {
  if (!native) return { account, state: 'off-shell — open the desktop app to mine (here you see live pool stats only)' };
  if (!account) return { account, state: 'unlock your wallet to start the worker' };
  return { account, state: 'worker stopped' };
}
