// The window's production content-security policy, for the watch-only web
// page. The native build writes the authoritative text to a file; the same
// text can be derived from config/hosts.json for use before that file exists.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const HOSTS_FILE = resolve(UI_DIR, '../config/hosts.json');
export const DEFAULT_POLICY_FILE = '../build/generated/csp-production.txt';

export function readHosts(file = HOSTS_FILE) {
  return JSON.parse(readFileSync(file, 'utf8'));
}

/** The production policy built from the host roles, directive by directive. */
export function productionPolicyFromHosts(h) {
  const https = (host) => `https://${host}`;
  const directives = [
    ['default-src', "'self'"],
    ['script-src', "'self'"],
    ['style-src', "'self'", "'unsafe-inline'"],
    ['img-src', "'self'", 'data:', https(h.raw_file_host), https(h.core_host), https(h.zidad_host)],
    [
      'connect-src',
      "'self'",
      https(h.core_host),
      https(h.zidad_host),
      https(h.bridge_host),
      https(h.liquid_host),
      https(h.price_api_host),
      https(h.mine_host),
      `https://*.${h.node_provider_domain}`,
      `https://*.${h.second_node_provider_domain}`,
    ],
    ['object-src', "'none'"],
    ['base-uri', "'none'"],
    ['frame-ancestors', "'none'"],
  ];
  return directives.map((d) => d.join(' ')).join('; ');
}

/** Path of the policy file: env MORV_CSP_FILE, else the native build's output, relative to ui/. */
export function policyFilePath(env = process.env) {
  return resolve(UI_DIR, env.MORV_CSP_FILE || DEFAULT_POLICY_FILE);
}

/**
 * The policy text from its file. With allowDerived, a missing file gives the
 * policy derived from hosts.json instead (source tells which was used).
 */
export function loadPolicy({ file = policyFilePath(), allowDerived = false } = {}) {
  if (existsSync(file)) {
    const text = readFileSync(file, 'utf8').trim();
    if (!text) throw new Error(`policy file ${file} is empty`);
    if (/[\r\n]/.test(text)) throw new Error(`policy file ${file} holds more than one line`);
    return { text, source: file };
  }
  if (!allowDerived) throw new Error(`policy file ${file} does not exist (build the native side first)`);
  return { text: productionPolicyFromHosts(readHosts()), source: 'config/hosts.json' };
}
