import { memo } from 'preact/compat';
import { useState } from 'preact/hooks';
import { useDenomInfo } from '../chains/useDenomInfo';
import { formatNumber, formatUnits, shortenMiddle, UNREADABLE } from '../chains/format';
import type { ChainRecord } from '../chains/registry';
import type { BalancesState } from '../chains/balances';
import { useBalances } from '../chains/useBalances';
import { CopyButton, TokenIcon } from '../pageshell/parts';

export type ChainOpener = (chain: ChainRecord) => void;

/** A grouped balance ("10,000,000") that wraps only after a group separator when it does not fit. */
function Figure({ text }: { text: string }) {
  return <>{text.split(',').flatMap((part, i) => (i ? [',', <wbr key={i} />, part] : [part]))}</>;
}

/** One more coin of the account; a null amount is one the node gave in a form that does not read. */
export const OtherCoinRow = memo(function OtherCoinRow({
  chain,
  denom,
  amount,
}: {
  chain: ChainRecord;
  denom: string;
  amount: string | null;
}) {
  const info = useDenomInfo(chain, denom);
  const shown = shortenMiddle(info.label, 14, 10);
  return (
    <div class="other-coin">
      <div class="other-left">
        <TokenIcon label={info.label} logo={info.logo} />
        <span class="other-denom" title={denom}>
          {shown}
        </span>
        {shown !== info.label ? <CopyButton text={denom} label={`copy the denomination ${shown}`} /> : null}
      </div>
      <span class="other-amt">
        {amount === null ? UNREADABLE : <Figure text={formatUnits(amount, info.decimals)} />}
      </span>
    </div>
  );
});

interface ChainCardProps {
  chain: ChainRecord;
  input: string;
  globalTok: number;
  canSign: boolean;
  onReceive: ChainOpener;
  onSend: ChainOpener;
  onHistory: ChainOpener;
}

/** The balance of a chain's card: its own coin, every other coin, or why they are not shown. */
function ChainBalance({ chain, balances }: { chain: ChainRecord; balances: BalancesState }) {
  const main = balances.coins.find((c) => c.denom === chain.denom);
  const unreadable = balances.unreadable ?? [];
  const others: { denom: string; amount: string | null }[] = [
    ...balances.coins.filter((c) => c.denom !== chain.denom),
    ...unreadable.filter((d) => d !== chain.denom).map((denom) => ({ denom, amount: null })),
  ];
  if (balances.error) {
    return (
      <div role="status">
        <div class="err">cannot reach chain</div>
        <div class="err-detail" title={balances.error}>
          {balances.error}
        </div>
      </div>
    );
  }
  if (chain.queryMode !== 'rest-bank') return <div class="field-empty">Not available yet</div>;
  if (balances.loading) return <div class="muted">loading…</div>;
  return (
    <>
      <div class="balance">
        <TokenIcon label={chain.displayDenom} logo={chain.logo} color={chain.accent} />
        <span class="amount" style={{ color: chain.accent }}>
          <Figure
            text={main ? formatUnits(main.amount, chain.decimals) : unreadable.includes(chain.denom) ? UNREADABLE : '0'}
          />
        </span>
        <span class="symbol">{chain.displayDenom}</span>
      </div>
      {others.length > 0 && (
        <div class="others">
          {others.map((c) => (
            <OtherCoinRow key={c.denom} chain={chain} denom={c.denom} amount={c.amount} />
          ))}
        </div>
      )}
      {balances.coins.length === 0 && unreadable.length === 0 && (
        <div class="field-empty">Chain reached. No bank balance returned for this account.</div>
      )}
    </>
  );
}

/** The chain's endpoints, and the account on its explorer once there is an address. */
function ChainLinks({ chain, address }: { chain: ChainRecord; address?: string }) {
  const explorer = chain.explorerAccount && address ? chain.explorerAccount.replace('{address}', address) : undefined;
  return (
    <div class="chain-links">
      <span class="field-label">Endpoints</span>
      <a href={chain.rpc} target="_blank" rel="noopener noreferrer">
        RPC ↗
      </a>
      {chain.rest && (
        <a href={chain.rest} target="_blank" rel="noopener noreferrer">
          REST ↗
        </a>
      )}
      {explorer && (
        <a href={explorer} target="_blank" rel="noopener noreferrer">
          Explorer ↗
        </a>
      )}
    </div>
  );
}

/** One chain's card: balances, receive address, actions and endpoints. */
export const ChainCard = memo(function ChainCard({
  chain,
  input,
  globalTok,
  canSign,
  onReceive,
  onSend,
  onHistory,
}: ChainCardProps) {
  const [tok, setTok] = useState(0);
  const balances = useBalances(chain, input, `${globalTok}.${tok}`);
  const readable = chain.queryMode === 'rest-bank';
  return (
    <section class="card" data-chain={chain.id} style={{ borderTopColor: chain.accent }}>
      <div class="card-head">
        <div>
          <div class="chain-name">{chain.name}</div>
          <div class="economy">{chain.economy}</div>
        </div>
        <span class={`status status-${chain.status}`}>{chain.statusLabel}</span>
      </div>
      <div class="field-label">Balance</div>
      <ChainBalance chain={chain} balances={balances} />
      {balances.address && (
        <>
          <div class="field-label">Receive address</div>
          <div class="field-addr" title={balances.address}>
            {shortenMiddle(balances.address, 12, 8)}
          </div>
          <div class="btn-row">
            {readable && canSign && !chain.readOnly && (
              <button type="button" class="btn" onClick={() => onSend(chain)}>
                Send
              </button>
            )}
            <button type="button" class="btn" onClick={() => onReceive(chain)}>
              Receive
            </button>
            {readable && (
              <button type="button" class="btn" onClick={() => onHistory(chain)}>
                History
              </button>
            )}
            {readable && (
              <button type="button" class="btn" onClick={() => setTok((t) => t + 1)}>
                Refresh
              </button>
            )}
          </div>
        </>
      )}
      {readable && !balances.loading && !balances.error && balances.height !== undefined && (
        <div class="height">block {formatNumber(balances.height)}</div>
      )}
      <ChainLinks chain={chain} address={balances.address} />
    </section>
  );
});
