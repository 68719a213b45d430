import { Placeholder } from '../shell/Placeholder';
import type { PageProps } from '../shell/types';

export function PortfolioPage(_props: PageProps) {
  return <Placeholder name="Portfolio" />;
}

export default PortfolioPage;
