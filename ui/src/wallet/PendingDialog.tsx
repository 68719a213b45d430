// Stands in for the signing and swap dialogs until their own modules exist.
import { Modal } from './Modal';

export default function PendingDialog({ title, onClose }: { title: string; onClose: () => void }) {
  return (
    <Modal title={title} onClose={onClose}>
      <p class="field-empty placeholder" data-page={title}>
        {title} is not built yet.
      </p>
    </Modal>
  );
}
