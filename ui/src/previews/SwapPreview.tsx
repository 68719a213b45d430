// The swap dialog as on a signing device, for a fixed bridge-chain address.
import { SwapQuoteModal } from '../dialogs/SwapQuoteModal';

export default function SwapPreview() {
  return (
    <main class="app">
      <h2>Swap matrix — render preview (all available pools)</h2>
      <SwapQuoteModal
        account="bridge1pvc9275lcn5suv6c0k3v0mq3xedcpfw2jm87kj"
        native
        canSign
        onClose={() => undefined}
      />
    </main>
  );
}
