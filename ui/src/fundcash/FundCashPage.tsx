import { Placeholder, type PageProps } from '../shell/Placeholder';

export function FundCashPage(props: Partial<PageProps> & Record<string, unknown>) {
  return <Placeholder name="Fund" account={props.account ?? ''} native={!!props.native} canSign={!!props.canSign} />;
}

export default FundCashPage;
