// One vault transaction, priced for review: the owner's account, the fee rule
// of its chain, the gas estimate with what a failed one means, the gas
// reserve, then the exact request that is signed, naming the account it was
// priced as. Every refusal comes before signing.
import { errorText } from '../chains/errors';
import { ethAccountInfo, ethEstimateGas } from '../native/commands';
import { activeSigner, signerFor, type ActiveSigner } from '../native/signer';
import type { EthAccountInfo, EthEstimateRequest, EthTxRequest } from '../native/types';
import { ethPriorityWei, gasLimitOf, gasReserveShortfall, isRevert, maxFeeWei, polPriorityWei } from './vaultCalls';

export interface VaultTxPlan {
  owner: string;
  to: string;
  data: string;
  /** The Polygon endpoint; absent on Ethereum (the default endpoints). */
  rpc?: string;
  /** Gas used when the estimate fails for another reason than a revert (and when it gives 0). */
  fallbackGas?: number;
  /** The refusal text for a failed estimate; without fallbackGas every failure refuses. */
  refuse: (error: string, revert: boolean) => string;
  /** Skip the reserve check (activation checks its own cost). */
  noReserveCheck?: boolean;
  /** The gas symbol in the reserve text. */
  symbol: string;
  /** Another priority rule than the chain's (from the node's suggestion). */
  priority?: (suggested: string) => bigint;
}

export interface VaultTxFacts {
  account: EthAccountInfo;
  gas: bigint;
  gasLimit: bigint;
  maxFee: bigint;
  priority: bigint;
}

/** The fee and gas of a vault transaction, or the refusal. */
export async function priceVaultTx(plan: VaultTxPlan): Promise<VaultTxFacts> {
  const account = await ethAccountInfo(plan.owner, plan.rpc);
  const rule = plan.priority ?? (plan.rpc ? polPriorityWei : ethPriorityWei);
  const priority = rule(account.max_priority_wei);
  const maxFee = maxFeeWei(account.base_fee_wei, priority);
  let gas: bigint;
  try {
    const req: EthEstimateRequest = { from: plan.owner, to: plan.to, value: '0', data: plan.data };
    if (plan.rpc) req.rpc = plan.rpc;
    gas = BigInt(await ethEstimateGas(req));
    if (gas <= 0n) {
      if (plan.fallbackGas === undefined) throw new Error('the node gave no gas estimate');
      gas = BigInt(plan.fallbackGas);
    }
  } catch (e) {
    const text = errorText(e);
    // A call the node says would revert is never sent with a guessed gas.
    if (plan.fallbackGas === undefined || isRevert(text)) throw new Error(plan.refuse(text, isRevert(text)));
    gas = BigInt(plan.fallbackGas);
  }
  return { account, gas, gasLimit: gasLimitOf(gas), maxFee, priority };
}

/**
 * The request of `eth_sign_and_send` for priced facts. It names its signer:
 * the owner address and the account the session shows now, so a request
 * reviewed as one account is refused once another is active.
 */
export function vaultTxRequest(
  plan: Pick<VaultTxPlan, 'owner' | 'to' | 'data' | 'rpc'>,
  f: Omit<VaultTxFacts, 'gas'>,
  signer: ActiveSigner | undefined = activeSigner(),
): EthTxRequest {
  const req: EthTxRequest = {
    chain_id: String(f.account.chain_id),
    nonce: String(f.account.nonce),
    max_priority_fee_per_gas: f.priority.toString(),
    max_fee_per_gas: f.maxFee.toString(),
    gas_limit: f.gasLimit.toString(),
    to: plan.to,
    value: '0',
    data: plan.data,
  };
  if (plan.rpc) req.rpc = plan.rpc;
  return { ...req, ...signerFor(plan.owner, signer) };
}

/** Prices and checks the reserve; resolves to the exact request that would be signed. */
export async function priceChecked(plan: VaultTxPlan): Promise<EthTxRequest> {
  const facts = await priceVaultTx(plan);
  if (!plan.noReserveCheck) {
    const short = gasReserveShortfall(facts.account.balance_wei, facts.gasLimit, facts.maxFee, plan.owner, plan.symbol);
    if (short) throw new Error(short);
  }
  return vaultTxRequest(plan, facts);
}
