// Payments into the Bridge pool that are waiting for their delivery: shown
// wherever such a payment is made, each with what is left to do. A record a
// closed page left while signing is settled from the chain first.
import { useEffect, useRef, useState } from 'preact/hooks';
import { isUnsettled, railGasSymbol, readPendingSettles, settleKey, type PendingVaultSettle } from './swapRules';
import { retrySettle, settleInterrupted } from './vaultSwap';

export function usePendingSettles(keep: (e: PendingVaultSettle) => boolean = () => true) {
  const [all, setAll] = useState(readPendingSettles);
  const list = all.filter(keep);
  const [retrying, setRetrying] = useState('');
  const [note, setNote] = useState('');
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  const refresh = () => setAll(readPendingSettles());
  const check = async () => {
    await settleInterrupted();
    if (live.current) refresh();
  };
  useEffect(() => {
    if (all.some(isUnsettled)) void check();
  }, []);

  const retry = async (entry: PendingVaultSettle) => {
    setRetrying(settleKey(entry));
    const out = await retrySettle(entry);
    if (!live.current) return;
    setRetrying('');
    setNote(out.text);
    refresh();
  };
  /** True while a record's outcome is not known: no new payment is offered until the chain has told. */
  const checking = list.some(isUnsettled);
  return { list, retrying, note, refresh, retry, check, checking };
}

export type PendingSettlesState = ReturnType<typeof usePendingSettles>;

function Entry({ e, state }: { e: PendingVaultSettle; state: PendingSettlesState }) {
  const gas = railGasSymbol(e.rail);
  const busy = state.retrying !== '';
  if (isUnsettled(e)) {
    return (
      <div class="swap-route swap-route-fallback swap-settle" data-paytx="">
        <div class="swap-warn">
          A payment of {e.amount} {gas} for {e.target} was being signed when the wallet closed. Checking on the chain whether it went out — nothing else is offered until
          then.
        </div>
        <button type="button" class="btn" onClick={() => void state.check()}>
          Check status
        </button>
      </div>
    );
  }
  if (!e.payTx) {
    return (
      <div class="swap-route swap-route-fallback swap-settle" data-paytx="">
        <div class="swap-warn">
          {e.amount} {gas} for {e.target} went out at nonce {e.nonce} while the wallet was closing, but its transaction id was never returned, so the delivery cannot be
          asked for from here. It is held in the Bridge pool — not lost. Quote your address {e.owner} and nonce {e.nonce} to support.
        </div>
      </div>
    );
  }
  return (
    <div class="swap-route swap-route-fallback swap-settle" data-paytx={e.payTx}>
      <div class="swap-warn">
        {e.amount} {gas} is waiting to be credited as {e.target}. It left your vault and is held in the Bridge pool — not lost. The credit step has not completed yet.
      </div>
      <div class="vault-addr">tx {e.payTx}</div>
      <button type="button" class="btn" disabled={busy} onClick={() => void state.retry(e)}>
        {state.retrying === e.payTx ? 'Retrying…' : 'Retry delivery'}
      </button>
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
