// The automatic self-stake: for the host chains whose key the wallet holds,
// whatever the own host address holds above a small reserve is delegated
// once the excess reaches a threshold. One worker per asset; its checks
// never overlap, and the same excess is not sent twice in a row.
import { reencodeAddress } from '../chains/address';
import { readUnits } from '../native/json';
import type { AccountInfo, BroadcastResult, SignRequest } from '../native/types';
import { signerFor } from '../native/signer';
import type { BondAsset } from '../services/bondAssets';
import { stakeValidator } from './sources';

export const SELF_STAKE_RESERVE = 25_000n;
export const SELF_STAKE_THRESHOLD = 100_000n;
export const SELF_STAKE_INTERVAL_MS = 30_000;
export const SELF_STAKE_GAS = '300000';

/** What the own address holds above the reserve, when that reaches the threshold; else undefined. */
export function selfStakeExcess(balance: bigint): bigint | undefined {
  const excess = balance - SELF_STAKE_RESERVE;
  return excess >= SELF_STAKE_THRESHOLD ? excess : undefined;
}

export interface SelfStakeDeps {
  /** The bank balances reply of the address; rejects on a failed read or a status outside 200-299. */
  balances(rest: string, address: string): Promise<unknown>;
  accountInfo(rest: string, address: string): Promise<AccountInfo>;
  signAndBroadcast(req: SignRequest): Promise<BroadcastResult>;
}

function amountOf(reply: unknown, denom: string): bigint {
  const list = (reply as { balances?: unknown })?.balances;
  if (!Array.isArray(list)) return 0n;
  const coin = list.find((c) => c && (c as { denom?: unknown }).denom === denom) as { amount?: unknown } | undefined;
  const text = readUnits(coin?.amount);
  return text === null ? 0n : BigInt(text);
}

export class SelfStakeWorker {
  private running = false;
  private stopped = false;
  private lastKey = '';
  private timer: ReturnType<typeof setInterval> | undefined;

  constructor(
    private readonly asset: BondAsset,
    private readonly account: string,
    private readonly deps: SelfStakeDeps,
  ) {}

  /** A check at once, then every 30 s until stopped. */
  start(): void {
    void this.check();
    this.timer = setInterval(() => void this.check(), SELF_STAKE_INTERVAL_MS);
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
  }

  /** One check; refused (resolves at once) while another runs or after stop. Never rejects. */
  async check(): Promise<void> {
    if (this.running || this.stopped) return;
    this.running = true;
    try {
      await this.delegateExcess();
    } catch {
      this.lastKey = '';
    } finally {
      this.running = false;
    }
  }

  private async delegateExcess(): Promise<void> {
    const { asset, deps } = this;
    const host = asset.read;
    if (!host.rest) return;
    let own: string;
    try {
      own = reencodeAddress(this.account, host.prefix);
    } catch {
      return;
    }
    const reply = await deps.balances(host.rest, own);
    const excess = selfStakeExcess(amountOf(reply, asset.denom));
    if (this.stopped || excess === undefined) return;
    const key = `${own}:${excess}`;
    if (key === this.lastKey) return;
    this.lastKey = key;
    const validator = stakeValidator(asset);
    if (!validator) return;
    const info = await deps.accountInfo(host.rest, own);
    const result = await deps.signAndBroadcast({
      prefix: host.prefix,
      rest: host.rest,
      rpc: host.rpc,
      chain_id: host.id,
      account_number: info.accountNumber,
      sequence: info.sequence,
      fee_denom: asset.denom,
      fee_amount: asset.selfStakeFeeAmount || '2100',
      gas_limit: SELF_STAKE_GAS,
      memo: '',
      intent: { kind: 'delegate', validator, denom: asset.denom, amount: excess.toString() },
      ...signerFor(own),
    });
    if (!result || result.code !== 0) this.lastKey = '';
  }
}
