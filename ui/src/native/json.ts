// Reading parsed JSON of unknown shape: node and service answers are taken
// apart with these, never with casts.

export type JsonObject = Record<string, unknown>;

/** The value as an object (not an array, not null), or undefined. */
export const asObject = (v: unknown): JsonObject | undefined =>
  v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as JsonObject) : undefined;

/** A string unchanged; null and undefined as `missing`; anything else in its string form. */
export const asText = (v: unknown, missing = ''): string =>
  typeof v === 'string' ? v : v === undefined || v === null ? missing : String(v);

/** The member reached by following the keys through nested objects, or undefined. */
export function at(v: unknown, ...keys: string[]): unknown {
  let here = v;
  for (const key of keys) here = asObject(here)?.[key];
  return here;
}
