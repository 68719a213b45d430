// The provider settings, kept in local storage, and the relay token, kept in
// the desktop's secret store; held by the shell so the cycle keeps running
// whichever tab is shown.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { readStored, writeStored } from '../native/storage';
import { DEFAULT_COORDINATOR_BASE } from './base';
import { loadRelayToken, RELAY_TOKEN_KEY, STORE_ANSWER_MS, TokenWriter, type TokenStoreStatus } from './relayToken';

const OPT_IN_KEY = 'provider.optIn';
const AUTO_KEY = 'provider.auto';
const BASE_KEY = 'provider.coordBase';
const ID_KEY = 'provider.providerId';

export interface ProviderConfig {
  optIn: boolean;
  setOptIn(on: boolean): void;
  auto: boolean;
  setAuto(on: boolean): void;
  base: string;
  setBase(base: string): void;
  providerId: string;
  setProviderId(id: string): void;
  token: string;
  setToken(token: string): void;
  /** Where the token is kept. */
  tokenStore: TokenStoreStatus;
  /** The token has been read (or needs no reading): the cycle may start. */
  ready: boolean;
}

const readFlag = (key: string) => readStored(key) === '1';
const readText = (key: string, fallback: string) => readStored(key) || fallback;

export function useProviderConfig(native: boolean): ProviderConfig {
  const [optIn, setOptInState] = useState(() => readFlag(OPT_IN_KEY));
  const [auto, setAutoState] = useState(() => readFlag(AUTO_KEY));
  const [base, setBaseState] = useState(() => readText(BASE_KEY, DEFAULT_COORDINATOR_BASE));
  const [providerId, setIdState] = useState(() => readText(ID_KEY, ''));
  const [token, setTokenState] = useState('');
  const [tokenStore, setTokenStore] = useState<TokenStoreStatus>({ state: 'unknown', error: '' });
  const writer = useMemo(() => new TokenWriter(setTokenStore), []);
  const edited = useRef(false);

  // Read at start, or when the user opts in: a store the user never needs is
  // never asked (asking may make it prompt for its password). A token an
  // older build left in local storage is moved at start in any case.
  const loaded = useRef(false);
  useEffect(() => {
    if (!native || loaded.current || (!optIn && readStored(RELAY_TOKEN_KEY) === null)) return;
    loaded.current = true;
    // A store that does not answer (a prompt nobody sees, a hung service)
    // must not hold the cycle back for good: after the bound it runs without
    // the token and the page says why. A late answer is still taken.
    const silent = setTimeout(
      () => setTokenStore((s) => (s.state === 'unknown' ? { state: 'silent', error: '' } : s)),
      STORE_ANSWER_MS,
    );
    void loadRelayToken().then(({ token: t, status }) => {
      clearTimeout(silent);
      setTokenStore(status);
      if (!edited.current) setTokenState(t);
    });
  }, [native, optIn]);

  return {
    optIn,
    setOptIn: (on) => {
      setOptInState(on);
      writeStored(OPT_IN_KEY, on ? '1' : '0');
    },
    auto,
    setAuto: (on) => {
      setAutoState(on);
      writeStored(AUTO_KEY, on ? '1' : '0');
    },
    base,
    setBase: (b) => {
      setBaseState(b || DEFAULT_COORDINATOR_BASE);
      writeStored(BASE_KEY, b);
    },
    providerId,
    setProviderId: (id) => {
      setIdState(id);
      writeStored(ID_KEY, id);
    },
    token,
    setToken: (t) => {
      edited.current = true;
      setTokenState(t);
      if (native) writer.write(t);
    },
    tokenStore,
    ready: !native || tokenStore.state !== 'unknown',
  };
}
