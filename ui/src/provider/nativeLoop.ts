// The provider cycle over the native commands and the coordinator. Loaded by
// useProviderLoop when the cycle is switched on or run by hand, so neither
// is part of the script the window loads before any page.
import * as native from '../native/commands';
import { fetchAssignments, fetchBlob, relayProof } from './coordinator';
import { ProviderLoop, type CycleDeps, type ProviderActivity } from './cycle';

const NATIVE_DEPS: CycleDeps = {
  providerDir: native.providerDir,
  providerList: native.providerList,
  providerIntakeStore: native.providerIntakeStore,
  providerProve: native.providerProve,
  fetchAssignments,
  fetchBlob,
  relayProof,
  now: () => Date.now(),
};

export function createNativeLoop(publish: (a: ProviderActivity) => void): ProviderLoop {
  return new ProviderLoop(NATIVE_DEPS, publish);
}
