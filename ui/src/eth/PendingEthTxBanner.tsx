// The banner of sent EVM transactions that have not been seen to confirm.
// A replacement (re-send at a higher fee, or cancel the slot) signs with the
// active account at the entry's nonce, so it is offered only for entries that
// account sent itself.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { CUT6, formatUnits, shortenMiddle } from '../chains/format';
import { ethAccountInfo, ethAddress, ethReplaceTx } from '../native/commands';
import { CopyButton } from '../shell/parts';
import {
  buildCancel,
  buildSpeedUp,
  forgetTx,
  isOwnEntry,
  listTrackedTxs,
  maxCostWei,
  stuckTxs,
  type FeeHints,
  type TrackedEthTx,
} from './rbf';

export const STUCK_AFTER_MS = 90_000;
export const REFRESH_EVERY_MS = 20_000;

const chainName = (id: string) => (id === '1' ? 'Ethereum' : id === '137' ? 'Polygon' : `chain ${id}`);
const feeAsset = (id: string) => (id === '1' ? 'ETH' : id === '137' ? 'POL' : '');
/** A transaction hash as its first 8 and last 4 characters. */
const shortHash = (h: string) => shortenMiddle(h, 8, 4, 14);

const slot = (e: Pick<TrackedEthTx, 'chainId' | 'nonce'>) => `${e.chainId}:${e.nonce}`;

/** One unconfirmed transaction: what and when, what re-sending may cost, and its actions. */
function PendingRow({ e, now, active, busy, replace, refresh }: {
  e: TrackedEthTx; now: number; active: string; busy: string;
  replace: (entry: TrackedEthTx, cancel: boolean) => Promise<void>; refresh: () => void;
}) {
  const mins = Math.max(1, Math.round((now - e.sentAtMs) / 60_000));
  const ceiling = formatUnits(maxCostWei({ ...buildSpeedUp(e), value: '0' }), 18, CUT6);
  const asset = feeAsset(e.chainId);
  const own = isOwnEntry(e, active);
  return (
    <div class="pending-tx-row" data-slot={slot(e)}>
      <div class="pending-tx-what">
        <span class="pending-tx-hash">
          <span class="mono" title={e.hash}>
            {shortHash(e.hash)}
          </span>
          <CopyButton text={e.hash} label="copy the transaction hash" />
        </span>
        <span class="pending-tx-meta">
          {chainName(e.chainId)} · nonce {e.nonce} · {mins} min ago
        </span>
        {own ? (
          <span class="pending-tx-meta">
            Re-sending costs up to {ceiling}
            {asset ? ` ${asset}` : ''} in fees; cancelling costs less.
          </span>
        ) : (
          <span class="pending-tx-meta pending-tx-other">
            {active
              ? 'Sent from another account — switch to it to re-send or cancel.'
              : 'Unlock the vault with the sending account active to re-send or cancel.'}
          </span>
        )}
      </div>
      <div class="pending-tx-actions">
        {own && (
          <>
            <button type="button" class="btn" disabled={!!busy} onClick={() => void replace(e, false)}>
              {busy === slot(e) ? 'Sending…' : 'Re-send at a higher fee'}
            </button>
            <button type="button" class="btn" disabled={!!busy} onClick={() => void replace(e, true)}>
              Cancel this slot
            </button>
          </>
        )}
        <button
          type="button"
          class="btn"
          disabled={!!busy}
          title="Stop showing this. It does not affect the transaction itself."
          onClick={() => {
            forgetTx(e.chainId, e.nonce);
            refresh();
          }}
        >
          Dismiss
        </button>
      </div>
    </div>
  );
}

export function PendingEthTxBanner({ account = '' }: { account?: string }) {
  const [list, setList] = useState<TrackedEthTx[]>([]);
  const [active, setActive] = useState('');
  const [busy, setBusy] = useState('');
  const [note, setNote] = useState('');

  const refresh = useCallback(() => {
    setList(stuckTxs(listTrackedTxs(), Date.now(), STUCK_AFTER_MS));
  }, []);

  useEffect(() => {
    refresh();
    const timer = setInterval(refresh, REFRESH_EVERY_MS);
    return () => clearInterval(timer);
  }, [refresh]);

  // The active Ethereum address, read while something is shown and again
  // whenever the shell's account changes.
  const showing = list.length > 0;
  useEffect(() => {
    if (!showing) return;
    let live = true;
    ethAddress().then(
      (a) => live && setActive(String(a)),
      () => live && setActive(''),
    );
    return () => {
      live = false;
    };
  }, [account, showing]);

  // The note of a replacement stays after its row went (the replacement took its place).
  if (!list.length && !note) return null;

  const replace = async (entry: TrackedEthTx, cancel: boolean) => {
    setBusy(slot(entry));
    setNote('');
    try {
      const owner = String((await ethAddress().catch(() => '')) ?? '');
      if (!owner) throw new Error('the vault must be unlocked to replace a transaction');
      if (!isOwnEntry(entry, owner)) throw new Error('it was sent from another account — switch to that account to replace it');
      let hints: FeeHints | undefined;
      try {
        const info = await ethAccountInfo(owner, entry.rpc);
        hints = { baseFeeWei: info.base_fee_wei, maxPriorityWei: info.max_priority_wei };
      } catch {
        hints = undefined;
      }
      const request = cancel ? buildCancel(entry, owner, hints) : buildSpeedUp(entry, hints);
      const sent = await ethReplaceTx(request);
      setNote(
        `${cancel ? 'Cancellation' : 'Replacement'} sent at nonce ${entry.nonce} (${shortHash(String(sent?.hash ?? ''))}). It replaces the earlier one only if it is mined first.`,
      );
      refresh();
    } catch (e) {
      setNote(`Could not replace it: ${errorText(e)}`);
    } finally {
      setBusy('');
    }
  };

  const now = Date.now();
  return (
    <div class="pending-tx-banner" role="status">
      {list.length > 0 && (
        <>
          <strong>{list.length === 1 ? 'A transaction has not confirmed yet' : `${list.length} transactions have not confirmed yet`}</strong>
          <div class="pending-tx-sub">
            These may still be pending — the wallet cannot confirm either way. Because Ethereum processes each account’s transactions in order, a
            stuck one holds up everything after it. You can re-send the same transaction at a higher fee, or cancel that slot.
          </div>
        </>
      )}
      {list.map((e) => (
        <PendingRow key={slot(e)} e={e} now={now} active={active} busy={busy} replace={replace} refresh={refresh} />
      ))}
      {note && <div class="pending-tx-note">{note}</div>}
    </div>
  );
}
