// Payments into the Bridge pool that are not yet followed to their end:
// shown beside wherever such a payment is made, each with what is left to do.
// The chain is asked first about every record whose transaction has not been
// seen mined.
import { useEffect, useRef, useState } from 'preact/hooks';
import { isClosed, isRecordUnsettled, railGasSymbol, recordTxs, settleKey, type PendingVaultSettle } from './records';
import { closedText } from './settle';
import type { PendingSettlesState } from './usePendingSettles';

function TxIdEntry({ e, state }: { e: PendingVaultSettle; state: PendingSettlesState }) {
  const [id, setId] = useState('');
  return (
    <div class="swap-settle-id">
      <input class="send-input" aria-label="Transaction id" placeholder="0x… transaction id" value={id} onInput={(ev) => setId(ev.currentTarget.value)} />
      <button type="button" class="btn" disabled={state.retrying !== '' || !id.trim()} onClick={() => void state.claim(e, id)}>
        Use this transaction id
      </button>
    </div>
  );
}

const CheckButton = ({ state }: { state: PendingSettlesState }) => (
  <button type="button" class="btn" disabled={state.retrying !== '' || state.asking} onClick={() => void state.check()}>
    {state.asking ? 'Checking…' : 'Check status'}
  </button>
);

/** The confirmation before a record of unknown fate is forgotten: what was asked and what closing means. */
function CloseConfirm({ e, state }: { e: PendingVaultSettle; state: PendingSettlesState }) {
  const statement = useRef<HTMLParagraphElement>(null);
  useEffect(() => statement.current?.focus(), []);
  return (
    <div class="swap-settle-close" role="group" aria-label="Close this record">
      <p class="swap-warn" tabIndex={-1} ref={statement}>
        {state.closable.text}
      </p>
      <button type="button" class="btn" onClick={() => state.close(e)}>
        Close the record
      </button>
      <button type="button" class="btn" onClick={state.keepOpen}>
        Keep it
      </button>
    </div>
  );
}

function Entry({ e, state }: { e: PendingVaultSettle; state: PendingSettlesState }) {
  const gas = railGasSymbol(e.rail);
  const busy = state.retrying !== '';
  const what = `${e.amount} ${gas} for ${e.target}`;
  if (isRecordUnsettled(e)) {
    return (
      <div class="swap-route swap-route-fallback swap-settle" data-paytx={e.payTx}>
        <div class="swap-warn">
          A payment of {what} was being signed when the wallet closed. Checking on the chain whether it went out — no other payment is signed at its nonce until then.
        </div>
        <CheckButton state={state} />
      </div>
    );
  }
  if (isClosed(e)) {
    return (
      <div class="swap-route swap-settle swap-settle-closed" data-paytx={e.payTx}>
        <div class="swap-warn">{closedText(e)}</div>
        <button type="button" class="btn" onClick={() => state.close(e)}>
          OK
        </button>
      </div>
    );
  }
  if (e.phase === 'unknown' || (e.sentUnknown && !recordTxs(e).length)) {
    return (
      <div class="swap-route swap-route-fallback swap-settle" data-paytx={e.payTx}>
        <div class="swap-warn">
          {e.phase === 'unknown'
            ? `Nonce ${e.nonce} of ${e.owner} was used, but the node knows none of the transactions of this payment of ${what}, so whether it went out cannot be told from here. Check its status again, give its transaction id if you have it (from a block explorer), or ask the service.`
            : `${what} went out at nonce ${e.nonce} while the wallet was closing, but its transaction id was never returned. Give its transaction id (from a block explorer: ${e.owner}, nonce ${e.nonce}) and the wallet asks for the delivery; it is held in the Bridge pool — not lost.`}
        </div>
        <TxIdEntry e={e} state={state} />
        {e.phase === 'unknown' ? (
          <>
            <CheckButton state={state} />
            <button type="button" class="btn" disabled={busy || state.asking} onClick={() => void state.retry(e)}>
              {state.retrying === settleKey(e) ? 'Asking…' : 'Ask the service'}
            </button>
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
        {e.inPool
          ? `${what} is waiting to be mined at nonce ${e.nonce}; once it is, its delivery can be asked for.`
          : `${e.amount} ${gas} is waiting to be credited as ${e.target}. It left your vault and is held in the Bridge pool — not lost. The credit step has not completed yet.`}
        {cancelling ? ' A cancel of this payment was sent: if it is mined first, nothing is paid.' : ''}
      </div>
      <div class="vault-addr">tx {tx}</div>
      <button type="button" class="btn" disabled={busy} onClick={() => void state.retry(e)}>
        {state.retrying === settleKey(e) ? 'Retrying…' : 'Retry delivery'}
      </button>
      {e.inPool ? <CheckButton state={state} /> : null}
    </div>
  );
}

export function PendingSettles({ state }: { state: PendingSettlesState }) {
  if (state.list.length === 0 && !state.note) return null;
  return (
    <div class="swap-settles">
      {state.list.map((e) => (
        <Entry key={settleKey(e)} e={e} state={state} />
      ))}
      {state.note ? (
        <p class="swap-warn" role="status">
          {state.note}
        </p>
      ) : null}
    </div>
  );
}
