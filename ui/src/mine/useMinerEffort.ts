// How hard the worker mines, kept in local storage.
import { useState } from 'preact/hooks';
import { readStored, writeStored } from '../native/storage';

const EFFORT_KEY = 'miner.effort';
export type MinerEffort = 'low' | 'medium' | 'high';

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
