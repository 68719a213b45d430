import { Placeholder } from '../shell/Placeholder';
import type { PageProps } from '../shell/types';

export function VaultsPage(_props: PageProps) {
  return <Placeholder name="Vaults" />;
}

export default VaultsPage;
