// The Zephyr gold vault: a private host vault the user's Cosmos account
// controls, polled every 30 seconds while shown.
import { shortenMiddle, UNREADABLE } from '../chains/format';
import { inNativeShell } from '../native/ipc';
import type { ZephGoldVaultStatus } from '../services/vaults';
import { unlockMinutes } from '../dialogs/swapRules';
import { formatDenomAmount } from './claims';
import { Balance, Chips, VaultCard, VRow } from './parts';
import { useCopied } from './useCopied';
import { useZephStatus } from './useZephStatus';

/** Atomic units of the status (missing is 0), or null when they do not read. */
const atomic = (units: string | null | undefined): bigint | null => (units === null ? null : BigInt(units ?? '0'));
const zeph = (units: bigint | null) =>
  units === null ? UNREADABLE : `${formatDenomAmount(units.toString(), 'uzeph')} ZEPH`;

export function ZephGoldVaultCard({
  cosmos,
  onOpenSwap,
  preview,
}: {
  cosmos: string;
  onOpenSwap?: (pay: string[]) => void;
  preview?: ZephGoldVaultStatus;
}) {
  const status = useZephStatus(cosmos, inNativeShell(), preview);
  const [copied, copy] = useCopied(1500);
  if (!status?.has_vault) return null;
  const spendable = atomic(status.unlocked_atomic);
  const arriving = atomic(status.locked_atomic);
  // An amount that does not read is shown as such, never as nothing held.
  const shown = (x: bigint | null) => x === null || x > 0n;
  if (!shown(spendable) && !shown(arriving)) return null;
  const n = status.blocks_to_unlock || 0;
  const minutes = unlockMinutes(n, status.est_seconds_to_unlock);
  return (
    <VaultCard title="ZEPH · host vault" sub="zephyr-mainnet · private (CryptoNote)" badge="gold" grade="gold_backed">
      <div class="vault-rows">
        <VRow label="Host vault">{shortenMiddle(status.vault_subaddress, 10, 8)}</VRow>
        <VRow label="Controlled by">{shortenMiddle(cosmos, 10, 8)} · Cosmos</VRow>
      </div>
      <div class="vault-finality">
        <span class="vault-status vault-status-finalized">live</span>
        <span>
          {arriving !== null && arriving > 0n
            ? `${n} block(s) to confirm (~${minutes} min)`
            : 'private · CryptoNote (no public explorer)'}
        </span>
      </div>
      <div class="vault-balances">
        <Balance label="Spendable" amount={zeph(spendable)} note="real gold · Cosmos-controlled" />
        {shown(arriving) ? (
          <Balance label="Arriving" amount={zeph(arriving)} note={`${n} conf left (~${minutes} min)`} />
        ) : null}
      </div>
      {spendable !== null && spendable > 0n ? (
        <div class="vault-actions">
          <button type="button" class="vault-action" disabled={!onOpenSwap} onClick={() => onOpenSwap?.(['uzeph'])}>
            Swap
          </button>
          <button type="button" class="vault-action" onClick={() => copy(status.vault_subaddress)}>
            Receive
          </button>
        </div>
      ) : null}
      {copied ? <p class="vault-note muted">Vault address copied — pay ZEPH here to add to your gold.</p> : null}
      <Chips chips={['private · CryptoNote', 'Cosmos-controlled', 'protocol cannot seize']} />
    </VaultCard>
  );
}
