import { Placeholder, type PageProps } from '../shell/Placeholder';

export function StakingPage(props: Partial<PageProps> & Record<string, unknown>) {
  return <Placeholder name="Staking" account={props.account ?? ''} native={!!props.native} canSign={!!props.canSign} />;
}

export default StakingPage;
