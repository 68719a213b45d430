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

/** What one member of a service reply is read as: text ("" when missing), true only for true, a finite number or undefined, a list of texts; "?" keeps a missing text or list undefined. */
export type FieldKind = 'text' | 'text?' | 'bool' | 'number' | 'texts' | 'texts?';
export type RecordSchema = Readonly<Record<string, FieldKind>>;
type FieldOf<K extends FieldKind> = K extends 'text'
  ? string
  : K extends 'text?'
    ? string | undefined
    : K extends 'bool'
      ? boolean
      : K extends 'number'
        ? number | undefined
        : K extends 'texts'
          ? string[]
          : string[] | undefined;
export type RecordOf<S extends RecordSchema> = { -readonly [K in keyof S]: FieldOf<S[K]> };

const present = (v: unknown) => v !== undefined && v !== null;
/** A text, or a number or bool in its string form; anything else (objects, lists, nothing) is "". */
const scalarText = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' || typeof v === 'boolean' ? String(v) : '');

/** The members of the schema read from a reply object (anything else reads as an empty object); other members are left out. */
export function readRecord<S extends RecordSchema>(value: unknown, schema: S): RecordOf<S> {
  const obj = asObject(value) ?? {};
  const out: Record<string, unknown> = {};
  for (const [key, kind] of Object.entries(schema)) {
    const v = obj[key];
    if (kind === 'text') out[key] = scalarText(v);
    else if (kind === 'text?') out[key] = present(v) ? scalarText(v) : undefined;
    else if (kind === 'bool') out[key] = v === true;
    else if (kind === 'number') out[key] = typeof v === 'number' && Number.isFinite(v) ? v : undefined;
    else out[key] = Array.isArray(v) ? v.map(scalarText) : kind === 'texts' ? [] : undefined;
  }
  return out as RecordOf<S>;
}

/** The items of a list member, each read by the schema; a missing or non-list member gives []. */
export function readList<S extends RecordSchema>(value: unknown, schema: S): RecordOf<S>[] {
  return Array.isArray(value) ? value.map((item) => readRecord(item, schema)) : [];
}
