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

/**
 * A password, phrase or key as the channel carries it: its UTF-8 bytes, which
 * cross masked with a random pad, so no copy of the text is left in the
 * window's engines or in the buffers between them. The channel zero-fills the
 * array as it sends it; a text of the caller's own is dropped by the caller.
 */
export const secretText = (text: string): Uint8Array => new TextEncoder().encode(text);

/** A request record `T` with its secret fields `K` in the form `secretText` gives. */
export type WithSecrets<T, K extends keyof T> = Omit<T, K> & { [P in K]: Uint8Array };
