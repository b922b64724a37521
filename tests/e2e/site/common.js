// Helpers of the fixture pages: reports to the fixture server, and bridge calls that
// never throw.
// A page's reports are sent one after another: two in flight at once could reach the server
// the other way round, and tests read them in the order the page saw things.
var reportsSent = Promise.resolve();
function report(kind, fields) {
  var body = JSON.stringify(Object.assign({ kind: kind, href: location.href }, fields || {}));
  var sent = reportsSent.then(function () { return fetch('/report', { method: 'POST', body: body }); });
  reportsSent = sent.catch(function () {});
  return sent;
}

function call(key, args) {
  if (typeof window.__corvelindInvoke !== 'function') return Promise.resolve({ missing: true });
  return window.__corvelindInvoke(key, args).then(
    function (value) { return { ok: true, value: value }; },
    function (error) { return { ok: false, error: error }; });
}

function param(name) { return new URLSearchParams(location.search).get(name); }

function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }

// Once loaded, the page asks its top frame, one address after another, to go to another
// host, which the shell refuses; then it reports whether it stayed. Only where a test
// substitutes the count.
function refuseOnLoad(page, count) {
  var n = Number(count) || 0;
  if (!n) return;
  var documentId = Math.random();
  window.__documentId = documentId;
  window.addEventListener('load', async function () {
    for (var i = 0; i < n; ++i) {
      location.href = 'http://localhost:' + location.port + '/overlay-case-' + page + '-' + i;
      await sleep(100);
    }
    await sleep(1000);
    await report('overlay-refusals', { page: page, path: location.pathname, same_document: window.__documentId === documentId });
  });
}

// Once loaded, the page reports its background, whether its context menu is kept, and every
// distinct answer of many calls made at once, while other windows call as well; then it may
// go elsewhere. Only where a test asks for it.
function probeOnLoad(page, leaveTo) {
  window.addEventListener('load', async function () {
    var menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(menu);
    var answers = await burst('get_desktop_site_chanel');
    await report('probe', { page: page, background: document.documentElement.style.backgroundColor,
                            menu_blocked: menu.defaultPrevented, answers: answers });
    if (/^http/.test(leaveTo)) location.href = leaveTo;
  });
}

// Rounds of calls made at once; the distinct answers, as JSON texts.
async function burst(key) {
  var seen = {};
  for (var round = 0; round < 30; round++) {
    var answers = await Promise.all(Array.from({ length: 20 }, function () { return call(key); }));
    answers.forEach(function (a) { seen[JSON.stringify(a)] = true; });
    await sleep(50);
  }
  return Object.keys(seen);
}

// Each push-to-talk event the shell dispatches to the page, reported. Only where a test
// substitutes "yes".
function reportPtt(page, wanted) {
  if (wanted !== 'yes') return;
  ['mdt-radio-ptt-start', 'mdt-radio-ptt-stop'].forEach(function (type) {
    window.addEventListener(type, function () { report('ptt', { type: type, page: page }); });
  });
}

// Once loaded, the page reports the size it is laid out at, in CSS pixels, and its device
// pixel ratio. Only where a test substitutes "yes".
function layoutOnLoad(page, wanted) {
  if (wanted !== 'yes') return;
  window.addEventListener('load', function () {
    report('layout', { page: page, width: innerWidth, height: innerHeight, ratio: devicePixelRatio });
  });
}
