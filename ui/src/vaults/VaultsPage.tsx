// The Vaults tab: what the host-vault service records for the user's Cosmos
// identity (pooled silver claims and recorded host vaults), and inside the
// desktop shell the user's own gold vaults on Ethereum, Polygon and Zephyr.
import { useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { errorText } from '../chains/errors';
import { SwapQuoteModal } from '../dialogs';
import { inNativeShell } from '../native/ipc';
import { useWaitBound } from '../shell/stale';
import type { PageProps } from '../shell/types';
import {
  GOLD_HOST_ASSETS,
  isEthAddress,
  requestPoolProvisioning,
  requestSilverToGoldFlip,
  requestZephGoldVaultFlip,
  useControlSurface,
  useDemoVaultView,
  useEthProvisioning,
  useVaultInspection,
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
  shortAddress,
  symbolOfDenom,
  type SilverClaim,
} from './claims';
import { EthGoldVaultPanel } from './EthGoldVaultPanel';
import { Chips, ResultNote, useCopied, useEthOwner, useHostAccountRead, VaultCard, VRow, type VaultResult } from './parts';
import { PolygonVaultPanel } from './PolygonVaultPanel';
import { useZephStatus, ZephGoldVaultCard } from './ZephGoldVaultCard';

export { ZephGoldVaultCard };

function WalletViewCard({ view, example }: { view: WalletView; example?: boolean }) {
  const symbol = vaultAssetSymbol(view);
  const u = view.btc_utxos;
  return (
    <VaultCard title={`${symbol} · host vault`} sub={view.host_chain_id} badge={vaultGradeLabel(view.asset_grade)} grade={view.asset_grade || 'unknown'}>
      {example ? <p class="vault-example">Example — deterministic demo, not your funds</p> : null}
      <div class="vault-rows">
        <VRow label="Native (gold)">
          {symbol} on {view.host_chain_id}
        </VRow>
        <VRow label="Silver wrapper">{view.silver_denom || '—'}</VRow>
        <VRow label="Host vault">{shortAddress(view.host_vault_address)}</VRow>
        <VRow label="Controlled by">{shortAddress(view.cosmos_address)} · Cosmos</VRow>
      </div>
      <div class="vault-finality">
        <span class={`vault-status vault-status-${view.status}`}>{view.status}</span>
        {(view.finalized_height ?? 0) > 0 ? <span>finalized @ {(view.finalized_height ?? 0).toLocaleString('en-US')}</span> : null}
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
              <strong>{formatSats(sats ?? 0)} BTC</strong>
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
    <VaultCard title={`${(entry.AssetDenom || entry.HostID || '?').toUpperCase()} · host vault`} sub={entry.HostChainID} badge={s.loading ? 'loading…' : 'recorded'} grade="silver">
      <div class="vault-rows">
        <VRow label="Vault">{shortAddress(entry.UserVaultAddress)}</VRow>
        <VRow label="Vault id">{entry.UserVaultID}</VRow>
      </div>
      {s.notFound ? <p class="vault-note muted">Detail view not yet available for this vault.</p> : null}
      {s.error ? <p class="vault-note send-err">Detail unavailable: {s.error}</p> : null}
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

type Stage = 'idle' | 'preview-provision' | 'preview-convert' | 'preview-zeph-vault';

/** How long each step of the gold-vault check may take before the card says what it waits for. */
const CHECK_WAIT_MS = 20_000;

/**
 * Whether the claim's gold vault is deployed: the account's Ethereum owner,
 * the service's provisioning packet (the predicted vault) and the host's
 * account of that address, each in turn. `problem` says why no answer came
 * (a failure, or a step that has not answered within CHECK_WAIT_MS).
 */
function useGoldVaultCheck(claim: SilverClaim, refresh: number, resultText: string) {
  const gold = inNativeShell() ? GOLD_HOST_ASSETS[claim.denom] : undefined;
  const symbol = symbolOfDenom(claim.denom);
  const { owner = '', error: ownerError } = useEthOwner(gold ? `${claim.cosmosAddress}|${refresh}` : '');
  const evmOwner = gold ? owner : '';
  const packet = useEthProvisioning(claim.cosmosAddress, evmOwner, gold?.host.hostID ?? '', String(refresh));
  const predicted = packet.data?.predicted_address ?? '';
  const host = useHostAccountRead(gold ? predicted : '', gold?.host.rpc || undefined, `${resultText}|${evmOwner}|${refresh}`);
  const deployed = host.info?.code_present;
  const node = `the ${gold?.host.label ?? 'Ethereum'} node`;
  const waitingOn =
    !gold || deployed !== undefined ? '' : !owner && !ownerError ? 'the account’s Ethereum address' : packet.loading ? 'the host-vault service' : predicted && !host.error ? node : '';
  const slow = useWaitBound(waitingOn !== '', CHECK_WAIT_MS, `${waitingOn}|${refresh}`);
  const cannot = `Your ${symbol} vault cannot be checked`;
  let problem = '';
  if (gold && deployed === undefined) {
    if (ownerError) problem = `${cannot}: the account's Ethereum address is unavailable (${ownerError}). Unlock the vault and open this tab again.`;
    else if (!packet.loading && (packet.error || (evmOwner && !predicted)))
      problem = `${cannot}: the host-vault service gave no provisioning packet${packet.error ? ` (${packet.error})` : ''}. Try again later.`;
    else if (host.error) problem = `${cannot}: ${node} did not say whether it is deployed (${host.error}). Check your connection and try again.`;
    else if (slow) problem = `${cannot} yet: ${waitingOn} has not answered in ${CHECK_WAIT_MS / 1000} seconds. Check your connection and try again.`;
  }
  return { gold, evmOwner, packet, predicted, deployed, problem, waitingOn };
}

function SilverClaimCard({ claim }: { claim: SilverClaim }) {
  const symbol = symbolOfDenom(claim.denom);
  const amount = formatDenomAmount(claim.totalBaseUnits, claim.denom);
  const floorUnits = GOLD_FLOORS[claim.denom];
  const floor = floorUnits ? formatDenomAmount(floorUnits, claim.denom) : '';
  const { percent, reached } = floorProgress(claim.totalBaseUnits, floorUnits);
  const zeph = inNativeShell() && claim.denom === 'uzeph';
  const [busy, setBusy] = useState(false);
  const [stage, setStage] = useState<Stage>('idle');
  const [preview, setPreview] = useState('');
  const [result, setResult] = useState<VaultResult | undefined>();
  const [refresh, setRefresh] = useState(0);
  const { gold, evmOwner, packet, predicted, deployed, problem, waitingOn } = useGoldVaultCheck(claim, refresh, result?.text ?? '');
  const zephStatus = useZephStatus(claim.cosmosAddress, zeph);
  const arriving = !!zephStatus?.pending || !!result?.pending;

  async function run(step: () => Promise<void>) {
    setBusy(true);
    try {
      await step();
    } catch (e) {
      setResult({ ok: false, text: errorText(e) });
    } finally {
      setBusy(false);
    }
  }
  const provision = (broadcast: boolean) =>
    run(async () => {
      const r = await requestPoolProvisioning(gold!.provisionPoolPath, claim.cosmosAddress, evmOwner, broadcast);
      const gas = r.est_gas_fee_wei ? formatDenomAmount(r.est_gas_fee_wei, claim.denom) : '';
      if (!broadcast) {
        setPreview(`The pool pays ~${gas || '?'} ${symbol} provisioning gas (debited from your silver claim). You need zero ${symbol}.`);
        setStage('preview-provision');
        return;
      }
      const text =
        r.status === 'already_deployed'
          ? `Your ${symbol} vault is already deployed.`
          : `${symbol} vault provisioned${gas ? ` — ~${gas} ${symbol} gas debited from your silver claim (you paid no ${symbol})` : ' by the pool (gas debited from your silver claim)'}.`;
      setResult({ ok: true, hash: r.tx_hash, text });
      setRefresh((n) => n + 1);
      setStage('idle');
    });
  const flip = (broadcast: boolean) =>
    run(async () => {
      const r = await requestSilverToGoldFlip(gold!.flipPath, claim.cosmosAddress, evmOwner, claim.totalBaseUnits, broadcast);
      const moved = r.amount_wei ? formatDenomAmount(r.amount_wei, claim.denom) : amount;
      const parts = [
        ...(r.gas_reserve_wei ? [`≈${formatDenomAmount(r.gas_reserve_wei, claim.denom)} transfer gas`] : []),
        ...(r.provisioning_gas_debit_wei && r.provisioning_gas_debit_wei !== '0' ? [`≈${formatDenomAmount(r.provisioning_gas_debit_wei, claim.denom)} vault-setup gas the pool fronted for you`] : []),
      ];
      const gasNote = parts.length ? ` (${parts.join(' + ')} — ${symbol} out of your claim, never the pool)` : '';
      if (!broadcast) {
        setPreview(`The pool sends ${moved} ${symbol} gold into your vault ${shortAddress(r.vault || predicted)}${gasNote}${r.affordable === false ? ' — WARNING: pool balance low' : ''}.`);
        setStage('preview-convert');
        return;
      }
      setResult({
        ok: true, pending: true, hash: r.tx_hash,
        text: `Flip submitted — pool sent ${moved} ${symbol} gold into your vault${gasNote}. Waiting for finality (~12 confirmations, a few minutes); your silver claim burns automatically once it's final.`,
      });
      setRefresh((n) => n + 1);
      setStage('idle');
    });
  const zephFlip = (broadcast: boolean) =>
    run(async () => {
      const r = await requestZephGoldVaultFlip(claim.cosmosAddress, claim.totalBaseUnits, broadcast);
      const moved = r.amount_atomic ? formatDenomAmount(r.amount_atomic, 'uzeph') : amount;
      const fee = r.fee_atomic ? formatDenomAmount(r.fee_atomic, 'uzeph') : '';
      const sub = r.vault_subaddress ? ` ${shortAddress(r.vault_subaddress)}` : '';
      if (!broadcast) {
        setPreview(
          `The pool moves ${moved} ${symbol} gold into your private gold vault${sub}${fee ? ` (≈${fee} ${symbol} send fee comes out of your claim, not the pool)` : ''}${r.affordable === false ? ' — WARNING: pool reserve low' : ''}. Your Cosmos account controls it — the protocol cannot seize it.`,
        );
        setStage('preview-zeph-vault');
        return;
      }
      setResult({
        ok: true, pending: true, hash: r.host_txid,
        text: `Flip submitted — the pool is moving ${moved} ${symbol} gold into your Cosmos-controlled vault${sub}${fee ? ` (≈${fee} ${symbol} fee paid from your claim, not the pool)` : ''}. ZEPH settles after ~10 confirmations; your silver claim burns automatically once it's final.`,
      });
      setStage('idle');
    });

  const accumulating = floorUnits ? <p class="vault-note muted">Accumulating: {amount} / {floor} {symbol} to the gold floor.</p> : null;
  let actions = null;
  if (gold) {
    // A check that failed or does not answer says why instead of waiting.
    if (problem)
      actions = (
        <>
          <p class="vault-note err vault-check-problem">{problem}</p>
          <button type="button" class="vault-action" onClick={() => setRefresh((n) => n + 1)}>
            Check again
          </button>
        </>
      );
    else if (deployed === undefined) actions = <p class="vault-note muted">checking your {symbol} vault…{waitingOn ? ` waiting for ${waitingOn}` : ''}</p>;
    else if (!deployed)
      actions = (
        <PreviewThenConfirm
          previewing={stage === 'preview-provision'}
          preview={preview}
          busy={busy}
          start={[`Provision ${symbol} vault · pool pays gas (no ${symbol} needed)`, 'Checking…', () => provision(false), !packet.data || !evmOwner]}
          confirm={[`Confirm — provision ${symbol} vault (pool pays)`, 'Provisioning…', () => provision(true)]}
        />
      );
    else if (reached)
      actions = (
        <PreviewThenConfirm
          previewing={stage === 'preview-convert'}
          preview={preview}
          busy={busy}
          start={['Convert silver → gold', 'Quoting…', () => flip(false)]}
          confirm={[`Confirm — convert ${amount} ${symbol} to gold`, 'Converting…', () => flip(true)]}
        />
      );
    else actions = accumulating;
  } else if (zeph) {
    const n = zephStatus?.blocks_to_unlock ?? 0;
    if (reached && arriving)
      actions = (
        <>
          <span class="vault-status vault-status-pending">gold arriving…</span>
          <p class="vault-note muted">
            {n > 0
              ? `${n} confirmation${n === 1 ? '' : 's'} left (~${unlockMinutes(n, zephStatus?.est_seconds_to_unlock)} min) until your gold unlocks and the silver claim burns. No need to resubmit.`
              : 'Flip submitted — waiting for the host send to confirm. Your gold settles in ~10 confirmations (~20 min); no need to resubmit.'}
          </p>
        </>
      );
    else if (reached)
      actions = (
        <PreviewThenConfirm
          previewing={stage === 'preview-zeph-vault'}
          preview={preview}
          busy={busy}
          start={['Convert silver → gold', 'Quoting…', () => zephFlip(false)]}
          confirm={[`Confirm — convert ${amount} ${symbol} to gold`, 'Converting…', () => zephFlip(true)]}
        />
      );
    else actions = accumulating;
  }

  return (
    <VaultCard title={`${symbol} · silver claim`} sub={claim.hostChain} badge="Silver · claim" grade="silver">
      <div class="vault-rows">
        <VRow label="Pooled claim">
          {amount} {symbol}
        </VRow>
        <VRow label="Backing">Bridge-held</VRow>
        <VRow label={`Sources (${claim.sources.length})`}>{claim.sources.join(', ') || '—'}</VRow>
        <VRow label="Controlled by">{shortAddress(claim.cosmosAddress)} · Cosmos</VRow>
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
      {actions}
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
        <VRow label="Predicted vault">{shortAddress(packet.predicted_address)}</VRow>
        <VRow label="Your ETH owner">{shortAddress(packet.account_user_owner)}</VRow>
        <VRow label="Controlled by">{shortAddress(packet.cosmos_holder_address)} · Cosmos</VRow>
        <VRow label="Send to">{shortAddress(packet.intake_contract)}</VRow>
        <VRow label="Function">assignUserHostAccount · {packet.function_selector}</VRow>
      </div>
      <p class="vault-note">
        Not deployed yet. To activate, send a transaction from your own Ethereum wallet to the contract above with the calldata below — you sign it and pay the gas. The bridge
        never holds your key.
      </p>
      <div class="vault-row">
        <span>Calldata</span>
        <strong class="vault-calldata">{shortAddress(packet.calldata, 14, 10)}</strong>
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
      <input class="send-input" aria-label="Your Ethereum owner address" placeholder="0x…" value={owner} onInput={(e) => setOwner(e.currentTarget.value)} />
      {owner.trim() && !valid ? <p class="send-hint send-hint-bad">Enter a valid 0x… address (40 hex characters).</p> : null}
      {valid && p.loading ? <p class="muted">predicting your vault…</p> : null}
      {valid && p.error ? <p class="send-err">provisioning unavailable: {p.error}</p> : null}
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
        <p class="page-intro">Native host-vaults — gold custody held on the host chain (BTC/ETH/SOL), controlled from your Cosmos address.</p>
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
        Native host-vaults — gold custody on the host chain, controlled from your Cosmos identity. Read-only: the native asset stays host-side; Bridge records proof and metadata,
        and never sells, redeems, or wraps it here.
      </p>
      <div class="vault-section-head">
        Your vaults{' '}
        <span class="vault-addr" title={bridge}>
          {shortAddress(bridge)}
        </span>
      </div>
      {surface.loading ? (
        <p class="muted">discovering host-vaults…</p>
      ) : surface.error ? (
        <div class="empty-panel invalid">
          <p>cannot reach the vault surface</p>
          <p class="err-detail">{surface.error}</p>
        </div>
      ) : entries.length === 0 ? (
        <div class="empty-panel">
          No native host-vaults bound to this address yet. Gold custody (BTC/ETH/SOL) appears here once a vault is recorded for your Cosmos identity.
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
      {demo.loading ? <p class="muted">loading example…</p> : demo.error ? <p class="muted">example unavailable: {demo.error}</p> : demo.data ? <WalletViewCard view={demo.data} example /> : null}
      {swap ? <SwapQuoteModal account={account} canSign={canSign} native={native} payOptions={swap} onClose={() => setSwap(undefined)} /> : null}
    </div>
  );
}

export default VaultsPage;
