import { Placeholder } from '../shell/Placeholder';
import type { PageProps } from '../shell/types';

export function NativeRewardsPage(_props: Pick<PageProps, 'account' | 'native'>) {
  return <Placeholder name="Rewards" />;
}

export default NativeRewardsPage;
