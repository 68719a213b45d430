import { Placeholder, type PageProps } from '../shell/Placeholder';

export function NativeValidatorsPage(props: Partial<PageProps> & Record<string, unknown>) {
  return <Placeholder name="Validators" account={props.account ?? ''} native={!!props.native} canSign={!!props.canSign} />;
}

export default NativeValidatorsPage;
