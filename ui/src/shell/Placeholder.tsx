import type { ComponentChildren } from 'preact';

export interface PageProps {
  account: string;
  native: boolean;
  canSign: boolean;
}

/** Stands in for a screen that is not built yet; names it plainly. */
export function Placeholder(props: Partial<PageProps> & { name: string; children?: ComponentChildren }) {
  const { name, account, native, canSign, children } = props;
  return (
    <section class="empty-panel placeholder" data-page={name}>
      <p>
        <strong>{name}</strong> is not built yet.
      </p>
      {account !== undefined && (
        <p class="muted placeholder-props">
          account: <span class="mono placeholder-account">{account || 'none'}</span>
          {' · '}
          {native ? 'native window' : 'web page'}
          {' · '}
          {canSign ? 'signing on' : 'signing off'}
        </p>
      )}
      {children}
    </section>
  );
}
