// A transaction id the user gives for a payment record, taken only when the
// node knows it as this very payment. Loaded when the user gives one.
import { toBaseUnits } from '../chains/amounts';
import { errorText } from '../chains/errors';
import { EXACT, formatUnits } from '../chains/format';
import { ethChainReads } from '../native/commands';
import type { EthTxStatus } from '../native/types';
import { userWithdrawCall } from '../services/vaultCalls';
import { BRIDGE_POOL_EVM_ADDRESS, USER_WITHDRAW_SELECTOR } from '../services/vaults';
import type { ChainReads } from './fate';
import {
  railGasSymbol,
  recordChainId,
  recordTxs,
  replacePendingSettle,
  settleKey,
  type PendingVaultSettle,
} from './records';
import { railRpc } from './settle';

/** Whole tokens of a wei text, in full, for saying what a transaction moved. */
const tokens = (wei: string, gas: string) => `${formatUnits(wei, 18, EXACT)} ${gas}`;

/** What a transaction the node knows did, in words: its recipient, its value and its call ("it sent 0.5 ETH to 0x…"). */
function whatItDid(st: EthTxStatus, gas: string): string {
  const data = (st.data ?? '').toLowerCase();
  const withdraw = `0x${USER_WITHDRAW_SELECTOR}`;
  const value = st.value ?? '0';
  const sent = `it sent ${tokens(value, gas)} to ${st.to || 'a new contract'}`;
  if (data.startsWith(withdraw) && data.length >= withdraw.length + 128) {
    const to = `0x${data.slice(withdraw.length + 24, withdraw.length + 64)}`;
    const amount = BigInt(`0x${data.slice(withdraw.length + 64, withdraw.length + 128)}`).toString();
    return `${sent}, calling it to withdraw ${tokens(amount, gas)} from that vault to ${to}`;
  }
  return data && data !== '0x' ? `${sent} with other call data` : sent;
}

/** The payment as it was signed: recipient, value and call data (older records: the pool call with the recorded amount). */
function signedPayment(e: PendingVaultSettle): { to?: string; value: string; data: string } {
  const first = recordTxs(e).find((t) => t.kind === 'payment' && t.data !== undefined);
  if (first) return { to: first.to, value: first.value ?? '0', data: first.data ?? '' };
  return { value: '0', data: userWithdrawCall(BRIDGE_POOL_EVM_ADDRESS, BigInt(toBaseUnits(e.amount, 18))) };
}

/**
 * A transaction id the user gives for a record: it is taken only when the
 * node knows it as this payment, mined with status 1: sent by the record's
 * owner at its nonce on its chain, to the same recipient with the same value
 * and call data. Answers the refusal, which says what that transaction is,
 * or the record with that id.
 */
export async function claimTxId(
  e: PendingVaultSettle,
  id: string,
  reads: ChainReads = ethChainReads,
): Promise<PendingVaultSettle | string> {
  const hash = id.trim().toLowerCase();
  if (!/^0x[0-9a-f]{64}$/.test(hash)) return 'A transaction id is 0x followed by 64 hexadecimal digits.';
  let st: EthTxStatus;
  try {
    st = await reads.status(hash, railRpc(e.rail));
  } catch (err) {
    return `The chain could not be asked about that transaction (${errorText(err)}) — try again in a moment.`;
  }
  if (st?.state === 'unknown') return 'The node does not know that transaction.';
  if (!['mined', 'failed', 'pending'].includes(st?.state))
    return 'The chain could not be asked about that transaction (the node gave an answer that could not be read) — try again in a moment.';
  const gas = railGasSymbol(e.rail);
  const not = `That transaction is not this payment of ${e.amount} ${gas} for ${e.target}`;
  const same = (a: string | undefined, b: string | undefined) => (a ?? '').toLowerCase() === (b ?? '').toLowerCase();
  if (!same(st.from, e.owner)) return `${not}: it was sent by ${st.from}, not by ${e.owner}.`;
  if (st.nonce !== e.nonce)
    return `${not}: it was sent at nonce ${st.nonce}, and ${e.nonce === undefined ? 'the record names no nonce' : `the payment at nonce ${e.nonce}`}.`;
  if (st.chain_id !== recordChainId(e))
    return `${not}: it is on chain ${st.chain_id || '(none named)'}, and the payment on chain ${recordChainId(e)}.`;
  let paid: ReturnType<typeof signedPayment>;
  try {
    paid = signedPayment(e);
  } catch {
    return `${not}: the record does not say what the payment signed, so no transaction can be matched to it.`;
  }
  if ((paid.to !== undefined && !same(st.to, paid.to)) || (st.value ?? '') !== paid.value || !same(st.data, paid.data))
    return `${not}: ${whatItDid(st, gas)}.`;
  if (st.state === 'pending') return 'That transaction is still waiting to be mined — try again once it is.';
  if (st.state === 'failed') return 'That transaction reverted on chain, so it paid nothing.';
  const next: PendingVaultSettle = {
    ...e,
    txs: [...recordTxs(e), { hash, kind: 'payment' }],
    landed: hash,
    phase: 'sent',
    sentUnknown: false,
    inPool: false,
  };
  replacePendingSettle(settleKey(e), next);
  return next;
}
