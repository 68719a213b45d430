import { HOSTS } from '../config/hosts';

export interface UpdateOffer {
  version: string;
  notes: string;
  page: string;
}

/** The download page as an https URL, or the maker's download site when it is not one. */
export function safeDownloadPage(page: string): URL {
  try {
    const url = new URL(page);
    if (url.protocol === 'https:') return url;
  } catch {
    /* falls back below */
  }
  return new URL(`https://${HOSTS.download_host}/`);
}

export function UpdateBanner({
  offer,
  running,
  onDismiss,
}: {
  offer: UpdateOffer;
  running: string;
  onDismiss: () => void;
}) {
  const page = safeDownloadPage(offer.page);
  return (
    <div class="update-banner" role="status">
      <div>
        <div>
          <strong>Version {offer.version} is available</strong> — you are running {running}.
          {offer.notes ? ` ${offer.notes}` : ''}
        </div>
        <div class="update-banner-sub">
          Download it from {page.hostname} and install over this one. Back up your recovery phrase first, and if the
          installer offers to <strong>delete application data</strong>, say no — that erases your vault.
        </div>
      </div>
      <div class="update-banner-actions">
        <a class="btn receive-copy" href={page.href} target="_blank" rel="noopener noreferrer">
          Open download page ↗
        </a>
        <button type="button" class="btn" onClick={onDismiss}>
          Not now
        </button>
      </div>
    </div>
  );
}
