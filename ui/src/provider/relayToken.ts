// The relay token lives in the system's credential store, never in the page's
// storage. An older build kept it in local storage: such a value is moved
// into the store at start and the entry removed either way. Without a store
// the token lasts only as long as the page and is kept nowhere.
import { credentialGet, credentialSet } from '../native/commands';
import { errorText } from '../chains/errors';
import { readStored, removeStored } from '../native/storage';
import { RELAY_TOKEN_KEY } from '../config/app';

export { RELAY_TOKEN_KEY };

/**
 * 'kept': in the credential store; 'none': no store is running; 'failed': the
 * store refused; 'silent': the store has not answered within STORE_ANSWER_MS
 * (it may still answer later).
 */
export type TokenStoreState = 'unknown' | 'kept' | 'none' | 'failed' | 'silent';

/** How long the start waits for the credential store before going on without the token. */
export const STORE_ANSWER_MS = 30_000;

export interface TokenStoreStatus {
  state: TokenStoreState;
  /** The store's refusal, for 'failed'. */
  error: string;
}

const statusOf = (e: unknown): TokenStoreStatus => {
  const text = errorText(e);
  return /no credential store/i.test(text) ? { state: 'none', error: '' } : { state: 'failed', error: text };
};

/** The token at start and where it is kept. */
export async function loadRelayToken(): Promise<{ token: string; status: TokenStoreStatus }> {
  const legacy = readStored(RELAY_TOKEN_KEY);
  if (legacy !== null) {
    removeStored(RELAY_TOKEN_KEY);
    if (legacy) {
      try {
        await credentialSet(RELAY_TOKEN_KEY, legacy);
        return { token: legacy, status: { state: 'kept', error: '' } };
      } catch (e) {
        return { token: legacy, status: statusOf(e) };
      }
    }
  }
  try {
    const token = await credentialGet(RELAY_TOKEN_KEY);
    return { token: typeof token === 'string' ? token : '', status: { state: 'kept', error: '' } };
  } catch (e) {
    return { token: '', status: statusOf(e) };
  }
}

/**
 * Writes the token to the store one write at a time; values given while a
 * write runs collapse into one write of the latest.
 */
export class TokenWriter {
  private pending: string | undefined = undefined;
  private writing = false;

  constructor(private readonly report: (s: TokenStoreStatus) => void) {}

  write(token: string): void {
    this.pending = token;
    if (!this.writing) void this.drain();
  }

  private async drain(): Promise<void> {
    this.writing = true;
    while (this.pending !== undefined) {
      const value = this.pending;
      this.pending = undefined;
      try {
        await credentialSet(RELAY_TOKEN_KEY, value);
        this.report({ state: 'kept', error: '' });
      } catch (e) {
        this.report(statusOf(e));
      }
    }
    this.writing = false;
  }
}
