// Helpers of the fixture pages: reports to the fixture server, and bridge calls that
// never throw.
function report(kind, fields) {
  var body = Object.assign({ kind: kind, href: location.href }, fields || {});
  return fetch('/report', { method: 'POST', body: JSON.stringify(body) });
}

function call(key, args) {
  if (typeof window.__corvelindInvoke !== 'function') return Promise.resolve({ missing: true });
  return window.__corvelindInvoke(key, args).then(
    function (value) { return { ok: true, value: value }; },
    function (error) { return { ok: false, error: error }; });
}

function param(name) { return new URLSearchParams(location.search).get(name); }

function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
