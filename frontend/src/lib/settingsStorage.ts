import type { TaskType } from './types';

export const TASK_TYPE_KEY = 'selectedTaskType';
export const WINDOW_START_KEY = 'clueStartTime';
export const WINDOW_END_KEY = 'clueEndTime';

function read(key: string): string {
  try {
    return window.localStorage.getItem(key) ?? '';
  } catch {
    return '';
  }
}

function write(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch (e) {
    console.error('保存设置失败:', key, e);
  }
}

export function readTaskType(): TaskType {
  return read(TASK_TYPE_KEY) === 'producetask' ? 'producetask' : 'audittask';
}

export const writeTaskType = (t: TaskType) => write(TASK_TYPE_KEY, t);
export const readWindowStart = () => read(WINDOW_START_KEY);
export const readWindowEnd = () => read(WINDOW_END_KEY);
export const writeWindowStart = (v: string) => write(WINDOW_START_KEY, v);
export const writeWindowEnd = (v: string) => write(WINDOW_END_KEY, v);
