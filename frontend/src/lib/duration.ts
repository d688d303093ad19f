/**
 * A length of time as a worker reads it: seconds under a minute (one decimal
 * under ten seconds, since a fast catch is a few tenths), then minutes, hours
 * and days, each with the next smaller unit.
 */
export function readableDuration(ms: number): string {
  if (!Number.isFinite(ms) || ms < 0) return '—';
  const seconds = ms / 1000;
  if (seconds < 10) return `${trimmed(seconds, 1)} 秒`;
  const whole = Math.floor(seconds);
  if (whole < 60) return `${whole} 秒`;
  if (whole < 3600) return pair(Math.floor(whole / 60), '分', whole % 60, '秒');
  if (whole < 86_400) return pair(Math.floor(whole / 3600), '小时', Math.floor((whole % 3600) / 60), '分');
  return pair(Math.floor(whole / 86_400), '天', Math.floor((whole % 86_400) / 3600), '小时');
}

// Floors rather than rounds: 9.96 s must not read as "10.0 秒" beside the unit rule above.
function trimmed(value: number, digits: number): string {
  const factor = 10 ** digits;
  return String(Math.floor(value * factor) / factor);
}

function pair(major: number, majorUnit: string, minor: number, minorUnit: string): string {
  return minor === 0 ? `${major} ${majorUnit}` : `${major} ${majorUnit} ${minor} ${minorUnit}`;
}
