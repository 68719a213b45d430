// The two page globals of the native window. The shell injects the IPC global
// into every page before any script runs; the second, general one is never
// injected by the native side and is set only by the preview boot mode.
export const IPC_GLOBAL = '__MORV_IPC__';
export const PUBLIC_GLOBAL = '__MORV__';

export interface IpcBridge {
  invoke(cmd: string, args: object): Promise<unknown>;
}
