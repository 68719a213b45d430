// What the shell hands to the pages.

/** The props every page gets from the shell; some pages get extras beside them. */
export interface PageProps {
  /** The active account's core-chain address inside the native window; the watched address outside it; empty for none. */
  account: string;
  /** Inside the desktop shell. */
  native: boolean;
  /** The vault is unlocked. */
  canSign: boolean;
}
