import { memo } from 'preact/compat';
import { useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { useDenomInfo } from '../chains/useDenomInfo';
import { formatNumber, formatUnits, shortenMiddle } from '../chains/format';
import type { ChainRecord } from '../chains/registry';
import { readUnits } from '../native/json';
import { HISTORY_CHAINS, timeAgo, type HistoryEntry, type HistoryState } from './history';
import { useSwapDeliveries } from './useSwapDeliveries';
import { useTxHistory } from './useTxHistory';
import { ChainChips, Modal } from '../dialogs/Modal';

const SIGN: Record<HistoryEntry['direction'], string> = { out: '\u2212', in: '+', self: '' };
const ICON: Record<HistoryEntry['direction'], string> = { out: '↑', in: '↓', self: '⟳' };
/** A counterparty as its first 9 and last 5 characters, whole up to 16. */
const shortParty = (value: string) => shortenMiddle(value, 9, 5, 16);

const PARTY_WORD: Record<HistoryEntry['direction'], string> = { out: 'to ', in: 'from ', self: 'self ' };

export function partyText(row: HistoryEntry): string {
  if (row.kind === 'delivery') return `swap fill · ${row.targetAsset || '?'}`;
  if (row.kind === 'swap') return `swap → ${row.targetAsset || '?'} · to ${shortParty(row.counterparty)}`;
  return `${PARTY_WORD[row.direction]}${shortParty(row.counterparty)}`;
}

export const HistoryRow = memo(function HistoryRow({ chain, row }: { chain: ChainRecord; row: HistoryEntry }) {
  const info = useDenomInfo(chain, row.denom);
  const swapLike = row.kind === 'swap' || row.kind === 'delivery';
  // An amount the reply did not give as base units is left out, never shown raw.
  const amount = readUnits(row.amount);
  const ago = timeAgo(row.timestamp);
  const block = row.height > 0 ? `block ${formatNumber(row.height)}` : '';
  return (
    <div class={`hist-row hist-${row.direction}${swapLike ? ' hist-swap' : ''}`} data-hash={row.hash}>
      <span class={`hist-dir hist-dir-${row.direction}`}>{swapLike ? '⇄' : ICON[row.direction]}</span>
      <div class="hist-mid">
        <span class="hist-party" title={row.counterparty || row.hash}>
          {partyText(row)}
        </span>
        <span class="hist-meta">
          {block}
          {ago && (block ? ` · ${ago}` : ago)}
          {!row.success && <span class="hist-fail"> · failed</span>}
        </span>
      </div>
      {amount !== null && (
        <span class={`hist-amt hist-amt-${row.direction}`}>
          {SIGN[row.direction]}
          {formatUnits(amount, info.decimals)} <span class="hist-denom">{info.label}</span>
        </span>
      )}
    </div>
  );
});

function HistoryBody({ chain, state }: { chain: ChainRecord; state: HistoryState }) {
  if (state.loading) return <p class="muted hist-status">loading…</p>;
  if (state.unsupported) {
    return (
      <p class="field-empty">
        {chain.name} is a read-only transport surface with a custom account ledger — it has no bank-transfer history to
        show here.
      </p>
    );
  }
  if (state.error)
    return (
      <div class="send-result send-err" role="alert">
        {state.error}
      </div>
    );
  if (state.rows.length === 0) return <p class="field-empty">No transactions found for this account.</p>;
  return (
    <div class="hist-list">
      {state.rows.map((row) => (
        <HistoryRow key={row.hash} chain={chain} row={row} />
      ))}
    </div>
  );
}

/** The history dialog: one chain at a time, sends and swaps (or deliveries) of the account. */
export function HistoryModal({
  account,
  initialChain,
  onClose,
}: {
  account: string;
  initialChain: ChainRecord;
  onClose: () => void;
}) {
  const [chain, setChain] = useState<ChainRecord>(() =>
    HISTORY_CHAINS.some((c) => c.id === initialChain.id) ? initialChain : HISTORY_CHAINS[0],
  );
  const [tick, setTick] = useState(0);
  const address = addressOn(account, chain);
  const txs = useTxHistory(chain, address, String(tick));
  const deliveries = useSwapDeliveries(chain, address, String(tick));

  return (
    <Modal title="History" onClose={onClose}>
      <p class="send-sub">{'Transfers & swaps for this account, newest first.'}</p>
      <ChainChips chains={HISTORY_CHAINS} chosen={chain} onChoose={setChain}>
        <button type="button" class="chip" title="refresh" onClick={() => setTick((t) => t + 1)}>
          ↻
        </button>
      </ChainChips>
      <HistoryBody chain={chain} state={chain.deliveryHistory ? deliveries : txs} />
    </Modal>
  );
}
