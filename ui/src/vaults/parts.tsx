// Pieces the vault cards share: the card frame, rows, chips, the result line
// with its explorer link, and the reads of the device's EVM owner and of an
// address's account on a host chain.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { ethAccountInfo, ethAddress } from '../native/commands';
import type { EthAccountInfo } from '../native/types';

export function VaultCard({ title, sub, badge, grade, children }: { title: string; sub: string; badge: string; grade: string; children?: ComponentChildren }) {
  return (
    <div class="card vault-card">
      <div class="card-head">
        <div>
          <div class="chain-name">{title}</div>
          <div class="vault-addr">{sub}</div>
        </div>
        <span class={`vault-grade vault-grade-${grade}`}>{badge}</span>
      </div>
      {children}
    </div>
  );
}

/** One balance box: label, amount, and what it is. */
export function Balance({ label, amount, note }: { label: string; amount: string; note: string }) {
  return (
    <div class="balance">
      <div class="muted">{label}</div>
      <strong>{amount}</strong>
      <div class="muted">{note}</div>
    </div>
  );
}

/** The "live" line of a deployed vault with its explorer link. */
export function LiveLine({ href, text }: { href: string; text: string }) {
  return (
    <div class="vault-finality">
      <span class="vault-status vault-status-finalized">live</span>
      <a class="vault-link" href={href} target="_blank" rel="noreferrer">
        {text}
      </a>
    </div>
  );
}

export function VRow({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <div class="vault-row">
      <span>{label}</span>
      <strong>{children}</strong>
    </div>
  );
}

export function Chips({ chips }: { chips: readonly string[] }) {
  return (
    <div class="vault-posture">
      {chips.map((c) => (
        <span class="vault-chip" key={c}>
          {c}
        </span>
      ))}
    </div>
  );
}

export interface VaultResult {
  ok: boolean;
  text: string;
  hash?: string;
  pending?: boolean;
}

export function ResultNote({ result, explorerTx, linkText }: { result?: VaultResult; explorerTx?: string; linkText?: string }) {
  if (!result) return null;
  return (
    <div class={result.ok ? 'vault-note send-ok' : 'vault-note send-err'} role="status">
      {result.pending ? <span class="vault-status vault-status-pending">finalizing…</span> : null}
      <span>{result.text}</span>
      {result.hash && explorerTx ? (
        <>
          {' '}
          <a class="vault-tx-link" href={explorerTx + result.hash} target="_blank" rel="noreferrer">
            {linkText ?? 'view tx ↗'}
          </a>
        </>
      ) : null}
    </div>
  );
}

/** The device's EVM owner: pending (undefined), the address, or the failure (error set). */
export function useEthOwner(key: string): { owner?: string; error?: string } {
  const [state, setState] = useState<{ owner?: string; error?: string }>({});
  useEffect(() => {
    let on = true;
    setState({});
    ethAddress().then(
      (a) => on && setState({ owner: String(a) }),
      (e: unknown) => on && setState({ error: errorText(e) || 'locked' }),
    );
    return () => void (on = false);
  }, [key]);
  return state;
}

/** An address's account on a host (rpc absent: Ethereum's default endpoints) and why it could not be read; both undefined while unknown. */
export function useHostAccountRead(address: string, rpc: string | undefined, refresh: string | number): { info?: EthAccountInfo; error?: string } {
  const [state, setState] = useState<{ info?: EthAccountInfo; error?: string }>({});
  useEffect(() => {
    setState({});
    if (!address) return;
    let on = true;
    ethAccountInfo(address, rpc).then(
      (i) => on && setState({ info: i }),
      (e: unknown) => on && setState({ error: errorText(e) || 'no answer' }),
    );
    return () => void (on = false);
  }, [address, rpc, refresh]);
  return state;
}

/** An address's account on a host; undefined while unknown or after a failure. */
export const useHostAccount = (address: string, rpc: string | undefined, refresh: string | number): EthAccountInfo | undefined =>
  useHostAccountRead(address, rpc, refresh).info;

export const weiOf = (info: EthAccountInfo | undefined): bigint | undefined => {
  try {
    return info ? BigInt(info.balance_wei || '0') : undefined;
  } catch {
    return undefined;
  }
};

/** Copies text and reports it for a moment. */
export function useCopied(ms: number): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), ms);
    return () => clearTimeout(t);
  }, [copied]);
  return [copied, (text: string) => void navigator.clipboard?.writeText(text).then(() => setCopied(true), () => undefined)];
}

/**
 * One busy flag and one result line for a card's actions: a thrown failure
 * becomes the result, keeping the hash of a transaction already sent;
 * `after` runs once the action ends either way.
 */
export function useVaultAction(after?: () => void) {
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<VaultResult | undefined>();
  async function act(run: () => Promise<void>) {
    setBusy(true);
    setResult(undefined);
    try {
      await run();
    } catch (e) {
      setResult((r) => (r?.hash ? { ok: false, hash: r.hash, text: errorText(e) } : { ok: false, text: errorText(e) }));
    } finally {
      setBusy(false);
      after?.();
    }
  }
  return { busy, result, setResult, act };
}
