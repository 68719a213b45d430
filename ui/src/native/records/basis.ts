// The cost-basis files' records (src/lib/basis/records.h).
// Results member for member as the native result writer puts them out (a
// member typed `| null` is written as null when it has no value, an optional
// one is left out then); requests field for field as the native reader takes
// them (snake_case; an optional field is one the record may go without).
// Each is declared here only; tools/check_commands.mjs compares them with the
// native records of the same feature, kinds of value included.

/**
 * basis_save's arguments. Alone, `json` replaces the stored text. With
 * `replaces` (a stamp, see BasisSlice) it does so only while the stored text
 * is still the one that stamp names. With `base`, `json` holds only new
 * entries of the stored JSON array (their texts joined by commas, each one
 * JSON value), added at its end only while the stored text is the one `base`
 * names. Given a stamp, the save answers the stamp of the text it wrote.
 */
export interface BasisSaveRequest {
  key: string;
  json: string;
  base?: string;
  replaces?: string;
}

/** basis_load's arguments: alone, the whole stored text; with `from`, one slice (BasisSlice) from that byte. */
export interface BasisLoadRequest {
  key: string;
  from?: number;
  /** Past the first slice: the chain the slice before gave. */
  chain?: string;
  /** Loads the kept copy beside the file instead: the last text a save wrote (sliced loads only). */
  kept?: boolean;
}

/**
 * One answer of a sliced load. Inside the text: `text` from the byte asked
 * for, `next` the byte after it and `chain` the digest of every slice so far
 * (handed back with the next call); `stamp` null. From the end of the text:
 * `stamp` names the text exactly (its length in UTF-8 bytes and its SHA-256,
 * "{length}:{hex}"), answered only when the slices were all of that text;
 * `text` empty, the others null; `kept` then says whether the copy the last
 * save left beside the file holds another text (another program changed the
 * file since), false in every other answer.
 */
export interface BasisSlice {
  chain: string | null;
  next: number | null;
  stamp: string | null;
  text: string;
  kept: boolean;
}
