// Every host name the interface talks to or links to. The one source is
// config/hosts.json at the top of the repository, which also feeds the native
// side and the window's content-security policy; nothing else names a host.
import raw from '../../../config/hosts.json';

export interface Hosts {
  identifier: string;
  maker_domain: string;
  core_host: string;
  zidad_host: string;
  bridge_host: string;
  liquid_host: string;
  mine_host: string;
  download_host: string;
  price_api_host: string;
  node_provider_domain: string;
  second_node_provider_domain: string;
  raw_file_host: string;
}

export const HOSTS: Readonly<Hosts> = Object.freeze({ ...(raw as Hosts) });

/** "https://" + host, without a trailing slash. */
export function httpsOrigin(host: string): string {
  return `https://${host}`;
}
