// Runs the shell's page initialization scripts against a small stand-in of a page's
// window, navigator, localStorage and document, and reports what a page would see.
// Usage: node page_script_harness.js input.json  (prints one JSON array of results)
'use strict';

const fs = require('fs');
const vm = require('vm');

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

// An event target whose dispatch runs capture listeners first, then the others, in
// registration order, as a key event on a page element reaches the window's listeners.
function makeTarget(target) {
  const listeners = [];
  target.addEventListener = (type, fn, capture) => listeners.push({ type, fn, capture: capture === true });
  target.removeEventListener = () => {};
  target.dispatchEvent = (event) => {
    const ordered = listeners.filter((l) => l.capture).concat(listeners.filter((l) => !l.capture));
    for (const l of ordered) {
      if (l.type !== event.type) continue;
      l.fn.call(target, event);
      if (event.stopped) break;
    }
    return !event.defaultPrevented;
  };
  target.listenerCount = (type) => listeners.filter((l) => l.type === type).length;
  return target;
}

function makeEvent(type, fields) {
  return Object.assign(
    {
      type,
      defaultPrevented: false,
      stopped: false,
      preventDefault() { this.defaultPrevented = true; },
      stopImmediatePropagation() { this.stopped = true; },
    },
    fields,
  );
}

function runCase(c) {
  const result = { error: null };
  const store = {};
  if (typeof c.stored === 'string') store.radio_ptt_key = c.stored;
  const constructed = [];
  class CustomEvent {
    constructor(type, init) {
      constructed.push({ type, withInit: arguments.length > 1 });
      Object.assign(this, makeEvent(type, { detail: init && 'detail' in init ? init.detail : null }));
    }
  }
  const body = c.body === false ? null : { style: {} };
  const document = makeTarget({ documentElement: { style: {} }, body });
  const window = makeTarget({
    navigator: { platform: c.platform, userAgent: c.userAgent },
    localStorage: {
      getItem(key) {
        if (c.storageThrows) throw new Error('SecurityError: storage is disabled');
        return Object.prototype.hasOwnProperty.call(store, key) ? store[key] : null;
      },
    },
    CustomEvent,
    document,
  });
  window.window = window;
  if (c.host === 'webview') window.chrome = { webview: makeTarget({}) };
  if (c.host === 'no-listener') window.chrome = { webview: {} };
  if (c.host === 'no-webview') window.chrome = {};

  const context = vm.createContext(window);
  const pttEvents = [];
  try {
    const runs = c.runs || 1;
    for (let i = 0; i < runs; i++) {
      vm.runInContext(input.scripts[c.script], context);
      if (c.clearShellFlagBetweenRuns && i + 1 < runs) window.__CORVELIND_DESKTOP_SHELL__ = false;
    }
    // The page's own listeners come after the initialization script.
    let reached = 0;
    window.addEventListener('keydown', () => { reached++; });
    window.addEventListener('keyup', () => { reached++; });
    window.addEventListener('mdt-radio-ptt-start', (e) => pttEvents.push(e.type));
    window.addEventListener('mdt-radio-ptt-stop', (e) => pttEvents.push(e.type));

    let keys = '';
    for (const k of c.keys || []) {
      if ('store' in k) store.radio_ptt_key = k.store;
      const before = reached;
      const event = makeEvent(k.type, { key: k.key, code: k.code, repeat: k.repeat === true });
      window.dispatchEvent(event);
      const blocked = reached === before;
      keys += blocked && event.defaultPrevented ? 'B' : !blocked && !event.defaultPrevented ? '.' : '?';
    }
    result.keys = keys;

    for (const data of c.hostMessages || []) window.chrome.webview.dispatchEvent(makeEvent('message', { data }));

    const menu = makeEvent('contextmenu', {});
    document.dispatchEvent(menu);
    result.contextMenuPrevented = menu.defaultPrevented;
    result.background = document.documentElement.style.backgroundColor || null;
    result.colorScheme = document.documentElement.style.colorScheme || null;
    result.bodyMargin = body ? body.style.margin || null : null;
  } catch (e) {
    result.error = String(e && e.stack ? e.stack : e);
  }
  result.desktopShell = window.__CORVELIND_DESKTOP_SHELL__ === true;
  result.hostPtt = window.__CORVELIND_HOST_PTT__ === true;
  result.nativePtt = window.__CORVELIND_MACOS_NATIVE_PTT__ === true;
  result.keydownListeners = window.listenerCount('keydown') - 1;
  result.keyupListeners = window.listenerCount('keyup') - 1;
  result.pttEvents = pttEvents;
  result.customEventsWithInit = constructed.filter((e) => e.withInit).length;
  return result;
}

process.stdout.write(JSON.stringify(input.cases.map(runCase)));
