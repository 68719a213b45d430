import { Placeholder, type PageProps } from '../shell/Placeholder';

export function NativeRewardsPage(props: Partial<PageProps> & Record<string, unknown>) {
  return <Placeholder name="Rewards" account={props.account ?? ''} native={!!props.native} canSign={!!props.canSign} />;
}

export default NativeRewardsPage;
