// The Validators tab: who secures each chain, with a Delegate button per
// validator when an account is unlocked.
import { formatUnits, UNREADABLE } from '../chains/format';
import { CHAINS, type ChainRecord } from '../chains/registry';
import { type StakeIntent, type ValidatorRow } from '../chains/staking';
import { useValidators } from '../chains/useValidators';
import { useStakeDialog } from '../dialogs/useStakeDialog';
import type { PageProps } from '../pageshell/types';

/** A validator's share of the bonded tokens: "—" with nothing bonded, "<0.1%" below a tenth of a percent. */
export function votingShare(tokens: string | null, totalBonded: number): string {
  if (tokens === null) return UNREADABLE;
  if (totalBonded <= 0) return '—';
  const pct = (Number(tokens) / totalBonded) * 100;
  return pct >= 0.1 ? `${pct.toFixed(1)}%` : '<0.1%';
}

function Row({
  chain,
  v,
  total,
  onDelegate,
}: {
  chain: ChainRecord;
  v: ValidatorRow;
  total: number;
  onDelegate?: () => void;
}) {
  const inactive = v.jailed || !v.bonded;
  return (
    <div class={inactive ? 'val-row val-inactive' : 'val-row'}>
      <span class="val-id">
        <span class="val-moniker" title={v.operator}>
          {v.moniker}
        </span>
        {v.jailed ? (
          <span class="val-tag val-tag-jailed">jailed</span>
        ) : !v.bonded ? (
          <span class="val-tag">inactive</span>
        ) : null}
      </span>
      <span class="val-meta">
        <span
          class="val-power"
          title={v.tokens === null ? UNREADABLE : `${formatUnits(v.tokens, chain.decimals)} ${chain.displayDenom}`}
        >
          {votingShare(v.tokens, total)}
        </span>
        <span class="val-comm">{Math.round(v.commission * 100)}% comm</span>
        {onDelegate ? (
          <button type="button" class="btn" onClick={onDelegate}>
            Delegate
          </button>
        ) : null}
      </span>
    </div>
  );
}

function ChainCard({
  chain,
  account,
  refresh,
  onIntent,
}: {
  chain: ChainRecord;
  account: string;
  refresh: string;
  onIntent: (i: StakeIntent) => void;
}) {
  const state = useValidators(chain, refresh);
  const canDelegate = Boolean(account) && chain.queryMode === 'rest-bank';
  let body;
  if (chain.queryMode !== 'rest-bank') body = <p class="muted">Not available yet</p>;
  else if (state.loading) body = <p class="muted">loading validators…</p>;
  else if (state.error)
    body = (
      <p class="err" title={state.error} role="status">
        cannot reach chain
      </p>
    );
  else if (!state.validators.length) body = <p class="muted">no validators reported</p>;
  else {
    const active = state.validators.filter((v) => v.bonded && !v.jailed).length;
    body = (
      <div class="val-list">
        <p class="val-summary">
          {active} active · {state.validators.length} total
        </p>
        {state.validators.map((v) => (
          <Row
            key={v.operator}
            chain={chain}
            v={v}
            total={state.totalBonded}
            onDelegate={
              canDelegate ? () => onIntent({ mode: 'delegate', validator: v.operator, moniker: v.moniker }) : undefined
            }
          />
        ))}
      </div>
    );
  }
  return (
    <div class="card" data-chain={chain.id}>
      <div class="card-head">
        <div>
          <strong>{chain.name}</strong>
          <div class="muted">{chain.economy}</div>
        </div>
        <span class={`status status-${chain.status}`}>{chain.statusLabel}</span>
      </div>
      {body}
    </div>
  );
}

export function NativeValidatorsPage({ account }: Pick<PageProps, 'account' | 'native'>) {
  const { refresh, openStake, stakeDialog } = useStakeDialog(account);
  return (
    <div class="page validators-page">
      <p class="page-intro">
        Who secures each chain — a directory.{' '}
        {account ? 'Delegate through the device vault.' : 'Unlock the vault on the Wallet tab to delegate.'}
      </p>
      {CHAINS.map((c) => (
        <ChainCard
          key={c.id}
          chain={c}
          account={account}
          refresh={String(refresh)}
          onIntent={(intent) => openStake(c, intent)}
        />
      ))}
      {stakeDialog}
    </div>
  );
}

export default NativeValidatorsPage;
