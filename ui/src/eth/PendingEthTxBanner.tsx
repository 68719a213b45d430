// The banner of sent EVM transactions that have not been seen to confirm.
// A replacement (re-send at a higher fee, or cancel the slot) signs with the
// active account at the entry's nonce, so it is offered only for entries that
// account sent itself. It is reviewed like every other signing: the review
// freezes the exact request (fee caps with the node's fee hints, gas, nonce,
// account) and shows the most it can cost; confirm signs only that, and only
// while the fee hints it froze still hold. The row's "up to" figure comes
// from the same request builder, with the node's fee hints read when the row
// shows and again at every refresh while it stays. The rows are the
// remembered transactions and the payment records not seen mined
// (`listPendingTxs`), so a payment is offered here after a reload too.
// What is read out as it changes is only what changes the user's
// situation: how many transactions wait, and what a replacement did;
// never the rows' clock.
import type { Ref } from 'preact';
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { CUT6, EXACT, formatUnits, shortenMiddle } from '../chains/format';
import { slotTx } from '../payments/fate';
import { noteSlotTx, recordAtNonce, recordTxs } from '../payments/records';
import { useSigning } from '../dialogs/useSigning';
import { ethAddress, ethReplaceTx } from '../native/commands';
import type { EthTxRequest } from '../native/types';
import { controlAfter, focusOn } from '../pageshell/focus';
import { useFocusOnChange } from '../pageshell/useFocusOnChange';
import { ActionButton, CopyButton } from '../pageshell/parts';
import {
  feeCeilingWei,
  forgetTx,
  hideRecordRow,
  freezeReplacement,
  isOwnEntry,
  listPendingTxs,
  replacementRequest,
  stuckTxs,
  type FeeHints,
  type ReplacementKind,
  type TrackedEthTx,
} from './rbf';
import { feeHints, useActiveAndHints } from './useActiveAndHints';

export const STUCK_AFTER_MS = 90_000;
export const REFRESH_EVERY_MS = 20_000;
/**
 * How long a replacement review holds. Its max fee allows twice the base fee
 * it read; the base fee can pass that after about six full blocks (~72 s).
 */
export const REPLACEMENT_REVIEW_MS = 60_000;
export const REPLACEMENT_EXPIRED =
  'This review expired with the fee hints it froze — nothing was signed. Review again.';
/** Why a replacement of a payment signs nothing: its record ended after the review. */
export const RECORD_ENDED =
  'the payment at that nonce was settled since the review, so nothing was signed — review again';
/** Read out when the last listed transaction leaves the banner. */
export const NONE_LISTED = 'No unconfirmed transaction is listed any more.';

const chainName = (id: string) => (id === '1' ? 'Ethereum' : id === '137' ? 'Polygon' : `chain ${id}`);
const feeAsset = (id: string) => (id === '1' ? 'ETH' : id === '137' ? 'POL' : '');
/** A transaction hash as its first 8 and last 4 characters. */
const shortHash = (h: string) => shortenMiddle(h, 8, 4, 14);

const slot = (e: Pick<TrackedEthTx, 'chainId' | 'nonce'>) => `${e.chainId}:${e.nonce}`;
const native = (wei: string, chainId: string) =>
  `${formatUnits(wei, 18, CUT6)}${feeAsset(chainId) ? ` ${feeAsset(chainId)}` : ''}`;
const gwei = (wei: string) => `${formatUnits(wei, 9, EXACT)} gwei`;

/** A replacement as its review froze it. */
interface FrozenReplacement {
  entry: TrackedEthTx;
  kind: ReplacementKind;
  owner: string;
  req: EthTxRequest;
  /** When the fee hints it froze stop holding (ms). */
  expiresAt: number;
}

/** What the review shows: every value the replacement signs, and the most it can cost. */
function ReplacementReview({
  r,
  busy,
  onConfirm,
  onBack,
  boxRef,
}: {
  r: FrozenReplacement;
  busy: boolean;
  onConfirm: () => void;
  onBack: () => void;
  boxRef: Ref<HTMLDivElement>;
}) {
  const { req, entry } = r;
  const value = BigInt(req.value || '0');
  return (
    <div class="fee-box pending-tx-review" role="group" aria-label="Replacement review" tabIndex={-1} ref={boxRef}>
      <div class="vault-row">
        <span>Signs</span>
        <strong>
          {r.kind === 'cancel'
            ? `a cancel of ${shortHash(entry.hash)}: 0 to yourself`
            : `${shortHash(entry.hash)} again, at higher fees`}
        </strong>
      </div>
      <div class="vault-row">
        <span>Account</span>
        <strong>{r.owner}</strong>
      </div>
      <div class="vault-row">
        <span>Chain · nonce</span>
        <strong>
          {chainName(req.chain_id)} · {req.nonce}
        </strong>
      </div>
      <div class="vault-row">
        <span>To</span>
        <strong>{req.to}</strong>
      </div>
      <div class="vault-row">
        <span>Max fee / priority</span>
        <strong>
          {gwei(req.max_fee_per_gas)} / {gwei(req.max_priority_fee_per_gas)}
        </strong>
      </div>
      <div class="vault-row">
        <span>Gas limit</span>
        <strong>{req.gas_limit}</strong>
      </div>
      <div class="vault-row">
        <span>Costs at most</span>
        <strong>
          {native(feeCeilingWei(req), req.chain_id)} in fees
          {value > 0n ? `, plus the ${native(req.value, req.chain_id)} it sends` : ''}
        </strong>
      </div>
      <div class="pending-tx-actions">
        <ActionButton working={busy} onClick={onConfirm}>
          {busy ? 'Sending…' : r.kind === 'cancel' ? 'Confirm cancel' : 'Confirm re-send'}
        </ActionButton>
        <ActionButton working={busy} onClick={onBack}>
          Back
        </ActionButton>
      </div>
    </div>
  );
}

/** One unconfirmed transaction: what and when, what re-sending may cost, and its actions. */
function PendingRow({
  e,
  now,
  active,
  hints,
  busy,
  review,
  onDismiss,
}: {
  e: TrackedEthTx;
  now: number;
  active: string;
  hints: FeeHints | undefined | null;
  busy: boolean;
  review: (entry: TrackedEthTx, kind: ReplacementKind) => void;
  onDismiss: (entry: TrackedEthTx) => void;
}) {
  const mins = Math.max(1, Math.round((now - e.sentAtMs) / 60_000));
  const own = isOwnEntry(e, active);
  // null: the hints are still being read; undefined: the node gave none.
  const ceiling =
    own && hints ? native(feeCeilingWei(replacementRequest(e, 'speedup', active, hints)), e.chainId) : '…';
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
        {own && hints === undefined ? (
          <span class="pending-tx-meta">
            The node’s current fees could not be read, so what re-sending costs is not known; the review reads them
            again.
          </span>
        ) : own ? (
          <span class="pending-tx-meta">Re-sending costs up to {ceiling} in fees; cancelling costs less.</span>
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
            <ActionButton class="btn" working={busy} onClick={() => review(e, 'speedup')} name="speedup">
              Re-send at a higher fee
            </ActionButton>
            <ActionButton class="btn" working={busy} onClick={() => review(e, 'cancel')} name="cancel">
              Cancel this slot
            </ActionButton>
          </>
        )}
        <ActionButton
          working={busy}
          title="Stop showing this. It does not affect the transaction itself."
          onClick={() => onDismiss(e)}
        >
          Dismiss
        </ActionButton>
      </div>
    </div>
  );
}

/** What the banner's head says for `n` rows. */
const headText = (n: number) =>
  n === 1 ? 'A transaction has not confirmed yet' : n ? `${n} transactions have not confirmed yet` : '';

/** The head kept in the page unseen while nothing is listed, so a row that comes or the last one that goes is read out. */
const UnseenHead = ({ text }: { text: string }) => (
  <div class="sr-only">
    <div class="pending-tx-head" role="status">
      {text}
    </div>
  </div>
);

/** Why a replacement signed nothing; an expired review offers to review again. */
function ReplacementError(p: {
  error: string;
  busy: boolean;
  onAgain?: () => void;
  buttonRef: Ref<HTMLButtonElement>;
}) {
  return (
    <div class="pending-tx-note" role="alert">
      {p.error}
      {p.error === REPLACEMENT_EXPIRED && p.onAgain ? (
        <>
          {' '}
          <ActionButton working={p.busy} onClick={p.onAgain} buttonRef={p.buttonRef}>
            Review again
          </ActionButton>
        </>
      ) : null}
    </div>
  );
}

/** The rows the banner lists, read again every refresh, with the active account and each row's fee hints. */
function useStuckList(account: string) {
  const [list, setList] = useState<TrackedEthTx[]>([]);
  // Counts the refreshes: the fee hints are read again at each one.
  const [round, setRound] = useState(0);
  const refresh = useCallback(() => {
    setList(stuckTxs(listPendingTxs(), Date.now(), STUCK_AFTER_MS));
    setRound((n) => n + 1);
  }, []);
  useEffect(() => {
    refresh();
    const timer = setInterval(refresh, REFRESH_EVERY_MS);
    return () => clearInterval(timer);
  }, [refresh]);
  return { list, refresh, ...useActiveAndHints(list, account, round) };
}

/** A replacement of `entry` as its review freezes it, for the active account. */
async function freezeFor(entry: TrackedEthTx, kind: ReplacementKind): Promise<FrozenReplacement> {
  const owner = String((await ethAddress().catch(() => '')) ?? '');
  if (!owner) throw new Error('the vault must be unlocked to replace a transaction');
  if (!isOwnEntry(entry, owner))
    throw new Error('it was sent from another account — switch to that account to replace it');
  const req = freezeReplacement(entry, kind, owner, await feeHints(owner, entry.rpc));
  return { entry, kind, owner, req, expiresAt: Date.now() + REPLACEMENT_REVIEW_MS };
}

/**
 * Signs a reviewed replacement while nothing it came from changed: the same
 * account, the same transaction at its nonce. A payment record at the nonce
 * takes it before it is signed (re-sending a cancel is a cancel again); a
 * record that ended meanwhile signs nothing. Answers what it sent, in words.
 */
async function sendReplacement(r: FrozenReplacement): Promise<string> {
  const owner = String((await ethAddress().catch(() => '')) ?? '');
  if (owner.toLowerCase() !== r.owner.toLowerCase())
    throw new Error('the active account changed since the review — review again');
  const now = listPendingTxs().find((t) => slot(t) === slot(r.entry));
  if (now?.hash !== r.entry.hash)
    throw new Error('the transaction at that nonce changed since the review — review again');
  const held = recordAtNonce(r.owner, r.req.chain_id, r.req.nonce);
  const resendsCancel = held && recordTxs(held).some((t) => t.hash === r.entry.hash && t.kind === 'cancel');
  const kind = r.kind === 'cancel' || resendsCancel ? 'cancel' : 'replacement';
  const note = (req: EthTxRequest, hash: string) => {
    if (!noteSlotTx(r.owner, req.chain_id, req.nonce, slotTx(req, hash, kind, Date.now())))
      throw new Error(RECORD_ENDED);
  };
  const sent = await ethReplaceTx(r.req, held ? note : undefined);
  return `${r.kind === 'cancel' ? 'Cancellation' : 'Replacement'} sent at nonce ${r.req.nonce} (${shortHash(String(sent?.hash ?? ''))}). It replaces the earlier one only if it is mined first.`;
}

export function PendingEthTxBanner({ account = '' }: { account?: string }) {
  const { list, refresh, active, hintsOf } = useStuckList(account);
  const [note, setNote] = useState('');
  const [reviewing, setReviewing] = useState<{ entry: TrackedEthTx; kind: ReplacementKind } | undefined>();
  // The review belongs to the active account; the entry it replaces is checked again on confirm.
  const s = useSigning<FrozenReplacement>({ account: active, chain: 'evm', inputs: [] }, REPLACEMENT_EXPIRED);

  // Focus follows the keys: into a review once it is made, to the note once a
  // replacement has one; Back returns it to the button that opened the review.
  const root = useRef<HTMLDivElement>(null);
  const reviewBox = useRef<HTMLDivElement>(null);
  const noteBox = useRef<HTMLDivElement>(null);
  const againButton = useRef<HTMLButtonElement>(null);
  useFocusOnChange(reviewBox, s.reviewed, [root]);
  useFocusOnChange(noteBox, note, [root]);
  // A review that expires under the focus hands it to "Review again".
  useFocusOnChange(againButton, s.error === REPLACEMENT_EXPIRED && reviewing !== undefined);
  const opener = (r: { entry: TrackedEthTx; kind: ReplacementKind }) =>
    root.current?.querySelector<HTMLElement>(`[data-slot="${slot(r.entry)}"] button[name="${r.kind}"]`);
  // Whether this page has listed any: the moment the last one goes is read out.
  const listed = useRef(false);
  if (list.length) listed.current = true;
  const head = headText(list.length);

  // The note of a replacement stays after its row went (the replacement took its place).
  // With nothing to show, the head stays in the page unseen, so a row that comes
  // or the last one that goes is read out.
  if (!list.length && !note) return <UnseenHead text={listed.current ? NONE_LISTED : ''} />;

  const review = (entry: TrackedEthTx, kind: ReplacementKind) => {
    setNote('');
    setReviewing({ entry, kind });
    void s.runReview(
      () => freezeFor(entry, kind),
      (e) => `Could not replace it: ${errorText(e)}`,
    );
  };
  const confirm = () =>
    s.runConfirm(async (r) => {
      try {
        setNote(await sendReplacement(r));
      } catch (e) {
        setNote(`Could not replace it: ${errorText(e)}`);
      }
      setReviewing(undefined);
      refresh();
      return undefined;
    });
  const back = () => {
    if (reviewing) focusOn(opener(reviewing));
    setReviewing(undefined);
    s.drop('');
  };
  const again = (r: { entry: TrackedEthTx; kind: ReplacementKind }) => {
    // The button goes with the note: the focus waits on the row's own button until the review is made.
    focusOn(opener(r));
    review(r.entry, r.kind);
  };
  const dismiss = (e: TrackedEthTx) => {
    const row = root.current?.querySelector<HTMLElement>(`[data-slot="${slot(e)}"]`)?.parentElement;
    focusOn(row ? controlAfter(row) : null);
    forgetTx(e.chainId, e.nonce);
    hideRecordRow(e.from, e.chainId, e.nonce, e.hash);
    refresh();
  };

  const now = Date.now();
  // The review stays while its confirm is out, so its button keeps the focus until the note takes it.
  const frozen = s.reviewed ?? (s.busy === 'broadcast' ? s.sent : undefined);
  return (
    <div class="pending-tx-banner" ref={root}>
      <div class="pending-tx-head" role="status">
        {head ? <strong>{head}</strong> : null}
      </div>
      {list.length > 0 && (
        <div class="pending-tx-sub">
          These may still be pending — the wallet cannot confirm either way. Because Ethereum processes each account’s
          transactions in order, a stuck one holds up everything after it. You can re-send the same transaction at a
          higher fee, or cancel that slot.
        </div>
      )}
      {list.map((e) => (
        <div key={slot(e)}>
          <PendingRow
            e={e}
            now={now}
            active={active}
            hints={hintsOf(e)}
            busy={s.busy !== ''}
            review={review}
            onDismiss={dismiss}
          />
          {reviewing && slot(reviewing.entry) === slot(e) && frozen ? (
            <ReplacementReview
              r={frozen}
              busy={s.busy === 'broadcast'}
              onConfirm={() => void confirm()}
              onBack={back}
              boxRef={reviewBox}
            />
          ) : null}
        </div>
      ))}
      {s.error ? (
        <ReplacementError
          error={s.error}
          busy={s.busy !== ''}
          onAgain={reviewing ? () => again(reviewing) : undefined}
          buttonRef={againButton}
        />
      ) : null}
      <div role="status" tabIndex={-1} ref={noteBox}>
        {note ? <div class="pending-tx-note">{note}</div> : null}
      </div>
    </div>
  );
}
