// The staking tab with two sample bonds, for looking at the page without a
// wallet: the bond records are stored first, then the page renders for a
// fixed bridge-chain address as if inside the shell and unlocked.
import { BOND_ASSETS } from '../services/bondAssets';
import { writeBondRecord } from '../liquid/bondRecord';
import { StakingPage } from '../staking/StakingPage';

const SAMPLE_ADDRESS = 'bridge1sc2uv65lghnw79fc2zxgw5fuq9a46sytydeaqk';

function storeSampleBonds() {
  const now = new Date().toISOString();
  const validator = (key: string) => BOND_ASSETS.find((a) => a.key === key)?.defaultValidator ?? '';
  writeBondRecord('atom', {
    amount: '1000000',
    validator: validator('atom'),
    createdAt: now,
    txHash: 'A1B2C3D4E5F60718293A4B5C6D7E8F90',
    pending: false,
  });
  writeBondRecord('tia', {
    amount: '500000',
    validator: validator('tia'),
    createdAt: now,
    txHash: '0F1E2D3C4B5A69788796A5B4C3D2E1F0',
    pending: false,
  });
}

export default function StakingPreview() {
  storeSampleBonds();
  return (
    <main class="app">
      <h2>Staking tab — render preview (auto-resolved ICA)</h2>
      <div style={{ maxWidth: '560px' }}>
        <StakingPage account={SAMPLE_ADDRESS} native canSign />
      </div>
    </main>
  );
}
