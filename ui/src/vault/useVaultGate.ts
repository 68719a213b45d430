// The custody screen's state: the typed fields, the open panels, the error
// and where it belongs, and the gate actions (create, import, unlock,
// re-import, forget) that run the vault commands in order.
import { useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { vaultDelete, vaultGenerate, vaultImport, vaultImportKey, vaultUnlock } from '../native/commands';
import { useClearOnEdit } from '../pageshell/useClearOnEdit';
import { isImportableKey, isImportablePhrase, KEY_REFUSED, PHRASE_REFUSED, type GateFields } from './rules';
import { readUnlockedSnapshot, type Snapshot, type VaultSession } from './session';

export type Mode = 'create' | 'import' | 'key';
type Clear = 'phrase' | 'key' | 'password' | 'backup' | 'forget' | 'reimportPanel' | 'keyPanel' | 'forgetPanel';
/** Where an action's button stands: its error is shown right under it. */
export type Spot = 'setup' | 'unlock' | 'reimport' | 'key' | 'forget';

/** The typed fields and open panels, with the one way of clearing some of them. */
function useGateFields() {
  const [phrase, setPhrase] = useState('');
  const [key, setKey] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [backup, setBackup] = useState(false);
  const [forget, setForget] = useState('');
  const [forgetOpen, setForgetOpen] = useState(false);
  const [reimportOpen, setReimportOpen] = useState(false);
  const [keyOpen, setKeyOpen] = useState(false);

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

  return {
    phrase,
    setPhrase,
    key,
    setKey,
    password,
    setPassword,
    confirm,
    setConfirm,
    backup,
    setBackup,
    forget,
    setForget,
    forgetOpen,
    setForgetOpen,
    reimportOpen,
    setReimportOpen,
    keyOpen,
    setKeyOpen,
    clear,
  };
}

export type VaultGateState = ReturnType<typeof useVaultGate>;

export function useVaultGate(session: VaultSession) {
  const f = useGateFields();
  const [mode, setMode] = useState<Mode>('create');
  const [words, setWords] = useState<24 | 12>(24);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<{ text: string; at: Spot } | null>(null);
  const { phrase, key, password } = f;

  const fields: GateFields = { phrase, key, password, confirm: f.confirm, backup: f.backup, forget: f.forget, busy };
  // A refusal is about what was typed: typing again clears it.
  useClearOnEdit(error, () => setError(null), [phrase, key, password, f.confirm, f.forget]);

  /**
   * One gate action: busy, its commands in order, the error or fallback,
   * clearing, then a refresh (`then`: 'unlocks' for an action whose last step
   * is the unlock, read as an open vault when every step went through (the
   * reading `early` gives, if the steps asked for it already); 'reads' for
   * any other; 'stays' for none). An unlock stays busy until that reading is
   * in: the gate is cleared and the pages shown in one turn of the page, so
   * no frame of the cleared gate is drawn, and waited behind, between the
   * unlock's answer and the pages.
   */
  const run = async (
    at: Spot,
    steps: () => Promise<unknown>,
    fallback: string,
    clears: Clear[],
    then: 'unlocks' | 'reads' | 'stays' = 'unlocks',
    early?: () => Promise<Snapshot | null> | undefined,
  ) => {
    setBusy(true);
    setError(null);
    let through = false;
    try {
      await steps();
      through = true;
    } catch (e) {
      setError({ text: errorText(e) || fallback, at });
    }
    const open = through && then === 'unlocks' ? await (early?.() ?? readUnlockedSnapshot()) : null;
    f.clear(clears);
    setBusy(false);
    if (then !== 'stays') await session.refresh(open ?? undefined);
  };

  const changeMode = (next: Mode) => {
    setMode(next);
    f.setPhrase('');
    f.setKey('');
    f.setBackup(false);
    setError(null);
  };

  const generate = () =>
    run('setup', async () => f.setPhrase(await vaultGenerate(words)), 'could not generate a phrase', [], 'stays');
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
  const unlock = () => {
    let open: Promise<Snapshot | null> | undefined;
    const steps = () => {
      const unlocking = vaultUnlock(password);
      // Asked right behind the unlock, which the native side answers first:
      // the answers come with its own, while the page has nothing to ask in between.
      open = readUnlockedSnapshot();
      return unlocking;
    };
    return run('unlock', steps, 'wrong password', ['password'], 'unlocks', () => open);
  };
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
  const forgetVault = () =>
    run('forget', () => vaultDelete(), 'could not forget the vault', ['forget', 'forgetPanel'], 'reads');

  return {
    ...f,
    mode,
    changeMode,
    words,
    setWords,
    busy,
    error,
    fields,
    generate,
    seal,
    importKey,
    unlock,
    reimport,
    reimportKey,
    forgetVault,
  };
}
