// The requests the staking tab signs, built for review: a deposit bound to an
// admitted intent by its memo, and interchain-account messages signed on the
// liquid chain.
import type { ChainRecord } from '../chains/registry';
import { feeAmount } from '../chains/fees';
import { simulateTx } from '../native/commands';
import { GAS_DEFAULTS, gasFromSimulated } from '../native/gas';
import { fetchAccountInfo } from '../native/http';
import type { IntentPayload, SignRequest } from '../native/types';
import { signerFor } from '../native/signer';
import { LIQUID_TX } from './intents';
import { chainByKey, withTimeout } from './sources';

export interface DepositRequest {
  chain: ChainRecord;
  /** The chain key named in error texts. */
  key: string;
  sender: string;
  to: string;
  denom: string;
  gross: string;
  memo: string;
  /** What the sender holds of the denomination on the chain. */
  held: bigint;
  /** The failure when the holding does not cover the deposit (and its fee). */
  shortText: string;
  /** A limit on the fee simulation, when it has one. */
  simulateWithin?: number;
}

/** The exact signing request of a deposit from the chain's REST route: account, sequence, fee, and gas from a simulation or the send default. */
export async function depositRequest(d: DepositRequest): Promise<SignRequest> {
  const { chain } = d;
  // Nothing is signed for a zero, negative or unreadable amount.
  if (!/^\d+$/.test(d.gross) || BigInt(d.gross) <= 0n) throw new Error('enter a positive amount');
  const info = await fetchAccountInfo(chain.rest, d.sender);
  const token = chain.feeTokens[0];
  if (!token) throw new Error(`${d.key} has no fee token in the registry`);
  const send: IntentPayload = { kind: 'send', to: d.to, denom: d.denom, amount: d.gross };
  const account = {
    prefix: chain.prefix,
    rest: chain.rest,
    chain_id: info.chainId,
    account_number: info.accountNumber,
    sequence: info.sequence,
  };
  let gas: number = GAS_DEFAULTS.send;
  try {
    const simulated = simulateTx({ ...account, fee_denom: d.denom, intent: send });
    const sim = await (d.simulateWithin
      ? withTimeout(simulated, d.simulateWithin, 'source fee simulation timed out')
      : simulated);
    gas = gasFromSimulated(sim.gas_used);
  } catch {
    gas = GAS_DEFAULTS.send;
  }
  const fee = feeAmount(chain, token, gas);
  const needed = token.denom === d.denom ? BigInt(d.gross) + BigInt(fee) : BigInt(d.gross);
  if (d.held < needed) throw new Error(d.shortText);
  return {
    ...account,
    fee_denom: token.denom,
    fee_amount: fee,
    gas_limit: String(gas),
    memo: d.memo,
    intent: send,
    ...signerFor(d.sender),
  };
}

/** The exact signing request of a message of the liquid address on the liquid chain (Tendermint RPC route, no fee). */
export async function liquidRequest(liquidAddress: string, intent: IntentPayload): Promise<SignRequest> {
  const liquid = chainByKey('liquid');
  if (!liquid) throw new Error('liquid-1 is not in the registry');
  const info = await fetchAccountInfo(liquid.rest, liquidAddress);
  return {
    prefix: liquid.prefix,
    rest: liquid.rest,
    rpc: liquid.rpc,
    chain_id: info.chainId,
    account_number: info.accountNumber,
    sequence: info.sequence,
    fee_denom: LIQUID_TX.feeDenom(),
    fee_amount: LIQUID_TX.feeAmount,
    gas_limit: LIQUID_TX.gasLimit,
    memo: '',
    intent,
    ...signerFor(liquidAddress),
  };
}

/** Copies the intent as JSON indented by 2; the label to show for 1.4 s. */
export async function copyIntent(intent: unknown, copied: string): Promise<string> {
  try {
    await navigator.clipboard.writeText(JSON.stringify(intent, null, 2));
    return copied;
  } catch {
    return 'copy unavailable';
  }
}
