import { boxNumber, convertInterval, type IntervalUnit } from './claimSettings';
import type { ClaimPart } from './settingsFile';

/**
 * The claim settings as the worker edits them. Number boxes keep their text so
 * that an emptied box stays empty while typing; it counts as 0, which the
 * backend runs as its default (the summary shows that default).
 */
export type ClaimForm = ClaimPart;

export type ClaimFormAction =
  | { type: 'taskType'; value: ClaimForm['taskType'] }
  | { type: 'limitText'; value: string }
  | { type: 'intervalText'; value: string }
  | { type: 'unit'; value: IntervalUnit }
  | { type: 'windowStart'; value: string }
  | { type: 'windowEnd'; value: string }
  | { type: 'includeKeywords'; value: string[] }
  | { type: 'excludeKeywords'; value: string[] }
  | { type: 'imported'; value: ClaimPart };

export function claimFormReducer(form: ClaimForm, action: ClaimFormAction): ClaimForm {
  switch (action.type) {
    case 'taskType':
      return { ...form, taskType: action.value };
    case 'limitText':
      return { ...form, limitText: action.value };
    case 'intervalText':
      return { ...form, intervalText: action.value };
    case 'unit':
      // The interval keeps its length: 1 秒 becomes 1000 毫秒.
      if (action.value === form.intervalUnit) return form;
      return {
        ...form,
        intervalText: String(convertInterval(boxNumber(form.intervalText), form.intervalUnit, action.value)),
        intervalUnit: action.value,
      };
    case 'windowStart':
      return { ...form, windowStart: action.value };
    case 'windowEnd':
      return { ...form, windowEnd: action.value };
    case 'includeKeywords':
      return { ...form, includeKeywords: action.value };
    case 'excludeKeywords':
      return { ...form, excludeKeywords: action.value };
    case 'imported':
      return { ...action.value };
  }
}
