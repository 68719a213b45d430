import { IPC_GLOBAL, PUBLIC_GLOBAL, type IpcBridge } from './globals';

/** True inside the native window (or in preview mode, which pretends to be). */
export function inNativeShell(): boolean {
  if (typeof window === 'undefined') return false;
  const w = window as unknown as Record<string, unknown>;
  return w[IPC_GLOBAL] != null || w[PUBLIC_GLOBAL] != null;
}

/**
 * Sends one native command. Resolves with its JSON result, rejects with its
 * error text. Outside the native window the bridge is absent and the call
 * rejects with the page's own TypeError; callers test inNativeShell first.
 */
export function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  try {
    const bridge = (window as unknown as Record<string, IpcBridge | undefined>)[IPC_GLOBAL];
    return (bridge as IpcBridge).invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}
