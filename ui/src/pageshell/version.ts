/** True when version a is newer than b, compared piece by piece at ".". */
export function isNewerVersion(a: string, b: string): boolean {
  const pieces = (v: string) =>
    String(v)
      .trim()
      .split('.')
      .map((p) => {
        const m = /^\d+/.exec(p);
        return m ? parseInt(m[0], 10) : 0;
      });
  const pa = pieces(a);
  const pb = pieces(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}
