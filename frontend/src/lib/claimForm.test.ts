import { describe, expect, it } from 'vitest';
import { claimFormReducer, type ClaimForm, type ClaimFormAction } from './claimForm';

const form: ClaimForm = {
  taskType: 'audittask',
  limitText: '10',
  intervalText: '1.1',
  intervalUnit: 'seconds',
  windowStart: '',
  windowEnd: '',
  includeKeywords: [],
  excludeKeywords: [],
};

describe('claim form', () => {
  it.each<[string, ClaimFormAction, Partial<ClaimForm>]>([
    [
      'a unit change keeps the interval length',
      { type: 'unit', value: 'milliseconds' },
      { intervalText: '1100', intervalUnit: 'milliseconds' },
    ],
    ['the same unit changes nothing', { type: 'unit', value: 'seconds' }, {}],
    ['an emptied limit box stays empty', { type: 'limitText', value: '' }, { limitText: '' }],
    ['keywords are replaced whole', { type: 'excludeKeywords', value: ['作文'] }, { excludeKeywords: ['作文'] }],
    [
      'an import replaces every setting',
      {
        type: 'imported',
        value: { ...form, taskType: 'producetask', limitText: '3', intervalText: '5', windowEnd: 'x' },
      },
      { taskType: 'producetask', limitText: '3', intervalText: '5', windowEnd: 'x' },
    ],
  ])('%s', (_case, action, changed) => {
    expect(claimFormReducer(form, action)).toEqual({ ...form, ...changed });
  });
});
