// The Mine tab's state: the pool's status for the account (read every 20 s
// while mining), the credit accruing live between reads, the payout asset
// with its rate, and redeeming the credit.
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { readStored, writeStored } from '../native/storage';
import { estimateSwap } from '../valuation/pricing';
import { payoutOption, redeemMessage } from './figures';
import { STATE_RUNNING } from './useMinerWorker';
import { fetchMinerStatus, requestRedeem, savePayoutChoice, type MinerStatus } from './pool';

const PAYOUT_KEY = 'miner.redeemAsset';
export const STATUS_MS = 20_000;
export const CREDIT_TICK_MS = 1000;

/** What one coin of credit is worth in the payout asset (1 for the native coin); null while unknown. */
function usePayoutRate(payout: string) {
  const [rate, setRate] = useState<number | null>(1);
  useEffect(() => {
    if (payout === 'native') {
      setRate(1);
      return;
    }
    let live = true;
    setRate(null);
    void estimateSwap('uzeph', 1, payout).then((e) => live && setRate(e && Number.isFinite(e.rate) ? e.rate : null));
    return () => {
      live = false;
    };
  }, [payout]);
  return rate;
}

export type MineCredit = ReturnType<typeof useMineCredit>;

export function useMineCredit(account: string, optIn: boolean, workerState: string) {
  const [payout, setPayoutState] = useState(() => readStored(PAYOUT_KEY) || 'native');
  const [status, setStatus] = useState<MinerStatus | null>(null);
  const [credit, setCredit] = useState(0);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');
  const option = payoutOption(payout);

  const applyStatus = (s: MinerStatus | null) => {
    if (!s) return;
    setStatus(s);
    setCredit(Number(s.credit_coin) || 0);
    if (s.redeem_asset) {
      setPayoutState(s.redeem_asset);
      writeStored(PAYOUT_KEY, s.redeem_asset);
    }
  };
  const loadStatus = () => fetchMinerStatus(account).then(applyStatus);

  useEffect(() => {
    if (!optIn || !account) {
      setStatus(null);
      return;
    }
    let live = true;
    const load = () => void fetchMinerStatus(account).then((s) => live && applyStatus(s));
    load();
    const timer = setInterval(load, STATUS_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [optIn, account]);

  const hashrate = status?.hashrate_hs ?? 0;
  const perHash = status?.per_hash_rate_coin ?? 0;
  useEffect(() => {
    if (workerState !== STATE_RUNNING || !(hashrate > 0) || !(perHash > 0)) return;
    const timer = setInterval(() => setCredit((c) => c + hashrate * perHash), CREDIT_TICK_MS);
    return () => clearInterval(timer);
  }, [workerState, hashrate, perHash, status]);

  const rate = usePayoutRate(payout);

  const choosePayout = (value: string) => {
    setPayoutState(value);
    writeStored(PAYOUT_KEY, value);
    if (account) {
      savePayoutChoice(account, value).catch((e) => setMessage(`could not save payout choice: ${errorText(e)}`));
    }
  };

  const shown = rate === null ? null : credit * rate;
  const redeem = async () => {
    if (!account || !status || !(credit > 0)) return;
    setBusy(true);
    setMessage('');
    try {
      const r = await requestRedeem(account, option.value);
      setMessage(redeemMessage(r, status.coin || ''));
      await loadStatus();
    } catch (e) {
      setMessage(`redeem failed: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  };

  return { payout, option, status, credit, shown, busy, message, choosePayout, redeem };
}
