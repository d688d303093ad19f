/**
 * A short reason, in the worker's words, for a task's last error. The backend
 * hands the card one text: its own Chinese frame ("获取任务列表出错：", "认领任务出错：")
 * around a transfer library's English, an HTTP status with the request's
 * address, or the platform's own message. The first rule that matches names it;
 * null for a text with no rule (the platform's own words, already the worker's).
 */
const RULES: readonly [RegExp, string][] = [
  [/status: (429|503)\b/, '平台限速'],
  [/status: (401|403)\b|未登录|登录.*(失效|过期)|请.*登录/, '登录已失效'],
  [/status: 5\d\d\b/, '平台出错'],
  [/status: \d{3}\b/, '平台拒绝了请求'],
  [/no answer within|timed? ?out|timeout/i, '平台响应超时'],
  [/\b(SSL|TLS)\b|certificate/i, '安全连接失败'],
  [/redirect/i, '平台地址跳转异常'],
  [
    /couldn'?t (connect|resolve)|could not (connect|resolve)|connection (refused|reset)|failed to connect|resolve host|recv failure|send failure|empty reply|network is unreachable/i,
    '无法连接平台',
  ],
  [/larger than \d+ bytes/, '平台回复过大'],
  [/\bjson: |parsing "|没有有效的认领响应|无法将.*转换为整数/, '平台回复无法识别'],
  [/^获取任务列表失败：/, '平台拒绝了列表请求'],
  [/^获取任务列表出错：/, '获取任务列表出错'],
  [/^认领任务出错：/, '认领出错'],
];

export function errorReason(lastError: string): string | null {
  for (const [pattern, reason] of RULES) if (pattern.test(lastError)) return reason;
  return null;
}
