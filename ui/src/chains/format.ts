/** Integer base units as display text: "," groups, trailing zeros dropped, never rounded. */
export function formatUnits(amount: string, decimals: number): string {
  let digits = String(amount).trim();
  let sign = '';
  if (digits.startsWith('-')) {
    sign = '-';
    digits = digits.slice(1);
  }
  const places = Math.max(0, Math.trunc(decimals));
  digits = digits.padStart(places + 1, '0');
  const intPart = digits.slice(0, digits.length - places) || '0';
  const fraction = places === 0 ? '' : digits.slice(digits.length - places).replace(/0+$/, '');
  const grouped = intPart.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return fraction ? `${sign}${grouped}.${fraction}` : `${sign}${grouped}`;
}
