// Attributes shared by the interface's form fields.

/** Free-text fields that take addresses, phrases or keys: no spell check, auto-correction or auto-capitalisation. */
export const NO_ASSIST = { spellcheck: false, autocorrect: 'off', autocapitalize: 'none' } as Record<string, unknown>;
