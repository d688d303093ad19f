import { webcrypto } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import {
  DAMAGED,
  NEWER,
  WRONG_PASSPHRASE,
  describeImport,
  planAccountMerge,
  readSettingsFile,
  writeSettingsFile,
  type SettingsSnapshot,
} from './settingsFile';

const nodeCrypto = webcrypto as unknown as Crypto;
const COOKIE_A = 'SESSION=secret-cookie-of-amy; token=abcdef123456';
const COOKIE_B = 'SESSION=secret-cookie-of-bo';

const snapshot: SettingsSnapshot = {
  claim: {
    taskType: 'producetask',
    limitText: '25',
    intervalText: '500',
    intervalUnit: 'milliseconds',
    windowStart: '2026-12-01T00:00',
    windowEnd: '2026-12-01T23:59:59',
    includeKeywords: ['函数'],
    excludeKeywords: ['作文', '听力'],
  },
  choices: { step: '初中', subject: '数学', clueType: '试题' },
  accounts: [
    { name: '甲', cookie: COOKIE_A },
    { name: '乙', cookie: COOKIE_B },
  ],
};

const write = (passphrase: string) => writeSettingsFile(snapshot, passphrase, nodeCrypto);
const read = (text: string, passphrase: string) => readSettingsFile(text, passphrase, nodeCrypto);

// Sealing is slow by design; the damaged-file cases share one pair of files.
let written: Promise<[string, string]> | undefined;
const files = () => (written ??= Promise.all([write('correct horse'), write('')]));

function edit(text: string, change: (file: Record<string, unknown>) => void): string {
  const file = JSON.parse(text) as Record<string, unknown>;
  change(file);
  return JSON.stringify(file);
}

function sealedPart(file: Record<string, unknown>) {
  return file.sealedCookies as Record<string, unknown>;
}

describe('settings file round trip', () => {
  it.each([
    ['without a passphrase: settings and names, no cookies', '', '', [{ name: '甲' }, { name: '乙' }], false],
    ['with a passphrase: cookies come back', 'correct horse', 'correct horse', snapshot.accounts, false],
    [
      'sealed, read without a passphrase: names only, said so',
      'correct horse',
      '',
      [{ name: '甲' }, { name: '乙' }],
      true,
    ],
  ])('%s', async (_case, writePass, readPass, accounts, skipped) => {
    const text = await write(writePass);
    const back = await read(text, readPass);
    expect(back.claim).toEqual(snapshot.claim);
    expect(back.choices).toEqual(snapshot.choices);
    expect(back.accounts).toEqual(accounts);
    expect(back.cookiesSkipped).toBe(skipped);
  });

  it.each([[''], ['correct horse']])('never holds a cookie in the clear (passphrase "%s")', async (passphrase) => {
    const text = await write(passphrase);
    for (const secret of [COOKIE_A, COOKIE_B, 'secret-cookie', 'abcdef123456']) expect(text).not.toContain(secret);
  });

  it('seals with a fresh salt and IV each time and a high PBKDF2 count', async () => {
    const [one, two] = (await Promise.all([write('p'), write('p')])).map((t) => sealedPart(JSON.parse(t)));
    expect(one.kdf).toBe('PBKDF2-SHA-256');
    expect(one.iterations).toBeGreaterThanOrEqual(600_000);
    expect(one.salt).not.toBe(two.salt);
    expect(one.iv).not.toBe(two.iv);
  });
});

describe('a file that cannot be read changes nothing and says why', () => {
  it.each<[string, (sealed: string, plain: string) => string, string, string]>([
    ['wrong passphrase', (sealed) => sealed, 'wrong horse', WRONG_PASSPHRASE],
    ['damaged JSON', (sealed) => sealed.slice(0, sealed.length / 2), 'correct horse', DAMAGED],
    ['not a settings file', () => '{"savedAccounts": []}', '', DAMAGED],
    ['JSON that is not an object', () => '[1, 2]', '', DAMAGED],
    [
      'truncated ciphertext',
      (sealed) => edit(sealed, (f) => void (sealedPart(f).data = String(sealedPart(f).data).slice(0, 12))),
      'correct horse',
      WRONG_PASSPHRASE,
    ],
    [
      'ciphertext that is not base64',
      (sealed) => edit(sealed, (f) => void (sealedPart(f).data = '%%%')),
      'correct horse',
      DAMAGED,
    ],
    [
      'a salt of the wrong length',
      (sealed) => edit(sealed, (f) => void (sealedPart(f).salt = btoa('short'))),
      'correct horse',
      DAMAGED,
    ],
    [
      'an iteration count too low to be ours',
      (sealed) => edit(sealed, (f) => void (sealedPart(f).iterations = 1)),
      'correct horse',
      DAMAGED,
    ],
    ['a newer format version', (_s, plain) => edit(plain, (f) => void (f.version = 2)), '', NEWER],
    ['a version that is no number', (_s, plain) => edit(plain, (f) => void (f.version = '1')), '', DAMAGED],
    [
      'an unknown task type',
      (_s, plain) => edit(plain, (f) => void ((f.claim as Record<string, unknown>).taskType = 'x')),
      '',
      DAMAGED,
    ],
    ['an account without a name', (_s, plain) => edit(plain, (f) => void (f.accounts = [{ name: '' }])), '', DAMAGED],
  ])('%s', async (_case, damage, passphrase, message) => {
    const [sealed, plain] = await files();
    await expect(read(damage(sealed, plain), passphrase)).rejects.toThrow(message);
  });
});

describe('account merge', () => {
  it.each([
    [
      'a name already in the book takes the file cookie, a new one is added',
      [{ name: '甲' }],
      [
        { name: '甲', cookie: 'new-a' },
        { name: '丙', cookie: 'c' },
      ],
      { updated: [{ name: '甲', cookie: 'new-a' }], added: [{ name: '丙', cookie: 'c' }], skipped: [] },
    ],
    [
      'names without a cookie: known ones stay as they are, new ones are skipped',
      [{ name: '甲' }],
      [{ name: '甲' }, { name: '丁' }],
      { updated: [], added: [], skipped: ['丁'] },
    ],
    [
      'a name twice in the file counts once',
      [],
      [
        { name: '丙', cookie: 'first' },
        { name: '丙', cookie: 'second' },
      ],
      { updated: [], added: [{ name: '丙', cookie: 'first' }], skipped: [] },
    ],
  ])('%s', (_case, existing, incoming, plan) => {
    expect(planAccountMerge(existing, incoming)).toEqual(plan);
  });

  it('describes every change and no cookie', async () => {
    const incoming = await read(await write('pw'), 'pw');
    const current: SettingsSnapshot = {
      claim: { ...snapshot.claim, taskType: 'audittask', limitText: '10' },
      choices: { ...snapshot.choices, step: '小学' },
      accounts: [{ name: '甲', cookie: 'old' }],
    };
    const lines = describeImport(current, incoming);
    expect(lines).toEqual([
      '任务类型: 审核任务 → 生产任务',
      '认领上限: 10 → 25',
      '学段: 小学 → 初中',
      '新增账户: 乙',
      '更新账户Cookie: 甲',
    ]);
    expect(lines.join('\n')).not.toContain('secret');
  });
});
