import { describe, expect, it } from 'vitest';
import { MULTI_TASK_LIST_RESPONSE, MULTI_TASK_RESPONSE, USER_INFO_REPLY, wireMismatches } from './wireShapes';

const status = { SuccessfulClaims: 0, LastError: '', IsActive: true, LastResponse: null, ActiveTasks: 1, AttemptCount: 2 };
const task = { id: 't1', accountName: '甲', status, createdAt: '2026-12-16T09:00:00+08:00' };

// The browser tests rely on this to tell a drifted type from a fitting one.
describe('wire shape check', () => {
  it.each<[string, Parameters<typeof wireMismatches>[0], unknown, string[]]>([
    ['a fitting start reply', MULTI_TASK_RESPONSE, { success: true, message: 'ok', taskId: 't1' }, []],
    ['an optional key left out', MULTI_TASK_RESPONSE, { success: false, message: 'no' }, []],
    ['a required key missing', MULTI_TASK_RESPONSE, { success: true }, ['reply.message: missing']],
    ['a key the type does not know', MULTI_TASK_RESPONSE, { success: true, message: '', uid: 3 }, ['reply.uid: not in the page\'s type']],
    ['a value of another kind', MULTI_TASK_RESPONSE, { success: 'yes', message: '' }, ['reply.success: string, the page expects boolean']],
    ['a listing with a task', MULTI_TASK_LIST_RESPONSE, { success: true, message: '', tasks: [task] }, []],
    ['a null task list', MULTI_TASK_LIST_RESPONSE, { success: true, message: '', tasks: null }, ['reply.tasks: null where the page expects a value']],
    [
      'a fault deep inside a task',
      MULTI_TASK_LIST_RESPONSE,
      { success: true, message: '', tasks: [{ ...task, status: { ...status, IsActive: 1, extra: 0 } }] },
      ['reply.tasks[0].status.IsActive: number, the page expects boolean', 'reply.tasks[0].status.extra: not in the page\'s type'],
    ],
    ['a null profile the type allows', USER_INFO_REPLY, { errno: 1, errmsg: 'x', data: null }, []],
    ['an id in the profile', USER_INFO_REPLY, { errno: 0, data: { userName: 'a', userId: 1 } }, ['reply.data.userId: not in the page\'s type']],
    ['not an object', MULTI_TASK_RESPONSE, 'ok', ['reply: not an object']],
  ])('%s', (_case, shape, reply, mismatches) => {
    expect(wireMismatches(shape, reply)).toEqual(mismatches);
  });
});
