// Payments into the Bridge pool that are not yet followed to their end:
// shown beside wherever such a payment is made, each with what is left to do.
// The chain is asked first about every record whose transaction has not been
// seen mined. A button keeps the focus while it works; when its record goes
// or changes, the focus moves on: to the next control (OK), or to what the
// action said.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { controlAfter, firstControl, focusLost, focusOn } from '../pageshell/focus';
import { ActionButton, CopyButton } from '../pageshell/parts';
import {
  isClosed,
  isPaymentUnsettled,
  railGasSymbol,
  recordTxs,
  settleKey,
  SILENT_NODE_MS,
  unreadableWhy,
  type PendingVaultSettle,
} from './records';
import { closedText, unseenText } from './settle';
import type { PendingSettlesState } from './usePendingSettles';

function TxIdEntry({ e, state }: { e: PendingVaultSettle; state: PendingSettlesState }) {
  const [id, setId] = useState('');
  return (
    <div class="swap-settle-id">
      <input
        class="send-input"
        aria-label="Transaction id"
        placeholder="0x… transaction id"
        value={id}
        onInput={(ev) => setId(ev.currentTarget.value)}
      />
      <ActionButton working={state.retrying !== ''} disabled={!id.trim()} onClick={() => void state.claim(e, id)}>
        Use this transaction id
      </ActionButton>
    </div>
  );
}

const CheckButton = ({ state }: { state: PendingSettlesState }) => (
  <ActionButton working={state.retrying !== '' || state.asking} onClick={() => void state.check()}>
    {state.asking ? 'Checking…' : 'Check status'}
  </ActionButton>
);

/** Transaction ids, each with its copy control. */
const TxIds = ({ hashes }: { hashes: string[] }) => (
  <>
    {hashes.map((h) => (
      <div class="vault-addr settle-tx" key={h}>
        tx <code>{h}</code> <CopyButton text={h} label="copy the transaction id" />
      </div>
    ))}
  </>
);

/** The confirmation before a record of unknown fate is forgotten: what was asked, each transaction id it names (to keep before it goes) and what closing means. */
function CloseConfirm({ e, state }: { e: PendingVaultSettle; state: PendingSettlesState }) {
  const statement = useRef<HTMLParagraphElement>(null);
  useEffect(() => statement.current?.focus(), []);
  return (
    <div class="swap-settle-close" role="group" aria-label="Close this record">
      <p class="swap-warn" tabIndex={-1} ref={statement}>
        {state.closable.text}
      </p>
      <TxIds hashes={recordTxs(e).map((t) => t.hash)} />
      <button type="button" class="btn settle-close" onClick={() => state.close(e)}>
        Close the record
      </button>
      <button
        type="button"
        class="btn"
        onClick={(ev) => {
          // The confirmation goes: the focus returns to what opened it.
          focusOn(ev.currentTarget.closest('.swap-settle')?.querySelector<HTMLElement>('button[name="ask"]') ?? null);
          state.keepOpen();
        }}
      >
        Keep it
      </button>
    </div>
  );
}

/** A record being signed when the wallet closed: Check status, and once the node has been silent for a while, the service and a cancel. */
function Signing({ e, state, what }: { e: PendingVaultSettle; state: PendingSettlesState; what: string }) {
  const left = e.at + SILENT_NODE_MS - Date.now();
  const [, wake] = useState(0);
  useEffect(() => {
    if (left <= 0) return;
    const timer = setTimeout(() => wake((n) => n + 1), left);
    return () => clearTimeout(timer);
  }, [left > 0]);
  return (
    <div class="swap-route swap-route-fallback swap-settle" data-paytx={e.payTx}>
      <div class="swap-warn">
        A payment of {what} was being signed when the wallet closed. Checking on the chain whether it went out — no
        other payment is signed at its nonce until then.
        {left <= 0
          ? ` The chain has not told for ${SILENT_NODE_MS / 60_000} minutes: ask the service whether it went out, or cancel nonce ${e.nonce} in the pending-transactions banner.`
          : ''}
      </div>
      <CheckButton state={state} />
      {left <= 0 ? (
        <ActionButton working={state.retrying !== '' || state.asking} onClick={() => void state.retry(e)}>
          {state.retrying === settleKey(e) ? 'Asking…' : 'Ask the service'}
        </ActionButton>
      ) : null}
    </div>
  );
}

function Entry({ e, state }: { e: PendingVaultSettle; state: PendingSettlesState }) {
  const gas = railGasSymbol(e.rail);
  const busy = state.retrying !== '';
  const what = `${e.amount} ${gas} for ${e.target}`;
  const unreadable = unreadableWhy(e);
  if (unreadable) {
    return (
      <div class="swap-route swap-route-fallback swap-settle" data-paytx={e.payTx}>
        <div class="swap-warn">
          This payment record cannot be read ({unreadable}); it is kept as it is. Do not pay again before you know what
          became of it: quote its transaction ids to support.
        </div>
        <TxIds hashes={recordTxs(e).map((t) => t.hash)} />
      </div>
    );
  }
  if (isPaymentUnsettled(e)) return <Signing e={e} state={state} what={what} />;
  if (isClosed(e)) {
    return (
      <div class="swap-route swap-settle swap-settle-closed" data-paytx={e.payTx}>
        <div class="swap-warn">{closedText(e)}</div>
        <button
          type="button"
          class="btn"
          onClick={(ev) => {
            // The record goes: the focus moves on to what a keyboard user meets next.
            const box = (ev.currentTarget as HTMLElement).closest<HTMLElement>('.swap-settle');
            focusOn(box ? controlAfter(box) : null);
            state.close(e);
          }}
        >
          OK
        </button>
      </div>
    );
  }
  if (e.phase === 'unknown' || e.phase === 'unseen' || (e.sentUnknown && !recordTxs(e).length)) {
    return (
      <div class="swap-route swap-route-fallback swap-settle" data-paytx={e.payTx}>
        <div class="swap-warn">
          {e.phase === 'unseen'
            ? unseenText(e)
            : e.phase === 'unknown'
              ? `Nonce ${e.nonce} of ${e.owner} was used, but the node knows none of the transactions of this payment of ${what}, so whether it went out cannot be told from here. Check its status again, give its transaction id if you have it (from a block explorer), or ask the service.`
              : `${what} went out at nonce ${e.nonce} while the wallet was closing, but its transaction id was never returned. Give its transaction id (from a block explorer: ${e.owner}, nonce ${e.nonce}) and the wallet asks for the delivery; it is held in the Bridge pool — not lost.`}
        </div>
        {e.phase === 'unseen' ? <TxIds hashes={recordTxs(e).map((t) => t.hash)} /> : null}
        <TxIdEntry e={e} state={state} />
        {e.phase === 'unknown' || e.phase === 'unseen' ? (
          <>
            <CheckButton state={state} />
            <ActionButton working={busy || state.asking} onClick={() => void state.retry(e)} name="ask">
              {state.retrying === settleKey(e) ? 'Asking…' : 'Ask the service'}
            </ActionButton>
          </>
        ) : null}
        {state.closable.key === settleKey(e) ? <CloseConfirm e={e} state={state} /> : null}
      </div>
    );
  }
  const tx = e.landed || e.payTx;
  const cancelling = !e.landed && recordTxs(e).some((t) => t.kind === 'cancel');
  return (
    <div class="swap-route swap-route-fallback swap-settle" data-paytx={e.payTx}>
      <div class="swap-warn">
        {!e.landed
          ? `${what} was sent and is waiting to be mined at nonce ${e.nonce}; once it is, its delivery can be asked for.`
          : `${e.amount} ${gas} is waiting to be credited as ${e.target}. It left your vault and is held in the Bridge pool — not lost. The credit step has not completed yet.`}
        {cancelling ? ' A cancel of this payment was sent: if it is mined first, nothing is paid.' : ''}
      </div>
      <div class="vault-addr settle-tx">
        tx <code>{tx}</code> <CopyButton text={tx} label="copy the transaction id" />
      </div>
      <ActionButton working={busy} onClick={() => void state.retry(e)}>
        {state.retrying === settleKey(e) ? 'Retrying…' : 'Retry delivery'}
      </ActionButton>
      {!e.landed ? <CheckButton state={state} /> : null}
    </div>
  );
}

export function PendingSettles({ state }: { state: PendingSettlesState }) {
  // When a change of the records takes away the control that had the focus
  // (its record went or changed), the focus moves to what the action said,
  // else to the records.
  const box = useRef<HTMLDivElement>(null);
  const noteBox = useRef<HTMLDivElement>(null);
  const had = useRef(false);
  const shown = state.list.map((e) => `${settleKey(e)} ${e.phase ?? ''} ${e.landed ?? ''}`).join('|');
  useLayoutEffect(() => {
    if (had.current && focusLost()) focusOn(noteBox.current?.textContent ? noteBox.current : firstControl(box.current));
  }, [shown, state.note, state.retrying]);
  useLayoutEffect(() => {
    had.current = !!box.current?.contains(document.activeElement);
  });
  if (state.list.length === 0 && !state.note) return null;
  return (
    <div class="swap-settles" ref={box}>
      {state.list.map((e) => (
        <Entry key={settleKey(e)} e={e} state={state} />
      ))}
      <div role="status" tabIndex={-1} ref={noteBox}>
        {state.note ? <p class="swap-warn settle-note">{state.note}</p> : null}
      </div>
    </div>
  );
}
