// @ts-check
// A stand-in for the native cost-basis commands, keeping each ledger as a
// real string file the way the native side does: the key cut to its ASCII
// letters and digits, stamps ("{UTF-8 length}:{SHA-256 hex}") naming a text
// exactly, a load from an offset answered in slices of whole characters
// chained by their digests, its end answering the stamp only while the
// slices were all of the stored text, and saves given a stamp refused once
// the stored text is another one. Every save also leaves its text as the
// file's kept copy (`kept`), which a sliced load given `kept` reads and
// whose difference from the file the load's end tells. The page
// tests answer basis_load and basis_save with it; the unit tests of the
// ledger module use it as the native side.
import { createHash } from 'node:crypto';

export const NOT_EXTENDED = 'the stored ledger is not the one the entries extend';
export const NOT_REPLACED = 'the stored ledger is not the one this save replaces';
export const CHANGED = 'the stored ledger changed while it was read';

/** @param {string} text */
export function stampOf(text) {
  const bytes = Buffer.from(text, 'utf8');
  return `${bytes.length}:${createHash('sha256').update(bytes).digest('hex')}`;
}

/**
 * @param {{ slice?: number, stored?: string }} [options] slice: bytes per
 *   slice of a sliced load; stored: the text of every file not yet written
 *   (the ledger a page test gives its account), else none
 */
export function basisFiles({ slice = 1 << 20, stored } = {}) {
  /** @type {Map<string, string>} */
  const files = new Map();
  /** The last text a save wrote, by file. @type {Map<string, string>} */
  const kept = new Map();
  /** @param {unknown} key */
  const name = (key) =>
    String(key)
      .replace(/[^A-Za-z0-9]/g, '')
      .slice(0, 128);
  /** @param {string} file */
  const textOf = (file) => files.get(file) ?? stored ?? '';

  /**
   * The slices of a text as the native side cuts them: whole characters,
   * at most `slice` bytes each.
   * @param {Buffer} bytes
   * @param {number} from
   */
  const sliceEnd = (bytes, from) => {
    let end = Math.min(bytes.length, from + slice);
    while (end < bytes.length && end > from && (bytes[end] & 0xc0) === 0x80) end--;
    return end;
  };
  /** @param {Buffer | undefined} chain @param {Buffer} part */
  const chained = (chain, part) =>
    createHash('sha256')
      .update(chain ?? Buffer.alloc(0))
      .update(part)
      .digest();

  /** @param {{ key: string, from?: number, chain?: string, kept?: boolean }} args */
  function load({ key, from, chain, kept: ofKept }) {
    const file = name(key);
    const text = ofKept ? (kept.get(file) ?? '') : textOf(file);
    if (from === undefined) return text;
    const bytes = Buffer.from(text, 'utf8');
    if (from < bytes.length) {
      if ((bytes[from] & 0xc0) === 0x80) throw CHANGED;
      const end = sliceEnd(bytes, from);
      const part = bytes.subarray(from, end);
      const next = chained(chain === undefined ? undefined : Buffer.from(chain, 'hex'), part);
      return { chain: next.toString('hex'), next: end, stamp: null, text: part.toString('utf8'), kept: false };
    }
    if (from > bytes.length) throw CHANGED;
    /** @type {Buffer | undefined} */
    let again;
    for (let at = 0; at < bytes.length;) {
      const end = sliceEnd(bytes, at);
      again = chained(again, bytes.subarray(at, end));
      at = end;
    }
    if (again?.toString('hex') !== chain) throw CHANGED;
    const differs = !ofKept && kept.has(file) && kept.get(file) !== text;
    return { chain: null, next: null, stamp: stampOf(text), text: '', kept: differs };
  }

  /** @param {{ key: string, json: string, base?: string, replaces?: string }} args */
  function save({ key, json, base, replaces }) {
    const file = name(key);
    const old = textOf(file);
    if (base !== undefined) {
      let entries;
      try {
        entries = JSON.parse(`[${json}]`);
      } catch {
        throw 'the entries to add are not JSON values joined by commas';
      }
      if (entries.length === 0) throw 'no entries to add';
      // Blanks before the opening and after the closing bracket are read
      // through; those after it go.
      const close = old.lastIndexOf(']');
      const open = old.indexOf('[');
      if (stampOf(old) !== base || open < 0 || old.slice(0, open).trim() || close < open || old.slice(close + 1).trim())
        throw NOT_EXTENDED;
      const after = old.slice(0, close) + (old.slice(open + 1, close).trim() ? ',' : '') + json + ']';
      files.set(file, after);
      kept.set(file, after);
      return stampOf(after);
    }
    if (replaces !== undefined && stampOf(old) !== replaces) throw NOT_REPLACED;
    files.set(file, json);
    kept.set(file, json);
    return replaces === undefined ? null : stampOf(json);
  }

  return {
    files,
    kept,
    /** @param {string} cmd @param {any} args */
    invoke(cmd, args) {
      if (cmd === 'basis_load') return load(args);
      if (cmd === 'basis_save') return save(args);
      throw `Command ${cmd} not found`;
    },
    /** The page harness's answers for the two commands. */
    answers: {
      /** @param {any} args */
      basis_load: (args) => load(args),
      /** @param {any} args */
      basis_save: (args) => save(args),
    },
  };
}
