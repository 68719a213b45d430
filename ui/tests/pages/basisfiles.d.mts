// Types of basisfiles.mjs for the TypeScript unit tests that use it.
export const NOT_EXTENDED: string;
export const NOT_REPLACED: string;
export const CHANGED: string;
export function stampOf(text: string): string;

export interface BasisFiles {
  /** The stored texts by reduced key. */
  files: Map<string, string>;
  invoke(cmd: string, args: unknown): unknown;
  answers: { basis_load(args: unknown): unknown; basis_save(args: unknown): unknown };
}

export function basisFiles(options?: { slice?: number; stored?: string }): BasisFiles;
