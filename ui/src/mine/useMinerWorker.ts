// The native mining worker that follows the settings, and the states it shows.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { minerRunning, minerStart, minerStop } from '../native/commands';
import { inNativeShell } from '../native/ipc';
import { readStored, writeStored } from '../native/storage';
import { minerEndpoint, minerThreads } from './figures';

const ACCOUNT_KEY = 'miner.account';

export const STATE_OFF_SHELL = 'off-shell — open the desktop app to mine (here you see live pool stats only)';
export const STATE_LOCKED = 'unlock your wallet to start the worker';
export const STATE_STARTING = 'starting…';
export const STATE_RUNNING = 'running';
export const STATE_STOPPED = 'worker stopped';
export const STATE_NOT_BUILT = 'this build has no miner — rebuild with native:dev:miner';
export const MINER_WATCH_MS = 5000;

/** The state after a start failure. */
export const startFailureState = (message: string): string =>
  /not built/i.test(message) ? STATE_NOT_BUILT : `worker error: ${message}`;

/** Whether the worker's state says it failed to start (an error, not a step on the way). */
export const workerFailed = (state: string): boolean => state.startsWith('worker error') || state === STATE_NOT_BUILT;

/** The state after a health check answered `running`. */
export function watchedState(state: string, running: boolean): string {
  if (state === STATE_STARTING) return state;
  if (running) return STATE_RUNNING;
  return state.startsWith('worker') || state.includes('no miner') ? state : STATE_STOPPED;
}

/**
 * Starts the native miner for the account while opted in, stops it when any
 * input changes or the page goes, and follows its health every 5 s. The
 * account is the last non-empty wallet address, so locking the wallet does
 * not stop a worker that has one.
 */
export function useMinerWorker(
  optIn: boolean,
  address: string,
  effort: string = 'medium',
  isMobile = false,
  native = inNativeShell(),
): { account: string; state: string } {
  const [account, setAccount] = useState(() => readStored(ACCOUNT_KEY) || address);
  const [state, setState] = useState('');
  // Opted out, the native side is told to stop once (at start, or on opting
  // out), not again for every change of account.
  const stopSent = useRef(false);

  useEffect(() => {
    if (address && address !== account) {
      setAccount(address);
      writeStored(ACCOUNT_KEY, address);
    }
  }, [address, account]);

  useEffect(() => {
    if (!optIn) {
      if (native && !stopSent.current) minerStop().catch(() => undefined);
      stopSent.current = true;
      setState('');
      return;
    }
    stopSent.current = false;
    if (!native) {
      setState(STATE_OFF_SHELL);
      return;
    }
    if (!account) {
      setState(STATE_LOCKED);
      return;
    }
    let live = true;
    setState(STATE_STARTING);
    const { host, port } = minerEndpoint();
    minerStart({ host, port, account, threads: minerThreads(effort), light: effort === 'low' || isMobile }).then(
      () => live && setState(STATE_RUNNING),
      (e) => live && setState(startFailureState(errorText(e))),
    );
    return () => {
      live = false;
      minerStop().catch(() => undefined);
    };
  }, [optIn, account, effort, native, isMobile]);

  useEffect(() => {
    if (!optIn || !native || !account) return;
    const timer = setInterval(() => {
      minerRunning().then(
        (running) => setState((s) => watchedState(s, running === true)),
        () => undefined,
      );
    }, MINER_WATCH_MS);
    return () => clearInterval(timer);
  }, [optIn, native, account]);

  return { account, state };
}
