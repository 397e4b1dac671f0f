// The page's one script and the bridge script the program injects run in the web view as classic
// scripts; the tests are Node modules.
import js from '@eslint/js';

const browser = Object.fromEntries(
  ['window', 'document', 'localStorage', 'fetch', 'AbortController', 'TextDecoder', 'TextEncoder', 'URL',
   'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'confirm', 'alert', 'prompt',
   'navigator', 'console', 'Event', 'KeyboardEvent', 'HTMLElement', 'Node', 'getComputedStyle', 'matchMedia',
   'queueMicrotask', 'performance', 'location', 'history', 'DOMParser', 'Blob', 'Response', 'Headers',
   'ReadableStream', 'structuredClone'].map((name) => [name, 'readonly']));

export default [
  js.configs.recommended,
  {
    files: ['desktop/ui/**/*.js', 'desktop/shell/bridge/*.js'],
    languageOptions: { sourceType: 'script', ecmaVersion: 2022, globals: browser },
    rules: { 'no-empty': ['error', { allowEmptyCatch: true }] },
  },
  {
    files: ['tests/**/*.mjs', 'eslint.config.js'],
    languageOptions: { sourceType: 'module', ecmaVersion: 2022, globals: { ...browser, process: 'readonly', Buffer: 'readonly' } },
    // Functions handed to page.evaluate run inside the page and use its globals.
    rules: { 'no-undef': 'off' },
  },
];
