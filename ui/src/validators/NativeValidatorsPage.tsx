import { Placeholder } from '../shell/Placeholder';
import type { PageProps } from '../shell/types';

export function NativeValidatorsPage(_props: Pick<PageProps, 'account' | 'native'>) {
  return <Placeholder name="Validators" />;
}

export default NativeValidatorsPage;
