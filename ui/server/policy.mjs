// The window's production content-security policy, for the watch-only web
// page. The native build writes it to a file (tools/print_policy), so the page
// and the window are served under the very same text.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const HOSTS_FILE = resolve(UI_DIR, '../config/hosts.json');
export const DEFAULT_POLICY_FILE = '../build/generated/csp-production.txt';

export function readHosts(file = HOSTS_FILE) {
  return JSON.parse(readFileSync(file, 'utf8'));
}

/** Path of the policy file: env MORV_CSP_FILE, else the native build's output, relative to ui/. */
export function policyFilePath(env = process.env) {
  return resolve(UI_DIR, env.MORV_CSP_FILE || DEFAULT_POLICY_FILE);
}

/** The policy text from its file (one line). */
export function loadPolicy({ file = policyFilePath() } = {}) {
  if (!existsSync(file))
    throw new Error(
      `policy file ${file} does not exist (write it first: scripts/build.sh --target csp_file, which scripts/start.sh also does)`,
    );
  const text = readFileSync(file, 'utf8').trim();
  if (!text) throw new Error(`policy file ${file} is empty`);
  if (/[\r\n]/.test(text)) throw new Error(`policy file ${file} holds more than one line`);
  return { text, source: file };
}
