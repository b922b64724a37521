// The page initialization scripts every window of the shell runs at document start.
#include "core/window_recipe.h"

namespace core {

// Marks the page as running in the shell, and on a Mac keeps the page's own key handling
// from seeing the push-to-talk key: push-to-talk comes from the shell's system-wide tap.
const char* const HOST_PTT_BRIDGE_SCRIPT = R"JS((function () {
  window.__CORVELIND_DESKTOP_SHELL__ = true;
  if (window.__CORVELIND_HOST_PTT__) return;
  window.__CORVELIND_HOST_PTT__ = true;

  var host = window.chrome ? window.chrome.webview : undefined;
  if (host && typeof host.addEventListener === 'function') {
    host.addEventListener('message', function (e) {
      if (e.data === 'corvelind-ptt-down') {
        window.dispatchEvent(new CustomEvent('mdt-radio-ptt-start'));
      } else if (e.data === 'corvelind-ptt-up') {
        window.dispatchEvent(new CustomEvent('mdt-radio-ptt-stop'));
      }
    });
  }

  var nav = window.navigator || {};
  var platform = String(nav.platform || '').toLowerCase();
  var agent = String(nav.userAgent || '').toLowerCase();
  if (platform.indexOf('mac') === -1 && agent.indexOf('mac os x') === -1) return;
  window.__CORVELIND_MACOS_NATIVE_PTT__ = true;

  var STORAGE = 'radio_ptt_key';
  function norm(s) {
    return String(s || '').trim().toLowerCase();
  }
  function pttKey() {
    try {
      var stored = window.localStorage.getItem(STORAGE);
      return stored ? String(stored) : '`';
    } catch (e) {
      return '`';
    }
  }
  function matchKey(e, key) {
    key = String(key || '').trim();
    if (!key) return false;
    if (norm(e.key) === norm(key)) return true;
    if (norm(e.code) === norm(key)) return true;
    if (key === 'Tab' && e.code === 'Tab') return true;
    if (key === '`' && (e.code === 'Backquote' || e.key === '`' || e.key === '~')) return true;
    if (key === 'CapsLock' && e.code === 'CapsLock') return true;
    if (/^[A-Za-z]$/.test(key) && e.code === 'Key' + key.toUpperCase()) return true;
    if (/^[0-9]$/.test(key) && e.code === 'Digit' + key) return true;
    return false;
  }
  function blockPttKeyboard(e) {
    if (!matchKey(e, pttKey())) return;
    if (e.type === 'keydown' && e.repeat) return;
    e.preventDefault();
    e.stopImmediatePropagation();
  }
  window.addEventListener('keydown', blockPttKeyboard, true);
  window.addEventListener('keyup', blockPttKeyboard, true);
})();)JS";

// The three background scripts are fixed texts, byte for byte: the site's pages are written
// against exactly these statements. Make what runs them cheaper, never the texts.
const char* const DARK_BACKGROUND_SCRIPT =
    "try{document.documentElement.style.backgroundColor='#040507';document.documentElement.style.colorScheme="
    "'dark';if(document.body){document.body.style.backgroundColor='#040507';}}catch(e){}";

const char* const TRANSPARENT_BACKGROUND_SCRIPT =
    "try{document.documentElement.style.backgroundColor='transparent';document.documentElement.style."
    "colorScheme='dark';if(document.body){document.body.style.backgroundColor='transparent';}}catch(e){}";

const char* const TRANSPARENT_NO_CONTEXT_MENU_SCRIPT =
    "try{document.documentElement.style.backgroundColor='transparent';document.documentElement.style."
    "colorScheme='dark';if(document.body){document.body.style.backgroundColor='transparent';document.body."
    "style.margin='0';}document.addEventListener('contextmenu',function(e){e.preventDefault();},true);}catch(e)"
    "{}";

}  // namespace core
