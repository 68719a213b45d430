// Every host name the interface talks to or links to. The one source is
// config/hosts.json at the top of the repository, which also feeds the native
// side and the window's content-security policy; nothing else names a host.
// The type is the file's own shape, so a host removed or renamed there fails
// the type check wherever it is still used.
import raw from '../../../config/hosts.json';

export type Hosts = typeof raw;

export const HOSTS: Readonly<Hosts> = Object.freeze({ ...raw });

/** "https://" + host, without a trailing slash. */
export function httpsOrigin(host: string): string {
  return `https://${host}`;
}
