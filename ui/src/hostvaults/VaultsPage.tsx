// The Vaults tab: what the host-vault service records for the user's Cosmos
// identity (pooled silver claims and recorded host vaults), and inside the
// desktop shell the user's own gold vaults on Ethereum, Polygon and Zephyr.
import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { formatNumber, shortenMiddle, UNREADABLE } from '../chains/format';
import { SwapQuoteModal } from '../dialogs';
import { inNativeShell } from '../native/ipc';
import { LiveHint } from '../pageshell/parts';
import type { PageProps } from '../pageshell/types';
import {
  isEthAddress,
  vaultAssetSymbol,
  vaultGradeLabel,
  formatSats,
  type ControlSurfaceEntry,
  type ProvisioningPacket,
  type WalletView,
} from '../services/vaults';
import { unlockMinutes } from '../dialogs/swapRules';
import {
  aggregateSilverClaims,
  floorProgress,
  formatDenomAmount,
  GOLD_FLOORS,
  isRecordedVault,
  settledEthTotal,
  symbolOfDenom,
  type SilverClaim,
} from './claims';
import { EthGoldVaultPanel } from './EthGoldVaultPanel';
import { Chips, ResultNote, VaultCard, VRow } from './parts';
import { useControlSurface } from './useControlSurface';
import { useCopied } from './useCopied';
import { useDemoVaultView } from './useDemoVaultView';
import { useEthProvisioning } from './useEthProvisioning';
import { useVaultInspection } from './useVaultInspection';
import { PolygonVaultPanel } from './PolygonVaultPanel';
import { useSilverClaim } from './useSilverClaim';
import { ZephGoldVaultCard } from './ZephGoldVaultCard';

export { ZephGoldVaultCard };

function WalletViewCard({ view, example }: { view: WalletView; example?: boolean }) {
  const symbol = vaultAssetSymbol(view);
  const u = view.btc_utxos;
  return (
    <VaultCard
      title={`${symbol} · host vault`}
      sub={view.host_chain_id}
      badge={vaultGradeLabel(view.asset_grade)}
      grade={view.asset_grade || 'unknown'}
    >
      {example ? <p class="vault-example">Example — deterministic demo, not your funds</p> : null}
      <div class="vault-rows">
        <VRow label="Native (gold)">
          {symbol} on {view.host_chain_id}
        </VRow>
        <VRow label="Silver wrapper">{view.silver_denom || '—'}</VRow>
        <VRow label="Host vault">{shortenMiddle(view.host_vault_address, 10, 8)}</VRow>
        <VRow label="Controlled by">{shortenMiddle(view.cosmos_address, 10, 8)} · Cosmos</VRow>
      </div>
      <div class="vault-finality">
        <span class={`vault-status vault-status-${view.status}`}>{view.status}</span>
        {(view.finalized_height ?? 0) > 0 ? <span>finalized @ {formatNumber(view.finalized_height ?? 0)}</span> : null}
        {view.confirming_blocks_left ? <span>{view.confirming_blocks_left} block(s) to confirm</span> : null}
      </div>
      {u ? (
        <div class="vault-utxos">
          {(
            [
              ['Spendable', u.spendable_sats, u.spendable_outpoints],
              ['Pending', u.pending_sats, u.pending_outpoints],
              ['Dust', u.dust_sats, u.dust_outpoints],
            ] as const
          ).map(([label, sats, count]) => (
            <div key={label}>
              <div class="muted">{label}</div>
              <strong>{sats === null ? UNREADABLE : `${formatSats(sats ?? '0')} BTC`}</strong>
              <div class="muted">{count} utxo</div>
            </div>
          ))}
        </div>
      ) : null}
      {view.reader_wording?.custody_line ? <p class="vault-note">{view.reader_wording.custody_line}</p> : null}
      {view.reader_wording?.metadata_line ? <p class="vault-note muted">{view.reader_wording.metadata_line}</p> : null}
      <Chips
        chips={[
          'read-only',
          ...(view.no_bridge_sell_redeem_wrap ? ['no sell · redeem · wrap'] : []),
          ...(view.query_reads_admitted_cache_only ? ['admitted-cache'] : []),
          ...(view.zidad_metadata_required ? ['proof-backed'] : []),
        ]}
      />
    </VaultCard>
  );
}

function RecordedVaultCard({ cosmos, entry }: { cosmos: string; entry: ControlSurfaceEntry }) {
  const s = useVaultInspection(cosmos, entry.HostID, entry.UserVaultID);
  if (s.data) return <WalletViewCard view={s.data} />;
  return (
    <VaultCard
      title={`${(entry.AssetDenom || entry.HostID || '?').toUpperCase()} · host vault`}
      sub={entry.HostChainID}
      badge={s.loading ? 'loading…' : 'recorded'}
      grade="silver"
    >
      <div class="vault-rows">
        <VRow label="Vault">{shortenMiddle(entry.UserVaultAddress, 10, 8)}</VRow>
        <VRow label="Vault id">{entry.UserVaultID}</VRow>
      </div>
      {s.notFound ? <p class="vault-note muted">Detail view not yet available for this vault.</p> : null}
      {s.error ? (
        <p class="vault-note send-err" role="status">
          Detail unavailable: {s.error}
        </p>
      ) : null}
    </VaultCard>
  );
}

/** An action in two steps: the service's preview first, then the user's confirm. */
function PreviewThenConfirm(p: {
  previewing: boolean;
  preview: string;
  busy: boolean;
  start: [label: string, busyLabel: string, run: () => void, disabled?: boolean];
  confirm: [label: string, busyLabel: string, run: () => void];
}) {
  if (p.previewing) {
    return (
      <>
        <p class="vault-note">{p.preview}</p>
        <button type="button" class="vault-action vault-action-primary" disabled={p.busy} onClick={p.confirm[2]}>
          {p.busy ? p.confirm[1] : p.confirm[0]}
        </button>
      </>
    );
  }
  return (
    <button type="button" class="vault-action" disabled={p.busy || p.start[3]} onClick={p.start[2]}>
      {p.busy ? p.start[1] : p.start[0]}
    </button>
  );
}

type SilverClaimState = ReturnType<typeof useSilverClaim>;

/** What a claim's card offers next: the gold-vault check, provisioning, the flip, or the way to the floor. */
function ClaimActions({
  s,
  symbol,
  amount,
  reached,
  accumulating,
}: {
  s: SilverClaimState;
  symbol: string;
  amount: string;
  reached: boolean;
  accumulating: JSX.Element | null;
}) {
  if (s.gold) {
    // A check that failed or does not answer says why instead of waiting.
    if (s.problem)
      return (
        <>
          <p class="vault-note err vault-check-problem" role="status">
            {s.problem}
          </p>
          <button type="button" class="vault-action" onClick={s.recheck}>
            Check again
          </button>
        </>
      );
    if (s.deployed === undefined)
      return (
        <p class="vault-note muted">
          checking your {symbol} vault…{s.waitingOn ? ` waiting for ${s.waitingOn}` : ''}
        </p>
      );
    if (!s.deployed)
      return (
        <PreviewThenConfirm
          previewing={s.stage === 'preview-provision'}
          preview={s.preview}
          busy={s.busy}
          start={[
            `Provision ${symbol} vault · pool pays gas (no ${symbol} needed)`,
            'Checking…',
            () => s.provision(false),
            !s.packet.data || !s.evmOwner,
          ]}
          confirm={[`Confirm — provision ${symbol} vault (pool pays)`, 'Provisioning…', () => s.provision(true)]}
        />
      );
    if (reached)
      return (
        <PreviewThenConfirm
          previewing={s.stage === 'preview-convert'}
          preview={s.preview}
          busy={s.busy}
          start={['Convert silver → gold', 'Quoting…', () => s.flip(false)]}
          confirm={[`Confirm — convert ${amount} ${symbol} to gold`, 'Converting…', () => s.flip(true)]}
        />
      );
    return accumulating;
  }
  if (!s.zeph) return null;
  const n = s.zephStatus?.blocks_to_unlock ?? 0;
  if (reached && s.arriving)
    return (
      <>
        <span class="vault-status vault-status-pending">gold arriving…</span>
        <p class="vault-note muted">
          {n > 0
            ? `${n} confirmation${n === 1 ? '' : 's'} left (~${unlockMinutes(n, s.zephStatus?.est_seconds_to_unlock)} min) until your gold unlocks and the silver claim burns. No need to resubmit.`
            : 'Flip submitted — waiting for the host send to confirm. Your gold settles in ~10 confirmations (~20 min); no need to resubmit.'}
        </p>
      </>
    );
  if (reached)
    return (
      <PreviewThenConfirm
        previewing={s.stage === 'preview-zeph-vault'}
        preview={s.preview}
        busy={s.busy}
        start={['Convert silver → gold', 'Quoting…', () => s.zephFlip(false)]}
        confirm={[`Confirm — convert ${amount} ${symbol} to gold`, 'Converting…', () => s.zephFlip(true)]}
      />
    );
  return accumulating;
}

function SilverClaimCard({ claim }: { claim: SilverClaim }) {
  const symbol = symbolOfDenom(claim.denom);
  const amount = formatDenomAmount(claim.totalBaseUnits, claim.denom);
  const floorUnits = GOLD_FLOORS[claim.denom];
  const floor = floorUnits ? formatDenomAmount(floorUnits, claim.denom) : '';
  const { percent, reached } = floorProgress(claim.totalBaseUnits, floorUnits);
  const s = useSilverClaim(claim);
  const { gold, result } = s;

  const accumulating = floorUnits ? (
    <p class="vault-note muted">
      Accumulating: {amount} / {floor} {symbol} to the gold floor.
    </p>
  ) : null;
  return (
    <VaultCard title={`${symbol} · silver claim`} sub={claim.hostChain} badge="Silver · claim" grade="silver">
      <div class="vault-rows">
        <VRow label="Pooled claim">
          {amount} {symbol}
        </VRow>
        <VRow label="Backing">Bridge-held</VRow>
        <VRow label={`Sources (${claim.sources.length})`}>{claim.sources.join(', ') || '—'}</VRow>
        <VRow label="Controlled by">{shortenMiddle(claim.cosmosAddress, 10, 8)} · Cosmos</VRow>
        {floorUnits ? (
          <VRow label="To gold">
            {amount} / {floor} {symbol} · {percent}%
          </VRow>
        ) : null}
      </div>
      <div class="vault-finality">
        <span class="vault-status vault-status-recorded">recorded</span>
        {floorUnits ? (
          <span>
            gold at {floor} {symbol}
          </span>
        ) : null}
      </div>
      <p class="vault-note muted">
        {floorUnits
          ? `Your ${symbol} claims across all sources pool here (silver). They flip to a gold host-vault once the pooled total reaches ${floor} ${symbol} — batching to that floor so the bridge never burns host gas on dust.`
          : `Your ${symbol} claims across all sources pool here (silver). Become a gold host-vault once backed by ${symbol} on the host chain.`}
      </p>
      <ClaimActions s={s} symbol={symbol} amount={amount} reached={reached} accumulating={accumulating} />
      <ResultNote
        result={result}
        explorerTx={gold ? gold.host.explorerTx : undefined}
        linkText={`view tx on ${gold?.host.hostID === 'polygon-pos-mainnet' ? 'Polygonscan' : 'Etherscan'} ↗`}
      />
      <Chips chips={['read-only', 'pooled by denom', 'Cosmos-controlled']} />
    </VaultCard>
  );
}

function ProvisioningPacketCard({ packet }: { packet: ProvisioningPacket }) {
  const [copied, copy] = useCopied(1500);
  return (
    <VaultCard title="ETH · gold vault" sub="ethereum-mainnet" badge="Not deployed" grade="pending_host_finality">
      <div class="vault-rows">
        <VRow label="Predicted vault">{shortenMiddle(packet.predicted_address, 10, 8)}</VRow>
        <VRow label="Your ETH owner">{shortenMiddle(packet.account_user_owner, 10, 8)}</VRow>
        <VRow label="Controlled by">{shortenMiddle(packet.cosmos_holder_address, 10, 8)} · Cosmos</VRow>
        <VRow label="Send to">{shortenMiddle(packet.intake_contract, 10, 8)}</VRow>
        <VRow label="Function">assignUserHostAccount · {packet.function_selector}</VRow>
      </div>
      <p class="vault-note">
        Not deployed yet. To activate, send a transaction from your own Ethereum wallet to the contract above with the
        calldata below — you sign it and pay the gas. The bridge never holds your key.
      </p>
      <div class="vault-row">
        <span>Calldata</span>
        <strong class="vault-calldata">{shortenMiddle(packet.calldata, 14, 10)}</strong>
        <button type="button" class="btn" onClick={() => copy(packet.calldata)}>
          {copied ? 'copied' : 'copy'}
        </button>
      </div>
      <Chips
        chips={[
          'you sign · you pay gas',
          ...(packet.user_controls_withdrawal ? ['withdraw anywhere'] : []),
          ...(packet.protocol_cannot_seize ? ['protocol cannot seize'] : []),
          ...(packet.permissionless ? ['permissionless'] : []),
          ...(packet.pool_gas_sponsorship_optional ? ['pool may sponsor gas'] : []),
        ]}
      />
    </VaultCard>
  );
}

function OwnerProvisioningSection({ cosmos }: { cosmos: string }) {
  const [owner, setOwner] = useState('');
  const valid = isEthAddress(owner);
  const p = useEthProvisioning(cosmos, valid ? owner : '');
  if (!cosmos) return null;
  return (
    <section>
      <div class="vault-section-head">
        Provision a gold-ETH vault <span class="muted">you own it · you pay gas</span>
      </div>
      <div class="modal-label">Your Ethereum owner address</div>
      <input
        class="send-input"
        aria-label="Your Ethereum owner address"
        aria-invalid={owner.trim() && !valid ? 'true' : undefined}
        placeholder="0x…"
        value={owner}
        onInput={(e) => setOwner(e.currentTarget.value)}
      />
      <LiveHint text={owner.trim() && !valid && 'Enter a valid 0x… address (40 hex characters).'} />
      {valid && p.loading ? <p class="muted">predicting your vault…</p> : null}
      {valid && p.error ? (
        <p class="send-err" role="alert">
          provisioning unavailable: {p.error}
        </p>
      ) : null}
      {valid && p.data ? <ProvisioningPacketCard packet={p.data} /> : null}
    </section>
  );
}

export function VaultsPage({ account, native, canSign }: PageProps) {
  const bridge = addressOn(account, { prefix: 'bridge' });
  const core = addressOn(account, { prefix: 'morv' });
  const surface = useControlSurface(bridge);
  const demo = useDemoVaultView();
  const [swap, setSwap] = useState<string[] | undefined>();
  if (!account) {
    return (
      <div class="vaults-page">
        <p class="page-intro">
          Native host-vaults — gold custody held on the host chain (BTC/ETH/SOL), controlled from your Cosmos address.
        </p>
        <div class="empty-panel">No account loaded. Paste an address on the Wallet tab to see host-vaults.</div>
      </div>
    );
  }
  const entries = surface.data?.Entries ?? [];
  const openSwap = (fallback: string) => (pay: string[]) => setSwap(pay.length ? pay : [fallback]);
  const inShell = inNativeShell();
  return (
    <div class="vaults-page">
      <p class="page-intro">
        Native host-vaults — gold custody on the host chain, controlled from your Cosmos identity. Read-only: the native
        asset stays host-side; Bridge records proof and metadata, and never sells, redeems, or wraps it here.
      </p>
      <div class="vault-section-head">
        Your vaults{' '}
        <span class="vault-addr" title={bridge}>
          {shortenMiddle(bridge, 10, 8)}
        </span>
      </div>
      {surface.loading ? (
        <p class="muted">discovering host-vaults…</p>
      ) : surface.error ? (
        <div class="empty-panel invalid" role="status">
          <p>cannot reach the vault surface</p>
          <p class="err-detail">{surface.error}</p>
        </div>
      ) : entries.length === 0 ? (
        <div class="empty-panel">
          No native host-vaults bound to this address yet. Gold custody (BTC/ETH/SOL) appears here once a vault is
          recorded for your Cosmos identity.
        </div>
      ) : (
        <div class="grid vault-grid">
          {aggregateSilverClaims(entries).map((c) => (
            <SilverClaimCard key={c.denom} claim={c} />
          ))}
          {entries.filter(isRecordedVault).map((e) => (
            <RecordedVaultCard key={e.EntryID || `${e.HostID}/${e.UserVaultID}`} cosmos={bridge} entry={e} />
          ))}
        </div>
      )}
      {inShell ? (
        <EthGoldVaultPanel
          core={core}
          bridge={bridge}
          silverTotal={settledEthTotal(entries)}
          onOpenSwap={openSwap('ueth')}
          polygonSlot={core ? <PolygonVaultPanel core={core} bridge={bridge} onOpenSwap={openSwap('upol')} /> : null}
          zephSlot={<ZephGoldVaultCard cosmos={bridge} onOpenSwap={openSwap('uzeph')} />}
        />
      ) : (
        <OwnerProvisioningSection cosmos={core} />
      )}
      <div class="vault-section-head vault-section-example">
        Example vault <span class="muted">how a recorded vault renders</span>
      </div>
      {demo.loading ? (
        <p class="muted">loading example…</p>
      ) : demo.error ? (
        <p class="err" role="status">
          example unavailable: {demo.error}
        </p>
      ) : demo.data ? (
        <WalletViewCard view={demo.data} example />
      ) : null}
      {swap ? (
        <SwapQuoteModal
          account={account}
          canSign={canSign}
          native={native}
          payOptions={swap}
          onClose={() => setSwap(undefined)}
        />
      ) : null}
    </div>
  );
}

export default VaultsPage;
