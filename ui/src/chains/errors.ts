// Raw chain and command errors turned into sentences a user can act on.

/** Any thrown or returned value as text. */
export function errorText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  if (typeof value === 'object') {
    const message = (value as { message?: unknown }).message;
    if (typeof message === 'string') return message;
    try {
      const json = JSON.stringify(value);
      if (typeof json === 'string') return json;
    } catch {
      /* falls through to the plain string form */
    }
  }
  return String(value);
}

export interface ChainErrorRule {
  test: (lower: string) => boolean;
  text: string;
}

const anyOf =
  (...needles: string[]) =>
  (lower: string) =>
    needles.some((n) => lower.includes(n));

export const CHAIN_ERROR_RULES: readonly ChainErrorRule[] = [
  { test: anyOf('insufficient funds'), text: 'Not enough balance to cover that amount.' },
  { test: anyOf('insufficient fee'), text: 'The network fee came out too low — send again to re-estimate it.' },
  {
    test: anyOf('account sequence mismatch', 'incorrect account sequence'),
    text: 'Account is out of sync (sequence mismatch). Refresh and send again.',
  },
  { test: anyOf('out of gas'), text: 'The transaction ran out of gas. Re-estimate and resend.' },
  {
    test: anyOf('tx already exists', 'already in mempool'),
    text: 'This transaction is already pending on the network.',
  },
  {
    test: anyOf('signature verification failed', 'pubkey does not match signer address'),
    text: 'Signature rejected — this recovery phrase does not control that account.',
  },
  { test: anyOf('unauthorized'), text: 'The chain rejected this as not permitted for this account.' },
  {
    test: (lower) => /\baccount\b[^:;]{0,80}\bnot found\b/.test(lower),
    text: 'This account has never been funded, so the chain has no record of it yet.',
  },
  { test: anyOf('invalid address', 'decoding bech32'), text: 'The recipient address is not valid for this chain.' },
  {
    test: anyOf('failed to fetch', 'networkerror', 'load failed', 'fetch failed'),
    text: 'Could not reach the chain. Check your connection or the endpoint.',
  },
];

export function friendlyChainError(error: unknown, code?: number | null): string {
  const raw = errorText(error);
  const lower = raw.toLowerCase();
  for (const rule of CHAIN_ERROR_RULES) if (rule.test(lower)) return rule.text;
  const withCode = code !== undefined && code !== null && code !== 0;
  if (raw.trim()) {
    // The reason is the last piece that says something in words, with what
    // follows it (an amount or a limit alone is no reason).
    const pieces = raw
      .split(':')
      .map((p) => p.trim())
      .filter((p) => p !== '');
    let from = pieces.length - 1;
    while (from > 0 && !/\p{L}/u.test(pieces[from])) from -= 1;
    let last = pieces.length ? pieces.slice(from).join(': ') : raw.trim();
    if (last.length > 140) last = `${last.slice(0, 137)}…`;
    return withCode ? `${last} (code ${code})` : last;
  }
  return withCode ? `Transaction failed (code ${code}).` : 'Transaction failed.';
}

/**
 * A confirm refused because what its review froze no longer holds (the
 * account's next nonce moved on, or back): nothing was signed. The review
 * step shows it as its error and offers a fresh review.
 */
export class ReviewOutdated extends Error {}
