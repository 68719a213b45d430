import { useEffect, useMemo, useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { CHAINS, type ChainRecord } from '../chains/registry';
import { copyText } from '../pageshell/clipboard';
import { ChainChips, Modal } from '../dialogs/Modal';
import { qrPath, qrSymbol } from './qr';

const QR_PIXELS = 180;
const QR_DARK = '#e7e9f0';
const COPY_NOTE_MS = 1200;

export function QrCode({ text }: { text: string }) {
  const symbol = useMemo(() => (text ? qrSymbol(text) : undefined), [text]);
  if (!symbol) return null;
  return (
    <svg
      width={QR_PIXELS}
      height={QR_PIXELS}
      viewBox={`0 0 ${symbol.size} ${symbol.size}`}
      shape-rendering="crispEdges"
      role="img"
      aria-label="QR code of the address"
      data-qr-version={symbol.version}
    >
      <path d={qrPath(symbol.modules)} fill={QR_DARK} />
    </svg>
  );
}

type CopyNote = 'none' | 'copied' | 'failed';

/** The receive dialog: a chain choice, the address as a QR code and as text, and a copy button. */
export function ReceiveModal({
  account,
  initialChain,
  onClose,
}: {
  account: string;
  initialChain: ChainRecord;
  onClose: () => void;
}) {
  const [chain, setChain] = useState<ChainRecord>(initialChain);
  const [note, setNote] = useState<CopyNote>('none');
  const address = addressOn(account, chain);

  useEffect(() => {
    if (note === 'none') return;
    const t = window.setTimeout(() => setNote('none'), COPY_NOTE_MS);
    return () => window.clearTimeout(t);
  }, [note]);

  const copy = async () => {
    const ok = await copyText(address);
    setNote(ok ? 'copied' : 'failed');
  };

  return (
    <Modal title="Receive" onClose={onClose}>
      <div class="modal-label">Choose chain</div>
      <ChainChips
        chains={CHAINS}
        chosen={chain}
        onChoose={(c) => {
          setChain(c);
          setNote('none');
        }}
      />
      <div class="receive-qr">
        <QrCode text={address} />
      </div>
      <div class="receive-addr-full">{address}</div>
      <button
        type="button"
        class={note === 'failed' ? 'btn receive-copy receive-copy-failed' : 'btn receive-copy'}
        onClick={() => void copy()}
      >
        {note === 'copied'
          ? 'Copied'
          : note === 'failed'
            ? 'Copy failed — select the address and copy it by hand'
            : 'Copy address'}
      </button>
    </Modal>
  );
}
