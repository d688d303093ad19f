import type { CheckedFields, Choices, IntervalUnit } from './claimSettings';
import type { TaskType } from './types';

/**
 * The settings file "导出设置" writes and "导入设置" reads. Login cookies are in
 * it only when the worker gave a passphrase, and then only sealed: AES-GCM under
 * a key derived from the passphrase with PBKDF2-SHA-256 and a random salt. The
 * file never holds a cookie in the clear.
 */

export const SETTINGS_FORMAT = 'quorvane-settings';
export const SETTINGS_VERSION = 1;
// Current guidance for PBKDF2-SHA-256; the count travels in the file so it can rise later.
export const KDF_ITERATIONS = 600_000;
// A file asking for more would hang the page; one asking for fewer was not written by us.
const MAX_ITERATIONS = 10_000_000;
const MIN_ITERATIONS = 100_000;
const SALT_BYTES = 16;
const IV_BYTES = 12;

/** The claim fields a settings file keeps: the checked ones and the keyword lists. */
export interface ClaimPart extends CheckedFields {
  includeKeywords: string[];
  excludeKeywords: string[];
}

export interface SettingsSnapshot {
  claim: ClaimPart;
  choices: Choices;
  /** Account names; a cookie is present only where the file was sealed and opened. */
  accounts: { name: string; cookie?: string }[];
}

export interface ReadSettings extends SettingsSnapshot {
  /** The file carries sealed cookies, but no passphrase was given: accounts come without them. */
  cookiesSkipped: boolean;
}

export class SettingsFileError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'SettingsFileError';
  }
}

export const DAMAGED = '设置文件已损坏或不是本程序导出的设置文件';
export const NEWER = '设置文件来自更新的版本，请先升级本程序再导入';
export const WRONG_PASSPHRASE = '密码错误，或文件中的加密Cookie已损坏';

interface Sealed {
  kdf: 'PBKDF2-SHA-256';
  iterations: number;
  salt: string;
  iv: string;
  data: string;
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

function fromBase64(text: unknown): Uint8Array<ArrayBuffer> {
  if (typeof text !== 'string') throw new SettingsFileError(DAMAGED);
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    throw new SettingsFileError(DAMAGED);
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function deriveKey(cryptoImpl: Crypto, passphrase: string, salt: Uint8Array<ArrayBuffer>, iterations: number) {
  const material = await cryptoImpl.subtle.importKey('raw', new TextEncoder().encode(passphrase), 'PBKDF2', false, [
    'deriveKey',
  ]);
  return cryptoImpl.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

/** The file's text. With an empty passphrase the accounts go out as names only. */
export async function writeSettingsFile(
  snapshot: SettingsSnapshot,
  passphrase: string,
  cryptoImpl: Crypto = globalThis.crypto,
  iterations = KDF_ITERATIONS,
): Promise<string> {
  const file: Record<string, unknown> = {
    format: SETTINGS_FORMAT,
    version: SETTINGS_VERSION,
    claim: snapshot.claim,
    choices: snapshot.choices,
    accounts: snapshot.accounts.map((a) => ({ name: a.name })),
  };
  if (passphrase !== '') {
    const salt = cryptoImpl.getRandomValues(new Uint8Array(SALT_BYTES));
    const iv = cryptoImpl.getRandomValues(new Uint8Array(IV_BYTES));
    const key = await deriveKey(cryptoImpl, passphrase, salt, iterations);
    const cookies = snapshot.accounts.map((a) => ({ name: a.name, cookie: a.cookie ?? '' }));
    const data = await cryptoImpl.subtle.encrypt(
      // Bound to the format's version: sealed cookies cannot be lifted into a file read under other rules.
      { name: 'AES-GCM', iv, additionalData: new TextEncoder().encode(String(SETTINGS_VERSION)) },
      key,
      new TextEncoder().encode(JSON.stringify(cookies)),
    );
    const sealed: Sealed = {
      kdf: 'PBKDF2-SHA-256',
      iterations,
      salt: toBase64(salt),
      iv: toBase64(iv),
      data: toBase64(new Uint8Array(data)),
    };
    file.sealedCookies = sealed;
  }
  return JSON.stringify(file, null, 2);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isString = (v: unknown): v is string => typeof v === 'string';
const isStringList = (v: unknown): v is string[] => Array.isArray(v) && v.every(isString);

function readClaim(v: unknown): ClaimPart {
  if (!isObject(v)) throw new SettingsFileError(DAMAGED);
  const { taskType, limitText, intervalText, intervalUnit, windowStart, windowEnd, includeKeywords, excludeKeywords } =
    v;
  if (
    (taskType !== 'audittask' && taskType !== 'producetask') ||
    !isString(limitText) ||
    !isString(intervalText) ||
    (intervalUnit !== 'seconds' && intervalUnit !== 'milliseconds') ||
    !isString(windowStart) ||
    !isString(windowEnd) ||
    !isStringList(includeKeywords) ||
    !isStringList(excludeKeywords)
  )
    throw new SettingsFileError(DAMAGED);
  return { taskType, limitText, intervalText, intervalUnit, windowStart, windowEnd, includeKeywords, excludeKeywords };
}

function readChoices(v: unknown): Choices {
  if (!isObject(v) || !isString(v.step) || !isString(v.subject) || !isString(v.clueType))
    throw new SettingsFileError(DAMAGED);
  return { step: v.step, subject: v.subject, clueType: v.clueType };
}

function readNames(v: unknown): string[] {
  if (!Array.isArray(v)) throw new SettingsFileError(DAMAGED);
  return v.map((a) => {
    if (!isObject(a) || !isString(a.name) || a.name === '') throw new SettingsFileError(DAMAGED);
    return a.name;
  });
}

async function openCookies(sealed: unknown, passphrase: string, cryptoImpl: Crypto): Promise<Map<string, string>> {
  if (!isObject(sealed) || sealed.kdf !== 'PBKDF2-SHA-256') throw new SettingsFileError(DAMAGED);
  const iterations = sealed.iterations;
  if (
    typeof iterations !== 'number' ||
    !Number.isInteger(iterations) ||
    iterations < MIN_ITERATIONS ||
    iterations > MAX_ITERATIONS
  )
    throw new SettingsFileError(DAMAGED);
  const salt = fromBase64(sealed.salt);
  const iv = fromBase64(sealed.iv);
  const data = fromBase64(sealed.data);
  if (salt.length !== SALT_BYTES || iv.length !== IV_BYTES) throw new SettingsFileError(DAMAGED);
  let plain: ArrayBuffer;
  try {
    const key = await deriveKey(cryptoImpl, passphrase, salt, iterations);
    plain = await cryptoImpl.subtle.decrypt(
      { name: 'AES-GCM', iv, additionalData: new TextEncoder().encode(String(SETTINGS_VERSION)) },
      key,
      data,
    );
  } catch {
    // AES-GCM cannot tell a wrong key from altered bytes; the message names both.
    throw new SettingsFileError(WRONG_PASSPHRASE);
  }
  let list: unknown;
  try {
    list = JSON.parse(new TextDecoder().decode(plain));
  } catch {
    throw new SettingsFileError(DAMAGED);
  }
  if (!Array.isArray(list)) throw new SettingsFileError(DAMAGED);
  const cookies = new Map<string, string>();
  for (const entry of list) {
    if (!isObject(entry) || !isString(entry.name) || !isString(entry.cookie)) throw new SettingsFileError(DAMAGED);
    cookies.set(entry.name, entry.cookie);
  }
  return cookies;
}

/**
 * Reads a settings file whole or not at all: any fault rejects with a
 * SettingsFileError whose message a notice can show, and nothing is applied.
 * Without a passphrase, a file with sealed cookies is read without them.
 */
export async function readSettingsFile(
  text: string,
  passphrase: string,
  cryptoImpl: Crypto = globalThis.crypto,
): Promise<ReadSettings> {
  let file: unknown;
  try {
    file = JSON.parse(text);
  } catch {
    throw new SettingsFileError(DAMAGED);
  }
  if (!isObject(file) || file.format !== SETTINGS_FORMAT || typeof file.version !== 'number')
    throw new SettingsFileError(DAMAGED);
  if (file.version > SETTINGS_VERSION) throw new SettingsFileError(NEWER);
  if (file.version !== SETTINGS_VERSION) throw new SettingsFileError(DAMAGED);
  const claim = readClaim(file.claim);
  const choices = readChoices(file.choices);
  const names = readNames(file.accounts);
  const hasSealed = file.sealedCookies !== undefined;
  const cookies =
    hasSealed && passphrase !== '' ? await openCookies(file.sealedCookies, passphrase, cryptoImpl) : undefined;
  const accounts = names.map((name) => {
    const cookie = cookies?.get(name);
    return cookie ? { name, cookie } : { name };
  });
  return { claim, choices, accounts, cookiesSkipped: hasSealed && passphrase === '' };
}

/** What an import will do to the book: existing names get the file's cookie, new names with a cookie are added. */
export interface AccountMerge {
  updated: { name: string; cookie: string }[];
  added: { name: string; cookie: string }[];
  /** New names the file holds without a cookie: an account cannot work without one. */
  skipped: string[];
}

export function planAccountMerge(
  existing: { name: string }[],
  incoming: { name: string; cookie?: string }[],
): AccountMerge {
  const plan: AccountMerge = { updated: [], added: [], skipped: [] };
  const seen = new Set<string>();
  for (const { name, cookie } of incoming) {
    if (seen.has(name)) continue;
    seen.add(name);
    const known = existing.some((a) => a.name === name);
    if (cookie) (known ? plan.updated : plan.added).push({ name, cookie });
    else if (!known) plan.skipped.push(name);
  }
  return plan;
}

const TASK_TYPE_TEXT: Record<TaskType, string> = { audittask: '审核任务', producetask: '生产任务' };
const UNIT_TEXT: Record<IntervalUnit, string> = { seconds: '秒', milliseconds: '毫秒' };

/** One line per setting the import changes, then one per account change; never a cookie. */
export function describeImport(current: SettingsSnapshot, incoming: ReadSettings): string[] {
  const lines: string[] = [];
  const a = current.claim;
  const b = incoming.claim;
  const changed = (title: string, was: string, now: string) => {
    if (was !== now) lines.push(`${title}: ${was || '(空)'} → ${now || '(空)'}`);
  };
  changed('任务类型', TASK_TYPE_TEXT[a.taskType], TASK_TYPE_TEXT[b.taskType]);
  changed('认领上限', a.limitText, b.limitText);
  changed('认领间隔', `${a.intervalText}${UNIT_TEXT[a.intervalUnit]}`, `${b.intervalText}${UNIT_TEXT[b.intervalUnit]}`);
  changed('开始时间', a.windowStart, b.windowStart);
  changed('结束时间', a.windowEnd, b.windowEnd);
  changed('包含关键词', a.includeKeywords.join('、'), b.includeKeywords.join('、'));
  changed('排除关键词', a.excludeKeywords.join('、'), b.excludeKeywords.join('、'));
  changed('学段', current.choices.step, incoming.choices.step);
  changed('学科', current.choices.subject, incoming.choices.subject);
  changed('类型', current.choices.clueType, incoming.choices.clueType);
  const plan = planAccountMerge(current.accounts, incoming.accounts);
  for (const { name } of plan.added) lines.push(`新增账户: ${name}`);
  for (const { name } of plan.updated) lines.push(`更新账户Cookie: ${name}`);
  for (const name of plan.skipped) lines.push(`跳过账户（文件中无Cookie）: ${name}`);
  if (incoming.cookiesSkipped) lines.push('未输入密码: 文件中的Cookie不导入');
  return lines;
}
