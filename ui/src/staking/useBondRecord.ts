// The bond record of the chosen asset, followed from its deposit to the stake.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useStaking } from '../chains/useStaking';
import type { BondAsset } from '../services/bondAssets';
import { useIcaAddress } from '../liquid/useIcaAddress';
import {
  followBond,
  followDeposit,
  isBondUnsettled,
  mayStillLand,
  readBondRecord,
  settleRecord,
  writeBondRecord,
  type HeldBondRecord,
} from '../liquid/bondRecord';

/** How often a deposit that may still land is looked for in a block. */
const FOLLOW_MS = 6_000;

/**
 * The asset's bond record: followed until the stake shows, and, when a closed
 * page left it while its deposit was being signed, settled from the chain first.
 */
export function useBondRecord(asset: BondAsset, liquidAddress: string, refresh: number) {
  const [record, setRecord] = useState<HeldBondRecord | null>(() => readBondRecord(asset.key));
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);
  const check = async (key = asset.key) => {
    const held = readBondRecord(key) as HeldBondRecord | null;
    let next = held;
    if (isBondUnsettled(held)) next = await settleRecord(key);
    else if (held && mayStillLand(held)) {
      next = await followDeposit(held);
      if (next !== held) writeBondRecord(key, next);
    }
    if (live.current && key === asset.key) setRecord(next);
  };
  useEffect(() => {
    if (isBondUnsettled(readBondRecord(asset.key))) void check(asset.key);
  }, [asset.key]);
  // A deposit that may still land is looked for until a block holds it (or
  // the node says it left the mempool unsent).
  const landing = mayStillLand(record) && !isBondUnsettled(record);
  useEffect(() => {
    if (!landing) return undefined;
    void check(asset.key);
    const timer = setInterval(() => void check(asset.key), FOLLOW_MS);
    return () => clearInterval(timer);
  }, [landing, asset.key, record?.txHash]);

  const hostAddress = useIcaAddress(liquidAddress, asset);
  const following = record && !record.settledAt && !isBondUnsettled(record) && record.failedCode === undefined;
  const staking = useStaking(asset.read, following ? hostAddress : '', String(refresh));
  useEffect(() => {
    if (!record || !following || !hostAddress || staking.loading || staking.error) return;
    const next = followBond(record, staking.totalStaked, new Date().toISOString());
    if (next !== record) {
      writeBondRecord(asset.key, next);
      setRecord(next);
    }
  }, [record, hostAddress, staking.loading, staking.error, staking.totalStaked]);
  return { record, setRecord, check: () => void check() };
}

export type BondRecordState = ReturnType<typeof useBondRecord>;
