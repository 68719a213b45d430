// HTTP reads of chain nodes and services.
import { asObject, asText } from './json';
import type { AccountInfo } from './types';

/** base without trailing "/", one "/", path without leading "/". */
export function joinUrl(base: string, path: string): string {
  return `${base.replace(/\/+$/, '')}/${path.replace(/^\/+/, '')}`;
}

/**
 * A value as one path segment: percent-encoded, so an address or id holding
 * "/" or "?" cannot change which resource is asked for; "." and ".." would be
 * read as moves between folders however they are written, and are refused.
 * Every value from a reply or a user that goes into a path goes through it.
 */
export function pathSegment(value: string): string {
  const segment = encodeURIComponent(value);
  if (segment === '.' || segment === '..') throw new Error('invalid path segment');
  return segment;
}

/**
 * What fills in for a missing status text: the balance and height reads use
 * "request failed", the node-information and swap-delivery reads nothing.
 */
export type StatusFallback = 'request failed' | '';

export function httpStatusText(status: number, statusText: string, fallback: StatusFallback): string {
  return `${status} ${statusText || fallback}`.trim();
}

/** GET without extra headers; a non-2xx answer fails with "code text". */
export async function fetchJson<T = unknown>(url: string, fallback: StatusFallback = 'request failed'): Promise<T> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(httpStatusText(res.status, res.statusText, fallback));
  return (await res.json()) as T;
}

/** Chain id, account number and sequence of an address; never cached. */
export async function fetchAccountInfo(rest: string, address: string): Promise<AccountInfo> {
  const base = rest.replace(/\/+$/, '');
  const info = asObject(await fetchJson(`${base}/cosmos/base/tendermint/v1beta1/node_info`, '')) ?? {};
  const network = asObject(info.default_node_info)?.network ?? asObject(info.node_info)?.network;
  if (network === undefined || network === null) {
    throw new Error('could not read the chain id from the node');
  }
  const chainId = String(network);
  const res = await fetch(`${base}/cosmos/auth/v1beta1/accounts/${address}`);
  if (res.status === 404) return { chainId, accountNumber: '0', sequence: '0' };
  if (!res.ok) throw new Error(`${res.status} ${res.statusText}`.trim());
  const body = asObject(await res.json()) ?? {};
  const account = asObject(body.account) ?? {};
  const base_account = asObject(account.base_account) ?? account;
  return {
    chainId,
    accountNumber: asText(base_account.account_number, '0'),
    sequence: asText(base_account.sequence, '0'),
  };
}
