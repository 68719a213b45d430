// The storage-provider coordinator: assignments, blob bodies, relayed proofs
// and onboarding. The base is a plain prefix the user may edit; the relay
// token goes only to the maker's coordinator over TLS.
import { pathSegment } from '../native/http';
import { bytesToBase64 } from '../native/encoding';
import type { OnboardMaterial, StorageProofRequest } from '../native/types';

import { COORDINATOR_HOST } from './base';

export interface Assignment {
  cid: string;
  size: number;
  contract_id: string;
  [key: string]: unknown;
}

/**
 * Why the relay token may not go to this base, or null when it may: only an
 * https URL of the coordinator's host on the default port, without user
 * information.
 */
export function tokenRefusal(base: string): string | null {
  let url: URL | undefined;
  try {
    url = new URL(base);
  } catch {
    url = undefined;
  }
  const ok =
    url &&
    url.protocol === 'https:' &&
    url.hostname === COORDINATOR_HOST &&
    url.port === '' &&
    !url.username &&
    !url.password;
  return ok ? null : `relay token goes only to https://${COORDINATOR_HOST}`;
}

async function failure(prefix: string, res: Response): Promise<Error> {
  const text = await res.text().catch(() => '');
  return new Error(`${prefix} ${res.status}: ${text.slice(0, 120)}`);
}

export async function fetchAssignments(base: string, providerId: string): Promise<Assignment[]> {
  const res = await fetch(`${base}/assignments?provider=${encodeURIComponent(providerId)}`);
  if (!res.ok) throw new Error(`assignments ${res.status}`);
  const body = (await res.json()) as { assignments?: Assignment[] | null } | null;
  return body?.assignments ?? [];
}

/** The body of the blob with this hex digest, in Base64; the digest (read from an assignment) is one path segment. */
export async function fetchBlob(base: string, hex: string): Promise<string> {
  const res = await fetch(`${base}/blob/${pathSegment(hex)}`);
  if (!res.ok) throw new Error(`blob ${res.status}`);
  return bytesToBase64(new Uint8Array(await res.arrayBuffer()));
}

/** Posts the proof exactly as the native side made it; the coordinator's tx id or "". */
export async function relayProof(base: string, token: string, proof: StorageProofRequest): Promise<string> {
  const refused = tokenRefusal(base);
  if (refused) throw new Error(refused);
  const res = await fetch(`${base}/proof`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify(proof),
  });
  if (!res.ok) throw await failure('relay', res);
  const body = (await res.json().catch(() => null)) as { tx_id?: unknown } | null;
  return typeof body?.tx_id === 'string' ? body.tx_id : '';
}

/** Registers the device; the relay token the coordinator hands back, or "". */
export async function postOnboard(base: string, material: OnboardMaterial): Promise<string> {
  const res = await fetch(`${base}/onboard`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(material),
  });
  if (!res.ok) throw await failure('onboard', res);
  const body = (await res.json().catch(() => null)) as { token?: unknown } | null;
  return typeof body?.token === 'string' ? body.token : '';
}
