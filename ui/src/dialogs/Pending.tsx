// Stands in for a dialog whose screen is not built yet; names it plainly.
import { Modal } from './Modal';

export function PendingDialog({ title, onClose }: { title: string; onClose: () => void }) {
  return (
    <Modal title={title} onClose={onClose}>
      <p class="field-empty placeholder">{title} is not built yet.</p>
    </Modal>
  );
}
