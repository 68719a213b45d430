import { Placeholder, type PageProps } from '../shell/Placeholder';

export function ProviderPage(props: Partial<PageProps> & Record<string, unknown>) {
  return <Placeholder name="Provider" account={props.account ?? ''} native={!!props.native} canSign={!!props.canSign} />;
}

export default ProviderPage;
