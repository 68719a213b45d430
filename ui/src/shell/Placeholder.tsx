import type { ComponentChildren } from 'preact';

/** Stands in for a screen that is not built yet; names it plainly. */
export function Placeholder({ name, children }: { name: string; children?: ComponentChildren }) {
  return (
    <section class="empty-panel placeholder">
      <p>
        <strong>{name}</strong> is not built yet.
      </p>
      {children}
    </section>
  );
}
