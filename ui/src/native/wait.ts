// Waits with a bound.

/**
 * The promise's outcome, or `late()` when it has not settled within `ms` (a
 * later outcome is dropped); a `late` that throws fails the wait.
 */
export function within<T>(promise: Promise<T>, ms: number, late: () => T): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      try {
        resolve(late());
      } catch (e) {
        reject(e);
      }
    }, ms);
    promise.then(
      (v) => (clearTimeout(timer), resolve(v)),
      (e: unknown) => (clearTimeout(timer), reject(e)),
    );
  });
}
