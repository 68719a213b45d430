export * from './registry';
export * from './denoms';
export * from './address';
export * from './format';
export * from './errors';
export * from './balances';
export * from './amounts';
export * from './fees';
export { ChainFreshness, stalenessWarning } from './ChainFreshness';
