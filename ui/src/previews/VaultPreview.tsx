// The Zephyr gold-vault card with fixed sample data: spendable, then still confirming.
import { ZephGoldVaultCard } from '../hostvaults/ZephGoldVaultCard';
import type { ZephGoldVaultStatus } from '../services/vaults';

const COSMOS = 'bridge1pvc9275lcn5suv6c0k3v0mq3xedcpfw2jm87kj';
const SETTLED: ZephGoldVaultStatus = {
  cosmos: COSMOS,
  has_vault: true,
  vault_subaddress: 'ZPHSbzb2Qb5Sx7vDeLgfPhzUeQZzKzb7Zs9M1tQ4wXwz3rQ8uV6y',
  balance_atomic: '4177738309606',
  unlocked_atomic: '4177738309606',
  locked_atomic: '0',
  blocks_to_unlock: 0,
  pending: false,
  settled: true,
  block_time_seconds: 120,
  est_seconds_to_unlock: 0,
};
const LOCKED: ZephGoldVaultStatus = {
  ...SETTLED,
  unlocked_atomic: '0',
  locked_atomic: '4177738309606',
  blocks_to_unlock: 7,
  pending: true,
  settled: false,
  est_seconds_to_unlock: 840,
};

const swapAlert = (pay: string[]) => window.alert(`Swap → modal ${JSON.stringify(pay)}`);

export default function VaultPreview() {
  return (
    <main class="app">
      <h2>ZEPH gold vault card — render preview (mock data)</h2>
      <ZephGoldVaultCard cosmos={COSMOS} onOpenSwap={swapAlert} preview={SETTLED} />
      <h3>Locked (still confirming)</h3>
      <ZephGoldVaultCard cosmos={COSMOS} onOpenSwap={swapAlert} preview={LOCKED} />
    </main>
  );
}
