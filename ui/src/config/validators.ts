// The default validator operator address of each host chain, by chain id.
// The one source is config/validators.json at the top of the repository,
// which also feeds the native bond host table, so the validator a bond intent
// names by default is the one the native check requires.
import raw from '../../../config/validators.json';

export type DefaultValidators = typeof raw;

export const DEFAULT_VALIDATORS: Readonly<DefaultValidators> = Object.freeze({ ...raw });
