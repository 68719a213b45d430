import { Placeholder } from '../shell/Placeholder';
import type { PageProps } from '../shell/types';
import type { VaultSession } from '../vault/session';

export function PolicyPage(_props: PageProps & { session: VaultSession }) {
  return <Placeholder name="Policy" />;
}

export default PolicyPage;
