// A liquidity pool's live metrics as its venue reports them.
import { useEffect, useState } from 'preact/hooks';
import { fetchJson } from '../native/http';
import { poolMetricsUrl, type LiquidityVenue } from './venues';

export interface MetricsLeg {
  symbol?: string;
  amount_display?: unknown;
  price_usd?: unknown;
  price_source?: string;
  pool_price_usd?: unknown;
  gap_vs_market_pct?: unknown;
  gap_vs_fair_pct?: unknown;
  fair_price_usd?: unknown;
  redemption_rate?: unknown;
  structural_pct?: unknown;
  value_usd?: unknown;
  weight_pct?: unknown;
}

export interface PoolMetrics {
  status?: string;
  tvl_usd?: unknown;
  total_shares_display?: unknown;
  swap_fee?: unknown;
  position?: { shares_display?: unknown; value_usd?: unknown; share_pct?: unknown };
  yield?: { available?: boolean; apr_pct?: unknown; reason?: string };
  legs?: MetricsLeg[];
}

/** The pool's live metrics, read again every minute; the message says why there are none. */
export function usePoolMetrics(poolId: LiquidityVenue['poolId'], venueAccount: string) {
  const [metrics, setMetrics] = useState<PoolMetrics | null>(null);
  const [message, setMessage] = useState('');
  const [loading, setLoading] = useState(true);
  useEffect(() => {
    let live = true;
    const url = poolMetricsUrl(poolId, venueAccount);
    const read = () =>
      void fetchJson<PoolMetrics>(url, '').then(
        (m) => {
          if (!live) return;
          setLoading(false);
          if (m && m.status === 'live') {
            setMetrics(m);
            setMessage('');
          } else {
            setMetrics(null);
            setMessage('Pool metrics are unavailable right now.');
          }
        },
        () => {
          if (!live) return;
          setLoading(false);
          setMetrics(null);
          setMessage('Pool metrics are unavailable right now.');
        },
      );
    read();
    const timer = setInterval(read, 60_000);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [poolId, venueAccount]);
  return { metrics, message, loading };
}
