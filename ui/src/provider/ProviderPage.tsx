// The storage-provider page: the replicas held, the automatic cycle's
// settings and last run, onboarding, and the intake and proof path by hand.
// The cycle itself is held by the shell (useProviderLoop.ts, over cycle.ts);
// the page's own state is in useProviderStore.ts.
import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { HeldBlob, StorageProofRequest } from '../native/types';
import { NO_ASSIST } from '../pageshell/fields';
import { tokenRefusal } from './coordinator';
import type { ProviderConfig } from './useProviderConfig';
import type { ProviderLoopView } from './useProviderLoop';
import { formatBytes, shortCid } from './logic';
import { STORE_ANSWER_MS } from './relayToken';
import { useProviderStore } from './useProviderStore';

export interface ProviderPageProps {
  account: string;
  native: boolean;
  cfg: ProviderConfig;
  loop: ProviderLoopView;
}

export const OPT_IN_TEXT =
  'Opt in to be a storage provider. This device stores the replicas the network assigns and answers the validator set\u2019s challenges by proving it still holds them — a Merkle proof of possession. Proving signs nothing; only onboarding signs one registration message with your account\u2019s key in the vault. It stores and proves bytes, and earns when the chain commits your proofs.';

function Toggle({ on, onLabel, offLabel, flip }: { on: boolean; onLabel: string; offLabel: string; flip: () => void }) {
  return (
    <button type="button" class={on ? 'chip chip-on' : 'chip'} aria-pressed={on} onClick={flip}>
      {on ? onLabel : offLabel}
    </button>
  );
}

/**
 * A setting that starts network work when it changes: typing edits a draft,
 * and the value takes effect when editing ends (Enter or leaving the field),
 * never per keystroke. A value set from elsewhere (onboarding) replaces the draft.
 */
function SettingInput({
  value,
  commit,
  clean = (t) => t,
  ...attrs
}: {
  value: string;
  commit: (value: string) => void;
  clean?: (text: string) => string;
} & Omit<JSX.InputHTMLAttributes<HTMLInputElement>, 'value' | 'onInput' | 'onBlur' | 'onKeyDown'>) {
  const [draft, setDraft] = useState(value);
  useEffect(() => setDraft(value), [value]);
  const done = (text: string) => {
    const next = clean(text);
    if (next !== value) commit(next);
    else if (next !== text) setDraft(next);
  };
  return (
    <input
      {...attrs}
      value={draft}
      onInput={(e) => setDraft(e.currentTarget.value)}
      onBlur={(e) => done(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') done(e.currentTarget.value);
      }}
    />
  );
}

export const STORE_SILENT_TEXT = `The credential store (Secret Service) did not answer in ${STORE_ANSWER_MS / 1000} seconds, so the saved relay token was not read: the cycle runs without it and proves locally. Unlock or restart your keyring, then restart the wallet — or enter the token again to use it until the app closes.`;

function tokenNote(cfg: ProviderConfig): string {
  switch (cfg.tokenStore.state) {
    case 'none':
      return 'No credential store (Secret Service) is running: the token is used until the app closes and kept nowhere.';
    case 'failed':
      return `The credential store refused the token (${cfg.tokenStore.error}): it is used until the app closes.`;
    case 'silent':
      return STORE_SILENT_TEXT;
    case 'kept':
      return cfg.token ? 'Kept in the system credential store.' : '';
    default:
      return '';
  }
}

function LastProof({ cid, proof }: { cid: string; proof: StorageProofRequest }) {
  const merkle = proof.MerkleProof as { LeafIndex?: unknown; Path?: unknown[] } | undefined | null;
  const steps = merkle && Array.isArray(merkle.Path) ? merkle.Path.length : 0;
  return (
    <section class="card provider-proof">
      <div class="chain-name">Proof of possession — {shortCid(cid)}</div>
      <div class="muted">
        family: {String(proof.ProofFamily ?? '')} · {String(proof.BytesProved ?? '')} B proved
      </div>
      <div class="field-addr">commitment: {String(proof.CommitmentHash ?? '')}</div>
      <p class="vault-note">
        {merkle
          ? `proved leaf ${String(merkle.LeafIndex ?? '')} via a ${steps}-step Merkle path folding to the commitment. This is the exact request the validator set verifies + commits on-chain.`
          : 'commitment-only proof (blob < 2 chunks). Larger replicas carry a full possession path.'}
      </p>
    </section>
  );
}

/** The automatic cycle's settings, its last run and the buttons that start work by hand. */
function AutoProvide({
  cfg,
  loop,
  busy,
  onboard,
}: {
  cfg: ProviderConfig;
  loop: ProviderLoopView;
  busy: boolean;
  onboard: () => void;
}) {
  const a = loop.activity;
  const refused = cfg.token ? tokenRefusal(cfg.base) : null;
  const note = tokenNote(cfg);
  return (
    <section class="card provider-auto">
      <div class="card-head">
        <div>
          <div class="chain-name">Auto-provide</div>
          <div class="economy">runs while the app is open · poll · fetch · prove{cfg.token ? ' · relay' : ''}</div>
        </div>
        <Toggle on={cfg.auto} onLabel="Auto ON" offLabel="Auto OFF" flip={() => cfg.setAuto(!cfg.auto)} />
      </div>
      <label>
        <div class="field-label">Assigned provider id</div>
        <SettingInput
          class="send-input provider-id"
          {...NO_ASSIST}
          placeholder="the id the network assigned you"
          value={cfg.providerId}
          clean={(t) => t.trim()}
          commit={cfg.setProviderId}
        />
      </label>
      <label>
        <div class="field-label">Coordinator</div>
        <SettingInput
          class="send-input provider-base"
          {...NO_ASSIST}
          value={cfg.base}
          clean={(t) => t.trim()}
          commit={cfg.setBase}
        />
      </label>
      {refused && (
        <div class="err provider-refused" role="alert">
          The {refused}: this coordinator is sent no token, so proofs stay local.
        </div>
      )}
      <label>
        <div class="field-label">Relay token (optional — proves locally without it)</div>
        <SettingInput
          class="send-input provider-token"
          type="password"
          autocomplete="off"
          {...NO_ASSIST}
          placeholder="leave empty to prove locally only"
          value={cfg.token}
          commit={cfg.setToken}
        />
      </label>
      {note && (
        <div class={`${cfg.tokenStore.state === 'silent' ? 'err' : 'muted'} provider-token-note`} role="status">
          {note}
        </div>
      )}
      {a && (
        <div class="provider-activity">
          <div>
            last run {new Date(a.at).toLocaleTimeString()} · assigned {a.assigned} · fetched {a.fetched} · proved{' '}
            {a.proved} · relayed {a.relayed}
          </div>
          <div class="muted provider-note">{a.note}</div>
        </div>
      )}
      <div class="btn-row">
        <button type="button" class="btn" disabled={busy} onClick={onboard}>
          Onboard this device (sign + get token)
        </button>
        <button type="button" class="btn" disabled={busy} onClick={() => loop.runOnce()}>
          Run once now
        </button>
      </div>
    </section>
  );
}

/** The replicas held, each with its proof button. */
function HeldReplicas({
  blobs,
  busy,
  prove,
}: {
  blobs: HeldBlob[];
  busy: boolean;
  prove: (b: HeldBlob) => () => void;
}) {
  if (blobs.length === 0) {
    return (
      <p class="muted provider-empty">
        No replicas yet — turn on Auto-provide with your assigned id, or store a sample below to exercise the intake +
        proof path locally.
      </p>
    );
  }
  return (
    <div class="provider-blobs">
      {blobs.map((b) => (
        <div class="provider-blob" key={b.cid}>
          <span class="field-addr" title={b.cid}>
            {shortCid(b.cid)}
          </span>
          <span class="muted">{formatBytes(b.size)}</span>
          <button type="button" class="btn" disabled={busy} onClick={prove(b)}>
            Prove
          </button>
        </div>
      ))}
    </div>
  );
}

export function ProviderPage({ account, native, cfg, loop }: ProviderPageProps) {
  const { dir, blobs, busy, error, proof, refresh, storeSample, prove, onboard } = useProviderStore(
    account,
    native,
    cfg,
    loop,
  );

  const head = (
    <div class="card-head">
      <div>
        <div class="chain-name">Provider</div>
        <div class="economy">store data for the network · prove you hold it</div>
      </div>
      {native && (
        <Toggle on={cfg.optIn} onLabel="Providing ON" offLabel="Providing OFF" flip={() => cfg.setOptIn(!cfg.optIn)} />
      )}
    </div>
  );

  if (!native) {
    return (
      <section class="card provider-card">
        {head}
        <p class="muted">The storage provider runs in the native wallet only.</p>
      </section>
    );
  }
  if (!cfg.optIn) {
    return (
      <section class="card provider-card">
        {head}
        <p class="vault-note">{OPT_IN_TEXT}</p>
      </section>
    );
  }

  const total = blobs.reduce((n, b) => n + b.size, 0);
  return (
    <div class="provider-page">
      <section class="card provider-card">
        {head}
        <div class="stake-totals">
          <div>
            <div class="field-label">Replicas held</div>
            <div class="amount provider-count">{blobs.length}</div>
          </div>
          <div>
            <div class="field-label">Stored</div>
            <div class="amount provider-stored">{formatBytes(total)}</div>
          </div>
        </div>
        <div class="field-addr muted provider-dir">store: {dir || '…'}</div>

        <AutoProvide cfg={cfg} loop={loop} busy={busy} onboard={onboard} />

        <HeldReplicas blobs={blobs} busy={busy} prove={prove} />
        <div class="btn-row">
          <button type="button" class="btn" disabled={busy} onClick={storeSample}>
            Store a sample &amp; prove path
          </button>
          <button type="button" class="btn" onClick={() => void refresh()}>
            Refresh
          </button>
        </div>
        {proof && <LastProof cid={proof.cid} proof={proof.proof} />}
        {error && (
          <div class="err provider-error" role="alert">
            {error}
          </div>
        )}
      </section>
    </div>
  );
}

export default ProviderPage;
