import { Placeholder } from '../shell/Placeholder';
import type { PageProps } from '../shell/types';

export function FundCashPage(_props: PageProps) {
  return <Placeholder name="Fund" />;
}

export default FundCashPage;
