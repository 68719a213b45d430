// The interface's road to the native side and its shared read helpers.
export { IPC_GLOBAL, PUBLIC_GLOBAL } from './globals';
export { invoke, inNativeShell } from './ipc';
export * from './commands';
export * from './http';
export { cached } from './cache';
export * from './json';
export * from './storage';
export type * from './types';
export * from './encoding';
export * from './proto';
export * from './gas';
export * from './chainReads';
