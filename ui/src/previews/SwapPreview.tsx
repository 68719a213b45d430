import { Placeholder } from '../shell/Placeholder';

/** Preview of the swap dialog screen with fixed sample data; not built yet. */
export default function SwapPreview() {
  return (
    <main class="app">
      <Placeholder name="SwapPreview" />
    </main>
  );
}
