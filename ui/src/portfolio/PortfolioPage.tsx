import { Placeholder, type PageProps } from '../shell/Placeholder';

export function PortfolioPage(props: Partial<PageProps> & Record<string, unknown>) {
  return <Placeholder name="Portfolio" account={props.account ?? ''} native={!!props.native} canSign={!!props.canSign} />;
}

export default PortfolioPage;
