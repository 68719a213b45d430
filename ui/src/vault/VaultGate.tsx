// The custody screen shown in place of the pages while the vault is missing,
// locked or being checked, and (on request) on a view-only device: create,
// import, unlock, re-import and forget.
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { NO_ASSIST } from '../pageshell/fields';
import { focusLost, focusOn } from '../pageshell/focus';
import { LiveHint } from '../pageshell/parts';
import { useFitHeight } from '../pageshell/useFitHeight';
import { canForget, canImportKey, canReimport, canSeal, canUnlock, FORGET_WORD, isValidKey, wordCount } from './rules';
import type { VaultSession } from './session';
import { useVaultGate, type Mode, type Spot, type VaultGateState } from './useVaultGate';

type Gate = { g: VaultGateState };

const MODES: ReadonlyArray<readonly [Mode, string]> = [
  ['create', 'Create new'],
  ['import', 'Import phrase'],
  ['key', 'Import private key'],
];
const ONE_ACCOUNT =
  ' A private key has no derivation tree above it, so unlike a recovery phrase it cannot produce further accounts.';

const inputValue = (e: Event) => (e.currentTarget as HTMLInputElement | HTMLTextAreaElement).value;

/**
 * A phrase text area at least three lines high and as tall as its text, so a
 * whole phrase (24 words on a narrow window too) is read without scrolling
 * inside it.
 */
function PhraseArea({
  value,
  readOnly,
  onInput,
}: {
  value: string;
  readOnly: boolean;
  onInput: (text: string) => void;
}) {
  // Named for assistive technology in every state: the generated phrase has no placeholder to stand in.
  const ref = useRef<HTMLTextAreaElement>(null);
  useFitHeight(ref, value);
  return (
    <textarea
      ref={ref}
      class="send-input send-mnemonic"
      rows={3}
      placeholder={readOnly ? undefined : '12 / 24 words'}
      aria-label={readOnly ? 'Your recovery phrase' : 'Recovery phrase'}
      readOnly={readOnly}
      value={value}
      {...NO_ASSIST}
      onInput={(e) => onInput(inputValue(e))}
    />
  );
}

/** The error box: read out and brought into view when it appears, wherever the action's button was. */
function ErrorBox({ text }: { text: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    ref.current?.scrollIntoView?.({ block: 'nearest' });
  }, [text]);
  return (
    <div ref={ref} class="send-result send-err" role="alert">
      {text}
    </div>
  );
}

/** The new password and its confirmation, with the mismatch hint. */
function PasswordFields({ g }: Gate) {
  const { password, confirm } = g;
  return (
    <>
      <input
        class="send-input"
        type="password"
        placeholder="password (min 8)"
        value={password}
        onInput={(e) => g.setPassword(inputValue(e))}
      />
      <input
        class="send-input"
        type="password"
        placeholder="confirm password"
        value={confirm}
        onInput={(e) => g.setConfirm(inputValue(e))}
      />
      <LiveHint text={password !== '' && confirm !== '' && password !== confirm && "passwords don't match"} />
    </>
  );
}

function KeyArea({ g }: Gate) {
  return (
    <>
      <textarea
        class="send-input send-mnemonic"
        rows={2}
        placeholder="64 hex characters (0x optional)"
        value={g.key}
        {...NO_ASSIST}
        onInput={(e) => g.setKey(inputValue(e))}
      />
      <LiveHint
        text={g.key.trim() !== '' && !isValidKey(g.key) && "that isn't a 32-byte key — expected 64 hex characters"}
      />
    </>
  );
}

// The error of an action stands under its button while that button is on
// screen (panels stay open after a refused attempt); otherwise at the end.
function ErrorAt({ g, spot }: Gate & { spot: Spot }) {
  return g.error?.at === spot ? <ErrorBox text={g.error.text} /> : null;
}
function ErrorElsewhere({ g, shown }: Gate & { shown: (Spot | false)[] }) {
  return g.error && !shown.includes(g.error.at) ? <ErrorBox text={g.error.text} /> : null;
}

function Link({ text, open }: { text: string; open: () => void }) {
  return (
    <button type="button" class="vault-link" onClick={open}>
      {text}
    </button>
  );
}

function ReimportPanel({ g }: Gate) {
  return (
    <div class="vault" data-panel="reimport">
      <div class="vault-head">Re-import recovery phrase</div>
      <p class="send-warn">
        Re-seals the vault on THIS device from your recovery phrase, replacing the current one. Use this if the device
        identity changed (view-only) or you lost the password. Your written phrase is the only input.
      </p>
      <PhraseArea value={g.phrase} readOnly={false} onInput={g.setPhrase} />
      <div class="modal-label">New vault password</div>
      <PasswordFields g={g} />
      <button
        type="button"
        class="btn receive-copy"
        disabled={!canReimport(g.fields)}
        onClick={() => void g.reimport()}
      >
        {g.busy ? 'Re-importing…' : 'Re-import & unlock'}
      </button>
      <ErrorAt g={g} spot="reimport" />
    </div>
  );
}

function KeyPanel({ g }: Gate) {
  return (
    <div class="vault" data-panel="key">
      <div class="vault-head">Import a private key</div>
      <p class="send-warn">
        Seals this device from a raw secp256k1 private key — for an account created elsewhere that you hold the key for,
        rather than a recovery phrase. Replaces the current vault.
        <br />
        <strong>This gives you one account.</strong>
        {`${ONE_ACCOUNT} Use your phrase instead if you have one.`}
      </p>
      <KeyArea g={g} />
      <div class="modal-label">New vault password</div>
      <PasswordFields g={g} />
      <button
        type="button"
        class="btn receive-copy"
        disabled={!canImportKey(g.fields)}
        onClick={() => void g.reimportKey()}
      >
        {g.busy ? 'Importing…' : 'Import key & unlock'}
      </button>
      <ErrorAt g={g} spot="key" />
    </div>
  );
}

function ForgetPanel({ g }: Gate) {
  return (
    <div class="vault" data-panel="forget">
      <div class="vault-head">Forget this wallet</div>
      <p class="send-warn">
        Removes the vault from this device. You can only recover with your written recovery phrase. Type FORGET to
        confirm.
      </p>
      <input
        class="send-input"
        placeholder={FORGET_WORD}
        value={g.forget}
        {...NO_ASSIST}
        onInput={(e) => g.setForget(inputValue(e))}
      />
      <div class="vault-row">
        <button type="button" class="btn" disabled={!canForget(g.fields)} onClick={() => void g.forgetVault()}>
          {g.busy ? '…' : 'Forget wallet'}
        </button>
        <button
          type="button"
          class="vault-link"
          onClick={() => {
            g.setForgetOpen(false);
            g.setForget('');
          }}
        >
          cancel
        </button>
      </div>
      <ErrorAt g={g} spot="forget" />
    </div>
  );
}

/** The key and forget panels, each behind its link until opened. */
function KeyAndForget({ g }: Gate) {
  return (
    <>
      {g.keyOpen ? (
        <KeyPanel g={g} />
      ) : (
        <Link text="no phrase, but you hold a private key? import it" open={() => g.setKeyOpen(true)} />
      )}
      {g.forgetOpen ? (
        <ForgetPanel g={g} />
      ) : (
        <Link text="lost your password? forget this wallet" open={() => g.setForgetOpen(true)} />
      )}
    </>
  );
}

/** The password and backup pledge that seal a created or imported phrase. */
function SealFields({ g }: Gate) {
  return (
    <>
      <div class="modal-label">Vault password</div>
      <PasswordFields g={g} />
      <label class="vault-backup">
        <input
          type="checkbox"
          checked={g.backup}
          onChange={(e) => g.setBackup((e.currentTarget as HTMLInputElement).checked)}
        />{' '}
        I've written down my recovery phrase and stored it safely — I understand it can't be shown again.
      </label>
      <button type="button" class="btn receive-copy" disabled={!canSeal(g.fields)} onClick={() => void g.seal()}>
        {g.busy ? 'Sealing…' : 'Seal & unlock'}
      </button>
    </>
  );
}

function CreatePhrase({ g, shown }: Gate & { shown: boolean }) {
  if (shown) {
    return (
      <>
        <div class="modal-label">Your recovery phrase — write it down now</div>
        <PhraseArea value={g.phrase} readOnly onInput={g.setPhrase} />
        <p class="send-warn">
          This is the only time it's shown. It is not stored in readable form anywhere — lose it and this wallet is
          unrecoverable.
        </p>
      </>
    );
  }
  return (
    <>
      <div class="chain-choose">
        {([24, 12] as const).map((n) => (
          <button
            type="button"
            key={n}
            class={n === g.words ? 'chip chip-on' : 'chip'}
            aria-pressed={n === g.words}
            onClick={() => g.setWords(n)}
          >
            {n} words
          </button>
        ))}
      </div>
      <button type="button" class="btn receive-copy" disabled={g.busy} onClick={() => void g.generate()}>
        {g.busy ? 'Generating…' : 'Generate recovery phrase'}
      </button>
    </>
  );
}

function KeySetup({ g }: Gate) {
  return (
    <>
      <div class="modal-label">Private key</div>
      <KeyArea g={g} />
      <p class="send-warn">
        <strong>This gives you one account.</strong>
        {`${ONE_ACCOUNT} Keep the key itself safe — it is the only way back into this wallet.`}
      </p>
      <div class="modal-label">Vault password</div>
      <PasswordFields g={g} />
      <button
        type="button"
        class="btn receive-copy"
        disabled={!canImportKey(g.fields)}
        onClick={() => void g.importKey()}
      >
        {g.busy ? 'Importing…' : 'Import key & unlock'}
      </button>
    </>
  );
}

/** No vault yet: create a phrase, import one, or import a private key. */
function SetupView({ g }: Gate) {
  const { mode } = g;
  const shown = wordCount(g.phrase) >= 12;
  return (
    <div class="vault-gate" data-vault-state="absent">
      <h2 class="hero-title">Set up custody on this device</h2>
      <p class="hero-sub">
        {mode === 'key'
          ? 'The key is sealed into the native layer and never touches this screen again. Your own copy of it is the only way to recover.'
          : 'The recovery phrase is sealed into the native layer and never touches this screen again. Your written backup is the only way to recover.'}
      </p>
      <div class="chain-choose">
        {MODES.map(([m, label]) => (
          <button
            type="button"
            key={m}
            class={m === mode ? 'chip chip-on' : 'chip'}
            aria-pressed={m === mode}
            onClick={() => g.changeMode(m)}
          >
            {label}
          </button>
        ))}
      </div>
      {mode === 'create' && <CreatePhrase g={g} shown={shown} />}
      {mode === 'import' && (
        <>
          <div class="modal-label">Recovery phrase</div>
          <PhraseArea value={g.phrase} readOnly={false} onInput={g.setPhrase} />
        </>
      )}
      {mode === 'key' && <KeySetup g={g} />}
      {(mode === 'import' || (mode === 'create' && shown)) && <SealFields g={g} />}
      <ErrorElsewhere g={g} shown={[]} />
    </div>
  );
}

function ViewOnlyView({ g, onExit }: Gate & { onExit?: () => void }) {
  return (
    <div class="vault-gate" data-vault-state="view-only">
      <h2 class="hero-title">Recover signing on this device</h2>
      <p class="hero-sub">
        This device is view-only — the machine identity changed, so the sealed seed can't be decrypted here. Re-import
        your recovery phrase to re-seal the vault for this device, or destroy it and start over.
      </p>
      <ReimportPanel g={g} />
      <KeyAndForget g={g} />
      {onExit && <Link text="← back to the view-only wallet" open={onExit} />}
      <ErrorElsewhere g={g} shown={['reimport', g.keyOpen && 'key', g.forgetOpen && 'forget']} />
    </div>
  );
}

// "locked" (and, should the shell ever show it then, "unlocked")
function UnlockView({ g, state }: Gate & { state: string }) {
  // Shown after Lock (whose button is gone) or at start: the focus, lost, goes to the password.
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (focusLost()) focusOn(field.current);
  }, []);
  return (
    <div class="vault-gate" data-vault-state={state}>
      <h2 class="hero-title">Unlock your wallet</h2>
      <p class="hero-sub">Enter your vault password to unlock signing on this device.</p>
      <input
        ref={field}
        class="send-input"
        type="password"
        placeholder="password"
        value={g.password}
        onInput={(e) => g.setPassword(inputValue(e))}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && canUnlock(g.fields)) void g.unlock();
        }}
      />
      <button type="button" class="btn receive-copy" disabled={!canUnlock(g.fields)} onClick={() => void g.unlock()}>
        {g.busy ? 'Unlocking…' : 'Unlock'}
      </button>
      <ErrorAt g={g} spot="unlock" />
      {g.reimportOpen ? (
        <ReimportPanel g={g} />
      ) : (
        <Link text="have your recovery phrase? re-import it" open={() => g.setReimportOpen(true)} />
      )}
      <KeyAndForget g={g} />
      <ErrorElsewhere
        g={g}
        shown={['unlock', g.reimportOpen && 'reimport', g.keyOpen && 'key', g.forgetOpen && 'forget']}
      />
    </div>
  );
}

export function VaultGate({ session, onExit }: { session: VaultSession; onExit?: () => void }) {
  const g = useVaultGate(session);
  if (session.state === 'checking') {
    return (
      <div class="empty-panel" data-vault-state="checking">
        Checking device vault…
      </div>
    );
  }
  if (session.state === 'absent') return <SetupView g={g} />;
  if (session.state === 'view-only') return <ViewOnlyView g={g} onExit={onExit} />;
  return <UnlockView g={g} state={session.state} />;
}

export default VaultGate;
