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

const PLAIN_DECIMAL = /^-?\d+(?:\.\d+)?$/;

/**
 * A number of a service reply as exact decimal text, or null when it does not
 * read. Only plain decimals read: digits, an optional leading "-" and an
 * optional fraction; a JSON number reads when its shortest form is one. Hex,
 * exponents, surrounding space, signs like "+", and text around the digits
 * (or anything that is not a string or number) do not.
 */
export function readDecimal(value: unknown): string | null {
  const text =
    typeof value === 'string' ? value : typeof value === 'number' && Number.isFinite(value) ? String(value) : null;
  return text !== null && PLAIN_DECIMAL.test(text) ? text : null;
}

/**
 * A reply's count of base units (a balance, a delegation, a reward, a quote's
 * amount): plain decimal digits as text, or a safe JSON integer, of zero or
 * more; else null, which the screen shows as unreadable. The one reader of
 * integer amounts in replies.
 */
export function readUnits(value: unknown): string | null {
  const text = readDecimal(value);
  return text !== null && /^\d+$/.test(text) && (typeof value === 'string' || Number.isSafeInteger(value))
    ? text
    : null;
}

/** A reply's change of an amount, which may fall below zero (a bond's accrued yield): `readUnits` with an optional leading "-". */
export function readSignedUnits(value: unknown): string | null {
  const text = readDecimal(value);
  return text !== null && /^-?\d+$/.test(text) && (typeof value === 'string' || Number.isSafeInteger(value))
    ? text
    : null;
}

/** A reply's decimal above zero as a number (for prices and ratios), else null. */
export function readPositiveNumber(value: unknown): number | null {
  const text = readDecimal(value);
  if (text === null) return null;
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : null;
}

/**
 * What one member of a service reply is read as: text ("" when missing), true
 * only for true, a finite number or undefined, a list of texts, or an integer
 * amount by `readUnits` (null when missing or unreadable); "?" keeps a missing
 * text, list or amount undefined; "signed?" is an optional change of an
 * amount by `readSignedUnits`.
 */
export type FieldKind = 'text' | 'text?' | 'bool' | 'number' | 'texts' | 'texts?' | 'units' | 'units?' | 'signed?';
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
          : K extends 'texts?'
            ? string[] | undefined
            : K extends 'units'
              ? string | null
              : string | null | undefined;
export type RecordOf<S extends RecordSchema> = { -readonly [K in keyof S]: FieldOf<S[K]> };

const present = (v: unknown) => v !== undefined && v !== null;
/** A text, or a number or bool in its string form; anything else (objects, lists, nothing) is "". */
const scalarText = (v: unknown) =>
  typeof v === 'string' ? v : typeof v === 'number' || typeof v === 'boolean' ? String(v) : '';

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
    else if (kind === 'units' || kind === 'units?')
      out[key] = kind === 'units?' && !present(v) ? undefined : readUnits(v);
    else if (kind === 'signed?') out[key] = present(v) ? readSignedUnits(v) : undefined;
    else out[key] = Array.isArray(v) ? v.map(scalarText) : kind === 'texts' ? [] : undefined;
  }
  return out as RecordOf<S>;
}

/** The items of a list member, each read by the schema; a missing or non-list member gives []. */
export function readList<S extends RecordSchema>(value: unknown, schema: S): RecordOf<S>[] {
  return Array.isArray(value) ? value.map((item) => readRecord(item, schema)) : [];
}
