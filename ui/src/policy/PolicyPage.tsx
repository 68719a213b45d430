import { Placeholder, type PageProps } from '../shell/Placeholder';
import type { VaultSession } from '../vault/session';

export function PolicyPage(props: PageProps & { session: VaultSession }) {
  return <Placeholder name="Policy" account={props.account} native={props.native} canSign={props.canSign} />;
}

export default PolicyPage;
