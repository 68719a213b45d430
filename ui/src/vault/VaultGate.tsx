// The custody screen shown in place of the pages while the vault is missing,
// locked or being checked, and (on request) on a view-only device: create,
// import, unlock, re-import and forget.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { vaultDelete, vaultGenerate, vaultImport, vaultImportKey, vaultUnlock } from '../native/commands';
import { NO_ASSIST } from '../shell/fields';
import { useClearOnEdit } from '../shell/stale';
import {
  canForget,
  canImportKey,
  canReimport,
  canSeal,
  canUnlock,
  FORGET_WORD,
  isImportablePhrase,
  isValidKey,
  PHRASE_REFUSED,
  KEY_REFUSED,
  isImportableKey,
  wordCount,
  type GateFields,
} from './rules';
import type { VaultSession } from './session';

type Mode = 'create' | 'import' | 'key';
type Clear = 'phrase' | 'key' | 'password' | 'backup' | 'forget' | 'reimportPanel' | 'keyPanel' | 'forgetPanel';
/** Where an action's button stands: its error is shown right under it. */
type Spot = 'setup' | 'unlock' | 'reimport' | 'key' | 'forget';

const MODES: ReadonlyArray<readonly [Mode, string]> = [
  ['create', 'Create new'],
  ['import', 'Import phrase'],
  ['key', 'Import private key'],
];
const ONE_ACCOUNT = ' A private key has no derivation tree above it, so unlike a recovery phrase it cannot produce further accounts.';

const inputValue = (e: Event) => (e.currentTarget as HTMLInputElement | HTMLTextAreaElement).value;

/**
 * A phrase text area at least three lines high and as tall as its text, so a
 * whole phrase (24 words on a narrow window too) is read without scrolling
 * inside it.
 */
function PhraseArea({ value, readOnly, onInput }: { value: string; readOnly: boolean; onInput: (text: string) => void }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const fit = () => {
      el.style.height = '';
      if (el.scrollHeight > el.clientHeight) el.style.height = `${el.scrollHeight + el.offsetHeight - el.clientHeight}px`;
    };
    fit();
    window.addEventListener('resize', fit);
    return () => window.removeEventListener('resize', fit);
  }, [value]);
  return (
    <textarea
      ref={ref}
      class="send-input send-mnemonic"
      rows={3}
      placeholder={readOnly ? undefined : '12 / 24 words'}
      readOnly={readOnly}
      value={value}
      {...NO_ASSIST}
      onInput={(e) => onInput(inputValue(e))}
    />
  );
}

/** The error box; brought into view when it appears, wherever the action's button was. */
function ErrorBox({ text }: { text: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    ref.current?.scrollIntoView?.({ block: 'nearest' });
  }, [text]);
  return (
    <div ref={ref} class="send-result send-err">
      {text}
    </div>
  );
}

export function VaultGate({ session, onExit }: { session: VaultSession; onExit?: () => void }) {
  const [mode, setMode] = useState<Mode>('create');
  const [words, setWords] = useState<24 | 12>(24);
  const [phrase, setPhrase] = useState('');
  const [key, setKey] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [backup, setBackup] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<{ text: string; at: Spot } | null>(null);
  const [forgetOpen, setForgetOpen] = useState(false);
  const [forget, setForget] = useState('');
  const [reimportOpen, setReimportOpen] = useState(false);
  const [keyOpen, setKeyOpen] = useState(false);

  const fields: GateFields = { phrase, key, password, confirm, backup, forget, busy };
  // A refusal is about what was typed: typing again clears it.
  useClearOnEdit(error, () => setError(null), [phrase, key, password, confirm, forget]);

  const clear = (what: Clear[]) => {
    for (const w of what) {
      if (w === 'phrase') setPhrase('');
      if (w === 'key') setKey('');
      if (w === 'password') {
        setPassword('');
        setConfirm('');
      }
      if (w === 'backup') setBackup(false);
      if (w === 'forget') setForget('');
      if (w === 'reimportPanel') setReimportOpen(false);
      if (w === 'keyPanel') setKeyOpen(false);
      if (w === 'forgetPanel') setForgetOpen(false);
    }
  };

  /** One gate action: busy, its commands in order, the error or fallback, clearing, then a refresh. */
  const run = async (at: Spot, steps: () => Promise<unknown>, fallback: string, clears: Clear[], refresh = true) => {
    setBusy(true);
    setError(null);
    try {
      await steps();
    } catch (e) {
      setError({ text: errorText(e) || fallback, at });
    }
    clear(clears);
    setBusy(false);
    if (refresh) await session.refresh();
  };

  const changeMode = (next: Mode) => {
    setMode(next);
    setPhrase('');
    setKey('');
    setBackup(false);
    setError(null);
  };

  const generate = () =>
    run(
      'setup',
      async () => setPhrase(await vaultGenerate(words)),
      'could not generate a phrase',
      [],
      false,
    );
  const seal = () =>
    run(
      'setup',
      async () => {
        await vaultImport(phrase, password);
        await vaultUnlock(password);
      },
      'could not seal the vault',
      ['phrase', 'password', 'backup'],
    );
  const importKey = () =>
    run(
      'setup',
      async () => {
        await vaultImportKey(key, password);
        await vaultUnlock(password);
      },
      'could not import that private key',
      ['key', 'password'],
    );
  const unlock = () => run('unlock', () => vaultUnlock(password), 'wrong password', ['password']);
  const reimport = () => {
    // The old vault goes first and cannot come back: refuse a phrase the
    // import would refuse before anything is deleted, and keep what was typed.
    if (!isImportablePhrase(phrase)) {
      setError({ text: PHRASE_REFUSED, at: 'reimport' });
      return Promise.resolve();
    }
    return run(
      'reimport',
      async () => {
        await vaultDelete();
        await vaultImport(phrase, password);
        await vaultUnlock(password);
      },
      'could not re-import the vault',
      ['phrase', 'password', 'reimportPanel'],
    );
  };
  const reimportKey = () => {
    // As for the phrase: nothing is deleted for a key the import would refuse.
    if (!isImportableKey(key)) {
      setError({ text: KEY_REFUSED, at: 'key' });
      return Promise.resolve();
    }
    return run(
      'key',
      async () => {
        await vaultDelete();
        await vaultImportKey(key, password);
        await vaultUnlock(password);
      },
      'could not import that private key',
      ['key', 'password', 'keyPanel'],
    );
  };
  const forgetVault = () => run('forget', () => vaultDelete(), 'could not forget the vault', ['forget', 'forgetPanel']);

  const passwordFields = (first = 'password (min 8)') => (
    <>
      <input
        class="send-input"
        type="password"
        placeholder={first}
        value={password}
        onInput={(e) => setPassword(inputValue(e))}
      />
      <input
        class="send-input"
        type="password"
        placeholder="confirm password"
        value={confirm}
        onInput={(e) => setConfirm(inputValue(e))}
      />
      {password !== '' && confirm !== '' && password !== confirm && <p class="send-hint send-hint-bad">passwords don't match</p>}
    </>
  );

  const phraseArea = (readOnly: boolean) => <PhraseArea value={phrase} readOnly={readOnly} onInput={setPhrase} />;

  const keyArea = () => (
    <>
      <textarea
        class="send-input send-mnemonic"
        rows={2}
        placeholder="64 hex characters (0x optional)"
        value={key}
        {...NO_ASSIST}
        onInput={(e) => setKey(inputValue(e))}
      />
      {key.trim() !== '' && !isValidKey(key) && (
        <p class="send-hint send-hint-bad">that isn't a 32-byte key — expected 64 hex characters</p>
      )}
    </>
  );

  // The error of an action stands under its button while that button is on
  // screen (panels stay open after a refused attempt); otherwise at the end.
  const errorAt = (spot: Spot) => (error?.at === spot ? <ErrorBox text={error.text} /> : null);
  const errorElsewhere = (...shown: (Spot | false)[]) => (error && !shown.includes(error.at) ? <ErrorBox text={error.text} /> : null);

  const reimportPanel = (
    <div class="vault" data-panel="reimport">
      <div class="vault-head">Re-import recovery phrase</div>
      <p class="send-warn">
        Re-seals the vault on THIS device from your recovery phrase, replacing the current one. Use this if the device identity
        changed (view-only) or you lost the password. Your written phrase is the only input.
      </p>
      {phraseArea(false)}
      <div class="modal-label">New vault password</div>
      {passwordFields()}
      <button type="button" class="btn receive-copy" disabled={!canReimport(fields)} onClick={() => void reimport()}>
        {busy ? 'Re-importing…' : 'Re-import & unlock'}
      </button>
      {errorAt('reimport')}
    </div>
  );

  const keyPanel = (
    <div class="vault" data-panel="key">
      <div class="vault-head">Import a private key</div>
      <p class="send-warn">
        Seals this device from a raw secp256k1 private key — for an account created elsewhere that you hold the key for, rather
        than a recovery phrase. Replaces the current vault.
        <br />
        <strong>This gives you one account.</strong>
        {`${ONE_ACCOUNT} Use your phrase instead if you have one.`}
      </p>
      {keyArea()}
      <div class="modal-label">New vault password</div>
      {passwordFields()}
      <button type="button" class="btn receive-copy" disabled={!canImportKey(fields)} onClick={() => void reimportKey()}>
        {busy ? 'Importing…' : 'Import key & unlock'}
      </button>
      {errorAt('key')}
    </div>
  );

  const forgetPanel = (
    <div class="vault" data-panel="forget">
      <div class="vault-head">Forget this wallet</div>
      <p class="send-warn">
        Removes the vault from this device. You can only recover with your written recovery phrase. Type FORGET to confirm.
      </p>
      <input class="send-input" placeholder={FORGET_WORD} value={forget} {...NO_ASSIST} onInput={(e) => setForget(inputValue(e))} />
      <div class="vault-row">
        <button type="button" class="btn" disabled={!canForget(fields)} onClick={() => void forgetVault()}>
          {busy ? '…' : 'Forget wallet'}
        </button>
        <button
          type="button"
          class="vault-link"
          onClick={() => {
            setForgetOpen(false);
            setForget('');
          }}
        >
          cancel
        </button>
      </div>
      {errorAt('forget')}
    </div>
  );

  const link = (text: string, open: () => void) => (
    <button type="button" class="vault-link" onClick={open}>
      {text}
    </button>
  );

  if (session.state === 'checking') {
    return (
      <div class="empty-panel" data-vault-state="checking">
        Checking device vault…
      </div>
    );
  }

  if (session.state === 'absent') {
    const shown = wordCount(phrase) >= 12;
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
            <button type="button" key={m} class={m === mode ? 'chip chip-on' : 'chip'} aria-pressed={m === mode} onClick={() => changeMode(m)}>
              {label}
            </button>
          ))}
        </div>
        {mode === 'create' && !shown && (
          <>
            <div class="chain-choose">
              {([24, 12] as const).map((n) => (
                <button type="button" key={n} class={n === words ? 'chip chip-on' : 'chip'} aria-pressed={n === words} onClick={() => setWords(n)}>
                  {n} words
                </button>
              ))}
            </div>
            <button type="button" class="btn receive-copy" disabled={busy} onClick={() => void generate()}>
              {busy ? 'Generating…' : 'Generate recovery phrase'}
            </button>
          </>
        )}
        {mode === 'create' && shown && (
          <>
            <div class="modal-label">Your recovery phrase — write it down now</div>
            {phraseArea(true)}
            <p class="send-warn">
              This is the only time it's shown. It is not stored in readable form anywhere — lose it and this wallet is unrecoverable.
            </p>
          </>
        )}
        {mode === 'import' && (
          <>
            <div class="modal-label">Recovery phrase</div>
            {phraseArea(false)}
          </>
        )}
        {mode === 'key' && (
          <>
            <div class="modal-label">Private key</div>
            {keyArea()}
            <p class="send-warn">
              <strong>This gives you one account.</strong>
              {`${ONE_ACCOUNT} Keep the key itself safe — it is the only way back into this wallet.`}
            </p>
            <div class="modal-label">Vault password</div>
            {passwordFields()}
            <button type="button" class="btn receive-copy" disabled={!canImportKey(fields)} onClick={() => void importKey()}>
              {busy ? 'Importing…' : 'Import key & unlock'}
            </button>
          </>
        )}
        {(mode === 'import' || (mode === 'create' && shown)) && (
          <>
            <div class="modal-label">Vault password</div>
            {passwordFields()}
            <label class="vault-backup">
              <input type="checkbox" checked={backup} onChange={(e) => setBackup((e.currentTarget as HTMLInputElement).checked)} />{' '}
              I've written down my recovery phrase and stored it safely — I understand it can't be shown again.
            </label>
            <button type="button" class="btn receive-copy" disabled={!canSeal(fields)} onClick={() => void seal()}>
              {busy ? 'Sealing…' : 'Seal & unlock'}
            </button>
          </>
        )}
        {errorElsewhere()}
      </div>
    );
  }

  if (session.state === 'view-only') {
    return (
      <div class="vault-gate" data-vault-state="view-only">
        <h2 class="hero-title">Recover signing on this device</h2>
        <p class="hero-sub">
          This device is view-only — the machine identity changed, so the sealed seed can't be decrypted here. Re-import your
          recovery phrase to re-seal the vault for this device, or destroy it and start over.
        </p>
        {reimportPanel}
        {keyOpen ? keyPanel : link('no phrase, but you hold a private key? import it', () => setKeyOpen(true))}
        {forgetOpen ? forgetPanel : link('lost your password? forget this wallet', () => setForgetOpen(true))}
        {onExit && link('← back to the view-only wallet', onExit)}
        {errorElsewhere('reimport', keyOpen && 'key', forgetOpen && 'forget')}
      </div>
    );
  }

  // "locked" (and, should the shell ever show it then, "unlocked")
  return (
    <div class="vault-gate" data-vault-state={session.state}>
      <h2 class="hero-title">Unlock your wallet</h2>
      <p class="hero-sub">Enter your vault password to unlock signing on this device.</p>
      <input
        class="send-input"
        type="password"
        placeholder="password"
        value={password}
        onInput={(e) => setPassword(inputValue(e))}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && canUnlock(fields)) void unlock();
        }}
      />
      <button type="button" class="btn receive-copy" disabled={!canUnlock(fields)} onClick={() => void unlock()}>
        {busy ? 'Unlocking…' : 'Unlock'}
      </button>
      {errorAt('unlock')}
      {reimportOpen ? reimportPanel : link('have your recovery phrase? re-import it', () => setReimportOpen(true))}
      {keyOpen ? keyPanel : link('no phrase, but you hold a private key? import it', () => setKeyOpen(true))}
      {forgetOpen ? forgetPanel : link('lost your password? forget this wallet', () => setForgetOpen(true))}
      {errorElsewhere('unlock', reimportOpen && 'reimport', keyOpen && 'key', forgetOpen && 'forget')}
    </div>
  );
}

export default VaultGate;
