// Deployment settings beside the hosts, each from one file at the top of the
// repository: the default validator per host chain (config/validators.json,
// read by the native intent checks too) and the fixed addresses of the
// maker's services (config/addresses.json).
import addresses from '../../../config/addresses.json';
import validators from '../../../config/validators.json';

/** Host chain id to the validator operator address bonds go to by default. */
export const DEFAULT_VALIDATORS: Readonly<Record<string, string>> = Object.freeze({ ...validators });

export const SERVICE_ADDRESSES: Readonly<typeof addresses> = Object.freeze({ ...addresses });
