import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { clearNotices } from '../src/lib/notices';

afterEach(() => {
  cleanup();
  clearNotices();
  document.body.innerHTML = '';
  window.localStorage.clear();
  delete window.quorvane;
});
