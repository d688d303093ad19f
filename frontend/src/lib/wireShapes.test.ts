import { describe, expect, it } from 'vitest';
import {
  CLAIM_HISTORY_EXPORT,
  CLAIM_HISTORY_FILE_REPLY,
  CLAIM_HISTORY_REPLY,
  CLAIM_STATS_REPLY,
  MULTI_TASK_LIST_RESPONSE,
  MULTI_TASK_RESPONSE,
  TASK_HEALTH_LIST_RESPONSE,
  USER_INFO_REPLY,
  wireMismatches,
} from './wireShapes';

const status = {
  SuccessfulClaims: 0,
  LastError: '',
  IsActive: true,
  LastResponse: null,
  ActiveTasks: 1,
  AttemptCount: 2,
};
const historyRow = {
  ID: 1,
  SentAt: '2026-12-16T09:15:42+08:00',
  Account: '甲',
  TaskID: 't1',
  TaskType: 'audittask',
  ItemID: '8101',
  ItemName: '一次函数',
  Stage: '小学',
  Subject: '数学',
  PublishTime: '',
  Outcome: 'claimed',
  SuccessCount: 1,
  Message: '',
  LatencyMs: 12.5,
};
const dayFigures = {
  Day: '2026-12-16',
  Account: '甲',
  ItemsClaimed: 1,
  Claimed: 1,
  Refused: 0,
  Failed: 0,
  MedianLatencyMs: 12.5,
  P90LatencyMs: 12.5,
  MedianPublishToClaimSeconds: null,
};
const history = (rows: unknown[]) => ({ Success: true, Message: '', Rows: rows, Total: rows.length, StoreError: '' });
const stats = (days: unknown[]) => ({
  Success: true,
  Message: '',
  Days: days,
  Hours: [{ Start: '2026-12-16T09:00:00+08:00', ItemsClaimed: 1 }],
  StoreError: '',
});
const healthOf = (change: object) => ({
  Success: true,
  Message: '',
  Tasks: [
    {
      ID: 't1',
      SinceListOkMs: null,
      StallAfterMs: 30000,
      Stalled: false,
      Refused: 0,
      LastRefusal: '',
      LoginExpired: false,
      BackoffMs: 0,
      Resting: false,
      NextStart: '',
      ...change,
    },
  ],
});
const task = { id: 't1', accountName: '甲', status, createdAt: '2026-12-16T09:00:00+08:00' };

// The browser tests rely on this to tell a drifted type from a fitting one.
describe('wire shape check', () => {
  it.each<[string, Parameters<typeof wireMismatches>[0], unknown, string[]]>([
    ['a fitting start reply', MULTI_TASK_RESPONSE, { success: true, message: 'ok', taskId: 't1' }, []],
    ['an optional key left out', MULTI_TASK_RESPONSE, { success: false, message: 'no' }, []],
    ['a required key missing', MULTI_TASK_RESPONSE, { success: true }, ['reply.message: missing']],
    [
      'a key the type does not know',
      MULTI_TASK_RESPONSE,
      { success: true, message: '', uid: 3 },
      ["reply.uid: not in the page's type"],
    ],
    [
      'a value of another kind',
      MULTI_TASK_RESPONSE,
      { success: 'yes', message: '' },
      ['reply.success: string, the page expects boolean'],
    ],
    ['a listing with a task', MULTI_TASK_LIST_RESPONSE, { success: true, message: '', tasks: [task] }, []],
    [
      'a null task list',
      MULTI_TASK_LIST_RESPONSE,
      { success: true, message: '', tasks: null },
      ['reply.tasks: null where the page expects a value'],
    ],
    [
      'a fault deep inside a task',
      MULTI_TASK_LIST_RESPONSE,
      { success: true, message: '', tasks: [{ ...task, status: { ...status, IsActive: 1, extra: 0 } }] },
      [
        'reply.tasks[0].status.IsActive: number, the page expects boolean',
        "reply.tasks[0].status.extra: not in the page's type",
      ],
    ],
    ['a null profile the type allows', USER_INFO_REPLY, { errno: 1, errmsg: 'x', data: null }, []],
    [
      'an id in the profile',
      USER_INFO_REPLY,
      { errno: 0, data: { userName: 'a', userId: 1 } },
      ["reply.data.userId: not in the page's type"],
    ],
    ['not an object', MULTI_TASK_RESPONSE, 'ok', ['reply: not an object']],
    ['a page of history', CLAIM_HISTORY_REPLY, history([historyRow]), []],
    [
      'a history row with an item id as a number',
      CLAIM_HISTORY_REPLY,
      history([{ ...historyRow, ItemID: 8101 }]),
      ['reply.Rows[0].ItemID: number, the page expects string'],
    ],
    [
      'a history row with a cookie',
      CLAIM_HISTORY_REPLY,
      history([{ ...historyRow, Cookie: 'x' }]),
      ["reply.Rows[0].Cookie: not in the page's type"],
    ],
    ['figures with a missing median', CLAIM_STATS_REPLY, stats([dayFigures]), []],
    [
      'figures without the store error',
      CLAIM_STATS_REPLY,
      (({ StoreError: _gone, ...rest }) => rest)(stats([])),
      ['reply.StoreError: missing'],
    ],
    [
      'figures with a null count',
      CLAIM_STATS_REPLY,
      stats([{ ...dayFigures, Refused: null }]),
      ['reply.Days[0].Refused: null where the page expects a value'],
    ],
    ['health before the first list reply', TASK_HEALTH_LIST_RESPONSE, healthOf({}), []],
    ['health with a list reply seen', TASK_HEALTH_LIST_RESPONSE, healthOf({ SinceListOkMs: 1200 }), []],
    [
      'health with the back-off as text',
      TASK_HEALTH_LIST_RESPONSE,
      healthOf({ BackoffMs: '8s' }),
      ['reply.Tasks[0].BackoffMs: string, the page expects number'],
    ],
    ['health of a resting task', TASK_HEALTH_LIST_RESPONSE, healthOf({ Resting: true, NextStart: '22:00' }), []],
    ['an export', CLAIM_HISTORY_EXPORT, { Success: true, Message: '', FileName: 'a.csv', Csv: 'x' }, []],
    [
      'an export without its file name',
      CLAIM_HISTORY_EXPORT,
      { Success: false, Message: '历史记录未启用', Csv: '' },
      ['reply.FileName: missing'],
    ],
    [
      'a history file set aside',
      CLAIM_HISTORY_FILE_REPLY,
      { Success: true, Message: 'x', File: 'a', DamagedFile: 'b', NewerFile: '' },
      [],
    ],
    [
      'a history file reply without the newer file',
      CLAIM_HISTORY_FILE_REPLY,
      { Success: true, Message: 'x', File: 'a', DamagedFile: '' },
      ['reply.NewerFile: missing'],
    ],
  ])('%s', (_case, shape, reply, mismatches) => {
    expect(wireMismatches(shape, reply)).toEqual(mismatches);
  });
});
