// The credential store's keys. Their one source is config/credentials.json
// at the top of the repository; the native side reads the same file at
// configure time.
import credentials from '../../../config/credentials.json';

/** The key the provider relay token is kept under in the credential store. */
export const RELAY_TOKEN_KEY: string = credentials.relay_token_key;
