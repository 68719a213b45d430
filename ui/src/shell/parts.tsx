// Small pieces any page shows: a token's image, and a button that copies a
// value the user must check whole.
import { useEffect, useState } from 'preact/hooks';
import { copyText } from './clipboard';

/** A token's image, or a round letter badge without one or once it failed to load. */
export function TokenIcon({ label, logo, color }: { label: string; logo?: string; color?: string }) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [logo]);
  if (logo && !failed) {
    return <img class="token-icon" src={logo} alt="" loading="lazy" onError={() => setFailed(true)} />;
  }
  return (
    <span class="token-icon token-fallback" style={color ? { background: color, color: '#0a0b10' } : undefined}>
      {label.charAt(0) || '?'}
    </span>
  );
}

/**
 * A button that copies `text` and says "copied" for a moment; `label` names
 * what it copies, `caption` is what it reads otherwise ("copy"), `extra` adds
 * a class.
 */
export function CopyButton({ text, label, caption = 'copy', extra }: { text: string; label: string; caption?: string; extra?: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => setCopied(false), [text]);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1200);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <button type="button" class={extra ? `btn copy-btn ${extra}` : 'btn copy-btn'} aria-label={label} onClick={() => void copyText(text).then((done) => done && setCopied(true))}>
      {copied ? 'copied' : caption}
    </button>
  );
}
