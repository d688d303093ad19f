import { act, render } from '@testing-library/react';
import { vi } from 'vitest';
import { App } from '../src/App';
import { createAccountStorage, type Account } from '../src/lib/accountStorage';
import type { CookieProtector } from '../src/lib/cookieProtection';
import { installFakeBridge, type FakeBridge } from './fakeBridge';

// Page tests are about behaviour, not cryptography: a protector that settles in
// microtasks keeps them deterministic under fake timers. The real one has its own tests.
export const markedProtector: CookieProtector = {
  protect: async (plain) => `qv-enc1:${btoa(encodeURIComponent(plain))}`,
  reveal: async (stored) => (stored.startsWith('qv-enc1:') ? decodeURIComponent(atob(stored.slice(8))) : stored),
  keyHome: async () => 'web-view',
  retireWebViewKey: async () => {},
};

export function useFakeClock() {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
}

/** Lets pending replies and the state updates they cause run, moving the clock by ms. */
export async function advance(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

export function storeBook(accounts: Account[], selectedId?: string) {
  localStorage.setItem('savedAccounts', JSON.stringify(accounts));
  if (selectedId !== undefined) localStorage.setItem('selectedAccount', selectedId);
}

export function account(name: string, cookie = `cookie-${name}`, id = `acc_${name}`): Account {
  return { id, name, cookie, userId: '' };
}

export async function renderApp(
  setup?: (bridge: FakeBridge) => void,
  store: Storage = localStorage,
  cryptoImpl?: Crypto,
) {
  const bridge = installFakeBridge();
  setup?.(bridge);
  const storage = createAccountStorage(markedProtector, store);
  const view = render(<App accountStorage={storage} cryptoImpl={cryptoImpl} />);
  await advance();
  return { bridge, ...view };
}

export function storedBook(): Account[] {
  return JSON.parse(localStorage.getItem('savedAccounts') ?? 'null');
}

/** The first line of every notice shown. */
export function noticeTexts(): string[] {
  return Array.from(document.body.querySelectorAll('.toast .alert')).map(
    (n) => n.querySelector('[data-notice-text]')?.textContent ?? '',
  );
}

/** The second, smaller line of every notice ("" where there is none). */
export function noticeDetails(): string[] {
  return Array.from(document.body.querySelectorAll('.toast .alert')).map(
    (n) => n.querySelector('[data-notice-detail]')?.textContent ?? '',
  );
}

/** localStorage whose writes of the account book fail, as when the store is full. */
export function fullBookStore(): Storage {
  const store = Object.create(localStorage) as Storage;
  store.getItem = (key) => localStorage.getItem(key);
  store.setItem = (key, value) => {
    if (key === 'savedAccounts') throw new DOMException('quota', 'QuotaExceededError');
    localStorage.setItem(key, value);
  };
  return store;
}
