// The running build's version and the credential store's keys. Their one
// source is config/version.json and config/credentials.json at the top of the
// repository; the native side reads the same files at configure time.
import version from '../../../config/version.json';
import credentials from '../../../config/credentials.json';

export const APP_VERSION: string = version.version;

/** The key the provider relay token is kept under in the credential store. */
export const RELAY_TOKEN_KEY: string = credentials.relay_token_key;
