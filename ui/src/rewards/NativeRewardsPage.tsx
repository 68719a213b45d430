// The Rewards tab: the active account's staking position across the stack,
// a basket of pending rewards in kind, the Ethereum liquid-staking bonds, and
// one-tap claiming through the stake dialog.
import { useEffect, useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { sumUnits } from '../chains/amounts';
import { useDenomInfo } from '../chains/useDenomInfo';
import { errorText } from '../chains/errors';
import { formatUnits, shortenMiddle, UNREADABLE } from '../chains/format';
import type { ChainRecord } from '../chains/registry';
import { type StakeIntent } from '../chains/staking';
import { useStaking } from '../chains/useStaking';
import { useValidators } from '../chains/useValidators';
import { useStakeDialog } from '../dialogs/useStakeDialog';
import type { Coin } from '../native/chainReads';
import { ethAddress } from '../native/commands';
import { inNativeShell } from '../native/ipc';
import { fetchEthDelegations, type EthBond } from '../services/vaults';
import type { PageProps } from '../pageshell/types';
import { BANK_CHAINS, ethText, signedEthText, splitDust } from './basket';
import { useRewardBasket } from './useRewardBasket';
import { useYieldShare } from './useYieldShare';

const NEGATIVE = '#e8a13e';
const POSITIVE = '#3ec98a';
const ETH_ACCENT = '#e8b923';

export function RewardBasket({ account, refreshTok }: { account: string; refreshTok: string }) {
  const basket = useRewardBasket(account, refreshTok);
  if (!account.trim() || (!basket.loading && !basket.hasAny)) return null;
  const n = basket.dustCount;
  return (
    <div
      class="card reward-basket"
      title="Shown as the assets you'll receive — never a USD estimate. Live chains only."
    >
      <div class="card-head">
        <strong>Pending reward basket</strong>
        <span class="muted">in-kind · {BANK_CHAINS.length} chains</span>
      </div>
      {basket.loading ? (
        <p class="muted">tallying rewards…</p>
      ) : basket.items.length ? (
        <div class="stake-rewards basket-items">
          {basket.items.map((item) => (
            <span key={item.key} class="chip basket-chip" title={`accruing on ${item.chains.join(', ')}`}>
              {item.display.logo ? (
                <img src={item.display.logo} alt="" width={14} height={14} />
              ) : (
                <span class="basket-disc">{item.display.label.slice(0, 1)}</span>
              )}{' '}
              {formatUnits(item.amount.toString(), item.display.decimals)} {item.display.label}
            </span>
          ))}
        </div>
      ) : n > 0 ? (
        <p class="muted">Only dust so far — nothing claim-worthy yet.</p>
      ) : null}
      {basket.unreadable.length ? (
        <p
          class="err basket-unreadable"
          role="status"
        >{`${basket.unreadable.join(', ')}: the node gave a reward amount that does not read, so those rewards are left out.`}</p>
      ) : null}
      {n > 0 ? (
        <p class="muted basket-dust">
          +{n} dust reward{n === 1 ? '' : 's'} below 0.001 of a token, folded out
        </p>
      ) : null}
    </div>
  );
}

function CoinChip({ chain, coin }: { chain: ChainRecord; coin: Coin }) {
  const info = useDenomInfo(chain, coin.denom);
  return (
    <span class="chip">
      {formatUnits(coin.amount, info.decimals)} {info.label}
    </span>
  );
}

export function RewardChips({ chain, coins }: { chain: ChainRecord; coins: readonly Coin[] }) {
  const { shown, dust } = splitDust(chain, coins);
  if (!shown.length && !dust) return <span class="muted">none</span>;
  return (
    <span class="stake-rewards">
      {shown.map((c) => (
        <CoinChip key={c.denom} chain={chain} coin={c} />
      ))}
      {dust ? (
        <span class="chip" title={`${dust} reward denom(s) below 0.001 of a whole token`}>
          +{dust} dust
        </span>
      ) : null}
    </span>
  );
}

const shortName = (operator: string) => shortenMiddle(operator, 10, 6, 16);

export function StakePositionCard({
  chain,
  account,
  tok,
  onIntent,
}: {
  chain: ChainRecord;
  account: string;
  tok: number;
  onIntent: (chain: ChainRecord, i: StakeIntent) => void;
}) {
  const address = addressOn(account, chain);
  const staking = useStaking(chain, address, String(tok));
  const validators = useValidators(chain);
  const yieldShare = useYieldShare(chain, address, staking.totalStaked, String(tok));
  const nameOf = (op: string) => validators.validators.find((v) => v.operator === op)?.moniker ?? shortName(op);
  let body;
  if (staking.loading) body = <p class="muted">loading position…</p>;
  else if (staking.error)
    body = (
      <div role="status">
        <p class="err">cannot reach chain</p>
        <p class="err-detail">{staking.error}</p>
      </div>
    );
  else {
    const staked = BigInt(staking.totalStaked) > 0n;
    const mine = yieldShare.mine;
    const yieldLabel = !yieldShare.checked
      ? 'Checking your yield share…'
      : mine === null
        ? 'Yield check unavailable'
        : staked
          ? mine.length
            ? 'Claim your yield share'
            : 'No yield to claim'
          : `Stake ${chain.displayDenom} to earn a yield share`;
    body = (
      <>
        <div class="stake-totals">
          <div>
            <div class="field-label">Staked</div>
            <strong style={{ color: chain.accent }}>
              {formatUnits(staking.totalStaked, chain.decimals)} {chain.displayDenom}
            </strong>
          </div>
          <div>
            <div class="field-label">Pending rewards</div>
            {staking.rewardsUnavailable ? (
              <span class="muted">not exposed on this chain</span>
            ) : (
              <RewardChips chain={chain} coins={staking.totalRewards} />
            )}
          </div>
        </div>
        <div class="btn-row">
          <button
            type="button"
            class="btn"
            disabled={!staking.hasRewards}
            onClick={() =>
              onIntent(chain, {
                mode: 'claim',
                validators: staking.validatorsWithRewards,
                rewards: staking.totalRewards,
              })
            }
          >
            {staking.rewardsUnavailable
              ? 'Rewards not exposed here'
              : staking.hasRewards
                ? 'Claim all rewards'
                : 'No rewards to claim'}
          </button>
          {chain.id === 'morv' ? (
            <button
              type="button"
              class="btn"
              disabled={!(yieldShare.checked && mine && mine.length)}
              onClick={() => mine && onIntent(chain, { mode: 'claim-yield', pool: mine })}
            >
              {yieldLabel}
            </button>
          ) : null}
        </div>
        {chain.id === 'morv' && yieldShare.checked && mine && mine.length ? (
          <p class="muted">
            your share: <RewardChips chain={chain} coins={mine} />
          </p>
        ) : null}
        {staking.rows.length ? (
          <div class="stake-list">
            {staking.rows.map((r) => (
              <div class="stake-row" key={r.validator}>
                <span class="stake-row-id">
                  <span class="stake-moniker" title={r.validator}>
                    {nameOf(r.validator)}
                  </span>
                  <span class="stake-staked">
                    {formatUnits(r.staked, chain.decimals)} {chain.displayDenom}
                  </span>
                </span>
                <span class="stake-row-meta">
                  {r.rewards.length ? <RewardChips chain={chain} coins={r.rewards} /> : <span class="muted">—</span>}
                  <button
                    type="button"
                    class="btn"
                    onClick={() =>
                      onIntent(chain, { mode: 'delegate', validator: r.validator, moniker: nameOf(r.validator) })
                    }
                  >
                    Delegate
                  </button>
                </span>
              </div>
            ))}
          </div>
        ) : (
          <p class="muted">No delegations on this chain yet.</p>
        )}
      </>
    );
  }
  return (
    <div class="card stake-card" data-chain={chain.id} style={{ borderColor: chain.accent }}>
      <div class="card-head">
        <div>
          <strong>{chain.name}</strong>
          <div class="muted">staking position</div>
        </div>
        <span class={`status status-${chain.status}`}>{chain.statusLabel}</span>
      </div>
      {body}
    </div>
  );
}

const VENUES: Record<string, string> = { lido: 'Lido · stETH', rp: 'Rocket Pool · rETH', etherfi: 'Ether.fi · weETH' };
const RETRY_MS = 1500;
const MAX_RETRIES = 5;

function race<T>(p: Promise<T>, ms: number, label: string): Promise<T> {
  return new Promise<T>((ok, fail) => {
    const t = setTimeout(() => fail(new Error(`${label} timed out after ${ms}ms`)), ms);
    p.then(
      (v) => {
        clearTimeout(t);
        ok(v);
      },
      (e) => {
        clearTimeout(t);
        fail(e);
      },
    );
  });
}

export function EthBondsCard() {
  const [address, setAddress] = useState('');
  const [bonds, setBonds] = useState<EthBond[] | undefined>();
  const [valueLive, setValueLive] = useState(true);
  const [error, setError] = useState('');
  const native = inNativeShell();
  useEffect(() => {
    if (!native) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = async (retries: number) => {
      try {
        const addr = await race(ethAddress(), 8000, 'eth_address');
        if (!live) return;
        setAddress(addr);
        const reply = await race(fetchEthDelegations(addr), 12000, 'eth-delegations fetch');
        if (!live) return;
        setBonds(reply.bonds);
        setValueLive(reply.value_live !== false);
        setError('');
      } catch (e) {
        if (!live) return;
        if (retries < MAX_RETRIES) timer = setTimeout(() => void attempt(retries + 1), RETRY_MS);
        else {
          setError(`could not read ETH delegations: ${errorText(e) || 'no answer'}`);
          setBonds([]);
        }
      }
    };
    void attempt(0);
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
    };
  }, [native]);
  if (!native) return null;
  const shown = address ? shortenMiddle(address, 10, 6) : '(resolving…)';
  const head = (badge: string, cls = '') => (
    <div class="card-head">
      <div>
        <strong style={{ color: ETH_ACCENT }}>Rava ZED · staked bonds</strong>
        <div class="muted">liquid-staking yield</div>
      </div>
      <span class={`status ${cls}`}>{badge}</span>
    </div>
  );
  if (error || !bonds || !bonds.length) {
    return (
      <div class="card eth-bonds">
        {head(error ? 'unavailable' : !bonds ? 'loading' : 'none', error ? 'status-partial' : '')}
        {error ? (
          <p class="err" role="alert">
            {error}
          </p>
        ) : (
          <p class="muted">{!bonds ? `loading delegations for ${shown}` : `no ETH delegations found for ${shown}`}</p>
        )}
      </div>
    );
  }
  const value = sumUnits(bonds.map((b) => b.current_value_wei));
  const accrued = sumUnits(bonds.map((b) => b.accrued_wei));
  const colour = (wei: bigint) => (wei < 0n ? NEGATIVE : POSITIVE);
  const eth = (wei: bigint | null, text: (wei: bigint) => string) => (wei === null ? UNREADABLE : `${text(wei)} ETH`);
  return (
    <div class="card eth-bonds">
      {head('earning', 'status-live')}
      <div class="stake-totals">
        <div>
          <div class="field-label">Staked value</div>
          <strong style={{ color: ETH_ACCENT }}>{eth(value, ethText)}</strong>
        </div>
        <div>
          <div class="field-label">Accrued yield</div>
          {valueLive ? (
            <strong style={{ color: accrued === null ? undefined : colour(accrued) }}>
              {eth(accrued, signedEthText)}
            </strong>
          ) : (
            <span class="muted">live value unavailable</span>
          )}
        </div>
      </div>
      <div class="stake-list">
        {bonds.map((b, i) => {
          const current = sumUnits([b.current_value_wei]);
          const acc = sumUnits([b.accrued_wei]);
          const principal =
            b.principal_wei !== undefined
              ? sumUnits([b.principal_wei])
              : current === null || acc === null
                ? null
                : current - acc;
          return (
            <div class="stake-row" key={`${b.stake_tx}:${i}`}>
              <span class="stake-row-id">
                <span>
                  {VENUES[b.venue] ?? b.venue} · {eth(current, ethText)}
                </span>
                <span class="stake-staked">
                  {principal === null ? `${UNREADABLE} stake` : `${ethText(principal)} ETH staked`}
                  {valueLive ? (
                    <span style={{ color: acc === null ? undefined : colour(acc) }}>
                      {' '}
                      · {acc === null ? UNREADABLE : signedEthText(acc)} yield
                    </span>
                  ) : null}
                </span>
              </span>
              <a href={`https://etherscan.io/tx/${b.stake_tx}`} target="_blank" rel="noopener noreferrer">
                view ↗
              </a>
            </div>
          );
        })}
      </div>
      <p class="muted">Manage (redelegate · unwind · claim) on the Vaults tab.</p>
    </div>
  );
}

export function NativeRewardsPage({ account }: Pick<PageProps, 'account' | 'native'>) {
  const { refresh: tok, openStake, stakeDialog } = useStakeDialog(account);
  if (!account) {
    return (
      <div class="page rewards-page">
        <p class="page-intro">
          Your staking position across the stack — delegations, pending rewards, and one-tap claim.
        </p>
        <div class="card">
          <p class="muted">Unlock the vault on the Wallet tab to see staking and rewards.</p>
        </div>
      </div>
    );
  }
  return (
    <div class="page rewards-page">
      <p class="page-intro">
        Your staking position — delegations and pending rewards, claimed through the device vault.
      </p>
      <RewardBasket account={account} refreshTok={String(tok)} />
      <EthBondsCard />
      <div class="stake-grid">
        {BANK_CHAINS.map((c) => (
          <StakePositionCard key={c.id} chain={c} account={account} tok={tok} onIntent={openStake} />
        ))}
      </div>
      {stakeDialog}
    </div>
  );
}

export default NativeRewardsPage;
