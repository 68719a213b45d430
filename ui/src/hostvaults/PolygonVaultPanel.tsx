// The user's gold vault on Polygon PoS: found among both Cosmos identities,
// activated, sent from, swapped and bonded with the vault calls of Ethereum
// and the Polygon endpoint.
import { isEthAddress, POLYGON_HOST } from '../services/vaults';
import { CUT6, formatUnits, shortenMiddle } from '../chains/format';
import { POL_STAKING_VENUES, positiveWei } from '../services/vaultCalls';
import { ActivationCallRows } from './EthGoldVaultPanel';
import { WeiAmountField } from './EthVaultActions';
import { Balance, Chips, LiveLine, ResultNote, VaultCard, VRow } from './parts';
import { ReviewStep } from './review';
import { usePolygonVault, type PolygonVault } from './usePolygonVault';

type Panel = { p: PolygonVault };

function SendPanel({ p }: Panel) {
  return (
    <div class="vault-panel">
      <div class="modal-label">To address</div>
      <input
        class="send-input"
        aria-label="To address"
        placeholder="0x… recipient on Polygon"
        value={p.dest}
        onInput={(e) => p.setDest(e.currentTarget.value)}
      />
      <WeiAmountField label="Amount (POL)" unit="POL" value={p.amount} onInput={p.setAmount} />
      <ReviewStep
        r={p.r}
        chain="Polygon PoS"
        ready={!p.busy && isEthAddress(p.dest) && !!positiveWei(p.amount)}
        label="Send POL"
        busyText="Sending…"
        onReview={p.reviewSend}
        onConfirm={p.confirmSend}
      />
    </div>
  );
}

function BondPanel({ p }: Panel) {
  const { venue } = p;
  return (
    <div class="vault-panel">
      <p class="vault-note">
        Bond moves the POL out of your vault: one signature withdraws the amount to the Bridge pool, which stakes it at
        the chosen venue for your Cosmos identity. Until the stake completes the POL is held in the Bridge pool, not in
        your vault.
        {p.firstLive ? '' : ' No Polygon venue is live right now, so bonding is off.'}
      </p>
      <div class="modal-label">Venue</div>
      <div class="chain-choose">
        {POL_STAKING_VENUES.map((x) => (
          <button
            key={x.name}
            type="button"
            class={x.address && x.address === venue ? 'chip chip-on' : x.live ? 'chip' : 'chip chip-off'}
            aria-pressed={!!x.address && x.address === venue}
            disabled={!x.live}
            title={x.note || x.address}
            onClick={() => p.setVenue(x.address)}
          >
            {x.name} · {x.type === 'lst' ? 'LST' : 'direct'}
            {x.live ? '' : ' (soon)'}
          </button>
        ))}
      </div>
      <WeiAmountField label="Amount to bond (POL)" unit="POL" value={p.amount} onInput={p.setAmount} />
      <ReviewStep
        r={p.r}
        chain="Polygon PoS"
        ready={!p.busy && !!positiveWei(p.amount) && !!venue}
        label="Bond to venue"
        busyText="Bonding…"
        onReview={p.reviewBond}
        onConfirm={p.confirmBond}
      />
    </div>
  );
}

/** A deployed vault: its balance, the actions and the open panel. */
function DeployedVault({ p, core, onOpenSwap }: Panel & { core: string; onOpenSwap?: (pay: string[]) => void }) {
  const { found, vault, busy } = p;
  if (!found) return null;
  return (
    <>
      <div class="vault-rows">
        <VRow label="Host vault">{shortenMiddle(vault, 10, 8)}</VRow>
        <VRow label="Controlled by">{shortenMiddle(found.identity || core, 10, 8)} · Cosmos</VRow>
      </div>
      <LiveLine href={POLYGON_HOST.explorerAddr + vault} text="view on Polygonscan ↗" />
      <div class="vault-balances">
        <Balance
          label="Spendable"
          amount={`${busy || found.balance === undefined ? '…' : formatUnits(found.balance, 18, CUT6)} POL`}
          note="real, withdrawable"
        />
      </div>
      <div class="vault-actions">
        <button type="button" class="vault-action" disabled={busy} onClick={() => p.toggle('send')}>
          Send
        </button>
        <button type="button" class="vault-action" onClick={() => p.copy(vault)}>
          {p.copied ? 'Copied ✓' : 'Receive'}
        </button>
        <button
          type="button"
          class="vault-action"
          disabled={busy || !onOpenSwap}
          onClick={() => onOpenSwap?.(['upol'])}
        >
          Swap
        </button>
        <button type="button" class="vault-action" disabled={busy} onClick={() => p.toggle('bond')}>
          Bond / Delegate
        </button>
      </div>
      {p.panel === 'send' ? <SendPanel p={p} /> : null}
      {p.panel === 'bond' ? <BondPanel p={p} /> : null}
      <Chips chips={['withdraw anywhere', 'protocol cannot seize', 'self-custodied from seed']} />
    </>
  );
}

/** A vault not deployed yet: where it will be, and the one signature that provisions it. */
function ProvisionVault({ p, core }: Panel & { core: string }) {
  const { ownerPol } = p;
  return (
    <>
      <div class="vault-rows">
        <VRow label="Predicted vault">{shortenMiddle(p.vault, 10, 8)}</VRow>
        <VRow label="Controlled by">{shortenMiddle(core, 10, 8)} · Cosmos</VRow>
        <ActivationCallRows check={p.activation} />
      </div>
      <p class="vault-note">
        One signature provisions your Polygon vault (same CREATE2 vault as ETH, chain 137). You pay POL gas and keep
        sole withdraw control.
        {ownerPol !== undefined ? ` Your POL: ${formatUnits(ownerPol, 18, CUT6)}.` : ''}
      </p>
      <ReviewStep
        r={p.ra}
        chain="Polygon PoS"
        ready={!p.busy && typeof p.activation === 'object'}
        label="Provision Polygon vault"
        busyText="Provisioning…"
        onReview={p.reviewProvision}
        onConfirm={p.confirmProvision}
      />
    </>
  );
}

export function PolygonVaultPanel({
  core,
  bridge,
  onOpenSwap,
}: {
  core: string;
  bridge: string;
  onOpenSwap?: (pay: string[]) => void;
}) {
  const p = usePolygonVault(core, bridge);
  const { v, found } = p;
  const badge = found?.deployed ? 'gold' : found ? 'provision' : '…';

  return (
    <VaultCard
      title="POL · host vault"
      sub="polygon-pos-mainnet"
      badge={badge}
      grade={found?.deployed ? 'gold_backed' : 'silver'}
    >
      {v.core.error ? (
        <p class="vault-note send-err" role="status">
          Polygon provisioning unavailable <span class="err-detail">{v.core.error}</span>
        </p>
      ) : !found ? (
        <p class="vault-note muted">deriving your Polygon vault…</p>
      ) : found.deployed ? (
        <DeployedVault p={p} core={core} onOpenSwap={onOpenSwap} />
      ) : (
        <ProvisionVault p={p} core={core} />
      )}
      <ResultNote result={p.result} explorerTx={POLYGON_HOST.explorerTx} linkText="view tx ↗" />
    </VaultCard>
  );
}
