// Where the coordinator is by default: kept apart from the coordinator's
// client, so the settings the shell holds do not load the client with it.
import { HOSTS, httpsOrigin } from '../config/hosts';

export const COORDINATOR_HOST = HOSTS.zidad_host;
export const DEFAULT_COORDINATOR_BASE = `${httpsOrigin(COORDINATOR_HOST)}/provider`;
