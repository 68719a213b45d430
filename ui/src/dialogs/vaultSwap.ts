// Swaps paid from the user's ETH or POL gold vault: one withdrawal into the
// Bridge pool, remembered until the host-vault service says it delivered
// (a payment record, payments/records.ts), and delivery retries that never
// repeat the withdrawal.
import { toBaseUnits } from '../chains/amounts';
import { errorText } from '../chains/errors';
import { FIXED6, formatUnits, shortenMiddle } from '../chains/format';
import { ethAccountInfo, ethAddress } from '../native/commands';
import type { EthTxRequest } from '../native/types';
import {
  BRIDGE_POOL_EVM_ADDRESS,
  deliveryFailureText,
  isDelivered,
  POLYGON_HOST,
  type VaultSwapReply,
} from '../services/vaults';
import { userWithdrawCall } from '../services/vaultCalls';
import { findSwapVault } from '../services/vaultDiscovery';
import { priceVaultTx, vaultTxRequest } from '../services/vaultTx';
import { removePendingSettle, type Rail } from '../payments/records';
import {
  betweenHosts,
  deliveredOutput,
  minedAfterSend,
  requestDelivery,
  sendRecorded,
  settleFailureText,
  undeliveredText,
} from '../payments/settle';

export interface VaultSwapInput {
  /** "ueth" or "upol". */
  payDenom: string;
  targetDenom: string;
  /** Target symbol. */
  target: string;
  amount: string;
  /** The bridge address: the delivery goes there. */
  cosmos: string;
  /** The core address: the vault may belong to either identity. */
  core: string;
  now: () => number;
}

export interface VaultSwapResult {
  ok: boolean;
  pending?: boolean;
  text: string;
  hash?: string;
  /** Set once the withdrawal was sent and stored. */
  stored?: boolean;
  delivered?: boolean;
}

/** A reviewed gold-vault swap: the exact withdrawal that confirm signs, and what it is for. */
export interface PreparedVaultSwap {
  req: EthTxRequest;
  rail: Rail;
  owner: string;
  vault: string;
  sym: string;
  gasLimit: string;
  maxFee: string;
}

/**
 * The review of an ETH or POL gold-vault swap: every refusal comes here,
 * before anything is signed; the answer is the priced withdrawal.
 */
export async function prepareVaultSwap(
  input: Omit<VaultSwapInput, 'now'>,
): Promise<PreparedVaultSwap | { refused: string }> {
  const pol = input.payDenom === 'upol';
  const sym = pol ? 'POL' : 'ETH';
  const gold = pol ? 'gold-POL' : 'gold-ETH';
  const rpc = pol ? POLYGON_HOST.rpc : undefined;
  const owner = await ethAddress().then(String, () => '');
  if (!owner) return { refused: pol ? 'no owner address on this device' : 'no ETH owner address on this device' };
  let wei: bigint;
  try {
    wei = BigInt(toBaseUnits(input.amount, 18));
  } catch (e) {
    return { refused: errorText(e) };
  }
  if (wei <= 0n) return { refused: `enter a positive ${sym} amount` };
  const found = await findSwapVault(input.core, input.cosmos, owner, pol ? POLYGON_HOST.hostID : '', rpc);
  const vault = found?.vault ?? '';
  if (!vault) return { refused: `your ${gold} vault is not provisioned yet` };
  try {
    const held = BigInt((await ethAccountInfo(vault, rpc)).balance_wei || '0');
    if (wei > held) {
      return {
        refused: `Your ${gold} vault holds ${formatUnits(held, 18, FIXED6)} ${sym} and you asked to swap ${input.amount} ${sym}. Nothing was sent — lower the amount and try again.`,
      };
    }
  } catch {
    /* the balance check is skipped when the vault cannot be read */
  }
  const plan = {
    owner,
    to: vault,
    data: userWithdrawCall(BRIDGE_POOL_EVM_ADDRESS, wei),
    rpc,
    symbol: sym,
    fallbackGas: pol ? 120000 : 80000,
    refuse: (_e: string) =>
      `The vault refused this withdrawal, so nothing was sent and no gas was spent. The ${sym} may already be delegated, or the vault may hold less than you asked for.`,
  };
  const facts = await priceVaultTx(plan).catch((e: unknown) => errorText(e));
  if (typeof facts === 'string') return { refused: facts };
  const reserve = facts.gasLimit * facts.maxFee;
  if (BigInt(facts.account.balance_wei || '0') < reserve) {
    const spend = (facts.gas * (facts.maxFee - facts.priority)) / 2n + facts.gas * facts.priority;
    return {
      refused: `Your ${gold} vault has the ${input.amount} ${sym}, but the address that pays gas (${shortenMiddle(owner, 6, 4)}) holds only ${formatUnits(BigInt(facts.account.balance_wei || '0'), 18, FIXED6)} ${sym} and this swap must reserve ${formatUnits(reserve, 18, FIXED6)} ${sym} for gas (the spend itself is usually nearer ${formatUnits(spend, 18, FIXED6)} ${sym} — the rest is only held). Send a little ${sym} to that address and swap again.`,
    };
  }
  const rail: Rail = pol
    ? input.targetDenom === 'ueth'
      ? 'pol-eth'
      : 'pol-cosmos'
    : input.targetDenom === 'upol'
      ? 'eth-pol'
      : 'eth-cosmos';
  return {
    req: vaultTxRequest(plan, facts),
    rail,
    owner,
    vault,
    sym,
    gasLimit: facts.gasLimit.toString(),
    maxFee: facts.maxFee.toString(),
  };
}

/**
 * Confirms a reviewed gold-vault swap: the withdrawal's pending settle is
 * stored before it is signed, then delivery is asked once. `onSent` reports
 * the stored withdrawal as soon as it exists.
 */
export async function sendVaultSwap(
  p: PreparedVaultSwap,
  input: VaultSwapInput,
  onSent: (r: VaultSwapResult) => void,
): Promise<VaultSwapResult> {
  const { rail, owner, sym } = p;
  const entry = await sendRecorded(p.req, {
    rail,
    target: input.target,
    amount: input.amount,
    cosmos: input.cosmos,
    owner,
    at: input.now(),
  });
  const hash = entry.payTx;
  onSent({
    ok: true,
    pending: true,
    stored: true,
    hash,
    text: `Withdrew ${input.amount} ${sym} to the pool — the bridge is delivering ${input.target}…`,
  });
  let reply: VaultSwapReply;
  try {
    reply = await requestDelivery(entry);
  } catch (e) {
    const text = (await minedAfterSend(entry))
      ? `Your ${input.amount} ${sym} left the vault and is held in the Bridge pool — it is NOT lost — but the ${input.target} credit has not gone through yet (${errorText(e)}). Use "Retry delivery" below; it is safe to press more than once. Keep this id: ${hash}`
      : undeliveredText(input.amount, sym, `the ${input.target} credit`, errorText(e), hash, false);
    return { ok: false, stored: true, hash, text };
  }
  if (!isDelivered(reply)) {
    const text = (await minedAfterSend(entry))
      ? settleFailureText(sym, input.amount, input.target, reply.status, hash)
      : undeliveredText(
          input.amount,
          sym,
          `the ${input.target} credit`,
          deliveryFailureText(reply.status),
          hash,
          false,
        );
    return { ok: false, stored: true, hash, text };
  }
  removePendingSettle(hash);
  const output = deliveredOutput(rail, reply, betweenHosts(rail) ? 8 : 6);
  const gold2 = reply.delivery_form === 'gold_straight_away';
  const how =
    rail === 'eth-pol'
      ? gold2
        ? 'granted to your gold-POL vault'
        : 'credited as a POL claim (accumulating toward the 10 POL gold floor)'
      : rail === 'pol-eth'
        ? gold2
          ? 'granted to your gold-ETH vault'
          : 'credited as an ETH claim (accumulating toward the 0.01 ETH gold floor)'
        : 'delivered to your bridge address';
  return {
    ok: true,
    delivered: true,
    stored: true,
    hash,
    text: `Swapped ${input.amount} ${sym} → ${output} ${input.target} (${how}). tx ${hash.slice(0, 10)}…`,
  };
}
