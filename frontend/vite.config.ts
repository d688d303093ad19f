/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The oldest engines the built page must run in, named here rather than left to Vite's
    // default, which each major Vite raises: WebKitGTK 2.40 (the oldest with the window's
    // reply handlers; WebKit of Safari 16.4's time) and WebView2's Chromium, which Windows 10
    // and 11 keep current (111 is also Tailwind 4's own floor). Firefox for the dev server.
    target: ['safari16.4', 'chrome111', 'edge111', 'firefox114'],
    // The alert sound stays a file of its own: a data: address would need the page's
    // media policy widened beyond its own origin.
    assetsInlineLimit: (file) => (file.endsWith('.wav') ? false : undefined),
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
  },
});
