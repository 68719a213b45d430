// The accounts feature's records (src/lib/accounts/records.h).
// Results member for member as the native result writer puts them out (a
// member typed `| null` is written as null when it has no value, an optional
// one is left out then); requests field for field as the native reader takes
// them (snake_case; an optional field is one the record may go without).
// Each is declared here only; tools/check_commands.mjs compares them with the
// native records of the same feature, kinds of value included.

export interface AccountView {
  index: number;
  label: string;
  morv_address: string;
  eth_address: string | null;
  active: boolean;
  hidden: boolean;
}

/**
 * accounts_list's arguments, positions counted in the list's order: none,
 * every account; `from`, those from that position on; `size` too, at most
 * that many of them; `size` alone, that many around the active account.
 */
export interface AccountsListRequest {
  from?: number;
  size?: number;
}

export interface SafeAddressView {
  cosmos: string | null;
  eth: string | null;
}

/** set_safe_address's request: null clears that address. */
export interface SetSafeRequest {
  cosmos: string | null;
  eth: string | null;
  password: string;
}
