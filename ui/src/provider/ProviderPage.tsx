import { Placeholder } from '../shell/Placeholder';
import type { PageProps } from '../shell/types';

export function ProviderPage(_props: Pick<PageProps, 'account' | 'native'>) {
  return <Placeholder name="Provider" />;
}

export default ProviderPage;
