import { Placeholder } from '../shell/Placeholder';
import type { PageProps } from '../shell/types';

export function StakingPage(_props: PageProps) {
  return <Placeholder name="Staking" />;
}

export default StakingPage;
