import { Placeholder, type PageProps } from '../shell/Placeholder';

export function VaultsPage(props: Partial<PageProps> & Record<string, unknown>) {
  return <Placeholder name="Vaults" account={props.account ?? ''} native={!!props.native} canSign={!!props.canSign} />;
}

export default VaultsPage;
