import { Placeholder } from '../shell/Placeholder';

/** Preview of the vault card screen with fixed sample data; not built yet. */
export default function VaultPreview() {
  return (
    <main class="app">
      <Placeholder name="VaultPreview" />
    </main>
  );
}
