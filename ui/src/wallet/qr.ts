// QR Code symbols for receive addresses, as one SVG path of dark modules.
import { encode } from 'uqr';

export interface QrSymbol {
  version: number;
  size: number;
  modules: boolean[][];
}

/**
 * The address text alone, error correction M raised to Q or H while the data
 * still fits the same (smallest) version, no quiet zone.
 */
export function qrSymbol(text: string): QrSymbol {
  const qr = encode(text, { ecc: 'M', boostEcc: true, border: 0 });
  return { version: qr.version, size: qr.size, modules: qr.data };
}

/** Path data with one unit square per dark module, in module coordinates. */
export function qrPath(modules: boolean[][]): string {
  let d = '';
  modules.forEach((row, y) => {
    row.forEach((dark, x) => {
      if (dark) d += `M${x} ${y}h1v1h-1z`;
    });
  });
  return d;
}
