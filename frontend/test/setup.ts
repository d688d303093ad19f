import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { clearNotices } from '../src/lib/notices';
import { resetSecretStoreStatus } from '../src/lib/secretStoreStatus';

afterEach(() => {
  cleanup();
  clearNotices();
  resetSecretStoreStatus();
  document.body.innerHTML = '';
  window.localStorage.clear();
  window.sessionStorage.clear();
  delete window.quorvane;
});
