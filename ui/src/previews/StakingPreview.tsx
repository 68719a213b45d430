import { Placeholder } from '../shell/Placeholder';

/** Preview of the staking screen with fixed sample data; not built yet. */
export default function StakingPreview() {
  return (
    <main class="app">
      <Placeholder name="StakingPreview" />
    </main>
  );
}
