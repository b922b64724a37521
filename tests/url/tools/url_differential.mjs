// Differential check: generates and mutates URL inputs, parses them with url_dump and
// with Node's WHATWG URL class, and compares href, origin and every component, also
// after the pathname, search and hash setters.
//
// usage: node url_differential.mjs <url_dump> <urltestdata.json>
// env:   URL_DIFF_COUNT (default 4000), URL_DIFF_SEED (default 3)
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [dumpPath, dataPath] = process.argv.slice(2);
if (!dumpPath || !dataPath) {
  console.error('usage: node url_differential.mjs <url_dump> <urltestdata.json>');
  process.exit(2);
}
const count = Number(process.env.URL_DIFF_COUNT || 4000);
let state = Number(process.env.URL_DIFF_SEED || 3) >>> 0;

// mulberry32: small, seedable, so a failing run can be replayed.
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];
const int = (n) => Math.floor(random() * n);

const typical = [
  'https://corvelind.app/select-department?return=/mdt&shell=desktop',
  'https://user:pw@corvelind.app:8443/old?x=1#frag',
  'corvelind://auth?token=abc.def&state=1',
  'about:blank',
  'file:///C:/Users/x/file.txt',
  'file://server/share/dir/',
  'http://[::ffff:192.168.0.1]:8080/a/../b/./c',
  'http://0x7f.1/',
  'ws://example.org:80/chat',
  'blob:https://corvelind.app/uuid',
  'sc://opaque.host:99/p?q#f',
  'mailto:someone@example.org?subject=hi',
  '../up/one?q',
  '//other.host/path',
  '?only=query',
  '#only-fragment',
];
const fromData = JSON.parse(readFileSync(dataPath, 'utf8'))
  .filter((e) => typeof e === 'object')
  .map((e) => e.input);
const seeds = typical.concat(fromData);

const bases = [
  null,
  'https://corvelind.app/a/b?c#d',
  'http://user:pw@host:8080/p/q?x',
  'file:///C:/dir/file',
  'file://host/dir/',
  'sc://host/path/leaf',
  'nonspecial:/p/q',
  'about:blank',
];

const fragments = [
  '/', '//', '\\', ':', '@', '?', '#', '%', '%2e', '%2E', '.', '..', '/./', '/../', '[', ']',
  '::', '0x', '0', '1', '255', '256', '4294967295', '%25', '%41', '%zz', ' ', '\t', '\n', 'a',
  'Z', 'localhost', 'C:', 'c|', 'file:', 'http:', 'https:', 'ws:', 'sc:', 'blob:', '[::1]',
  '[1:2::3]', '[::1.2.3.4]', '^', '|', '`', '{', '}', '<', '>', '"', "'", '+', '&', '=', ';',
  '~', '!', '$', '*', ',', '\u0000', '\u001f', '\u007f', '\u00a0', 'é', 'ß', '中', '😀',
  '\ufffd', '@@', ':80', ':443', ':65536', ':0',
];

function mutate(s) {
  const ops = 1 + int(3);
  for (let k = 0; k < ops; k++) {
    const at = int(s.length + 1);
    switch (int(5)) {
      case 0: s = s.slice(0, at) + pick(fragments) + s.slice(at); break;
      case 1: s = s.slice(0, at) + s.slice(at + 1 + int(4)); break;
      case 2: s = s.slice(0, at) + pick(fragments) + s.slice(at + 1); break;
      case 3: s = s.slice(0, at) + pick(seeds).slice(int(8)); break;
      default: s = pick(fragments) + s; break;
    }
  }
  return s;
}

function makeCase() {
  const input = (random() < 0.15 ? pick(seeds) : mutate(pick(seeds))).toWellFormed();
  const c = { input, base: random() < 0.5 ? null : pick(bases) };
  if (random() < 0.3) {
    const value = mutate(pick(['/new/path', '?a=1&b', '#h', 'x', '', '/'])).toWellFormed();
    c.set = { [pick(['pathname', 'search', 'hash'])]: value };
  }
  return c;
}

const fields = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname',
  'port', 'pathname', 'search', 'hash'];

function components(u) {
  const out = {};
  for (const f of fields) out[f] = u[f];
  return out;
}

function nodeResult(c) {
  let u;
  try {
    u = c.base === null ? new URL(c.input) : new URL(c.input, c.base);
  } catch {
    return { failure: true };
  }
  const out = components(u);
  if (c.set) {
    if ('pathname' in c.set) u.pathname = c.set.pathname;
    if ('search' in c.set) u.search = c.set.search;
    if ('hash' in c.set) u.hash = c.set.hash;
    out.after_set = components(u);
  }
  return out;
}

function differences(ours, theirs, prefix = '') {
  const diffs = [];
  if (Boolean(ours.failure) !== Boolean(theirs.failure)) return [`${prefix}failure`];
  if (ours.failure) return diffs;
  for (const f of fields) if (ours[f] !== theirs[f]) diffs.push(prefix + f);
  if (ours.after_set || theirs.after_set) {
    diffs.push(...differences(ours.after_set || {}, theirs.after_set || {}, 'after_set.'));
  }
  return diffs;
}

// Known, explained differences. Node's parser is not the reference: the data set is.
// Each rule is narrow: it names the inputs it covers and the fields it may excuse.
const onlyIn = (diffs, allowed) => diffs.every((d) => allowed.includes(d.replace('after_set.', '')));
const special = ['http:', 'https:', 'ws:', 'wss:', 'ftp:', 'file:'];

function explain(c, ours, theirs, diffs) {
  const cleaned = c.input.replace(/[\t\n\r]/g, '').replace(/^[\x00-\x20]+/, '');
  // Node 20 resolves an input without a scheme against a base with an opaque path
  // (new URL(".#i", "about:blank")); such a base only takes "#...".
  if (ours.failure && !theirs.failure && c.base !== null && /^[a-z][a-z0-9+.-]*:[^/]/i.test(c.base) &&
      !/^([a-z][a-z0-9+.-]*:|#)/i.test(cleaned)) {
    return 'node-opaque-base';
  }
  // IDNA: Node maps by UTS #46; this library uses libidn2, which applies IDNA2008's
  // code point rules (symbols such as emoji are disallowed there).
  const domainFailure = ours.failure ? ours.reason === 'invalid domain' : theirs.failure === true;
  if (/[^\x00-\x7f]|xn--|%[89a-f][0-9a-f]/i.test(c.input) &&
      (domainFailure || (!ours.failure && (ours.hostname !== theirs.hostname || ours.origin !== theirs.origin))) &&
      onlyIn(diffs, ['failure', 'href', 'origin', 'host', 'hostname'])) {
    return 'idna';
  }
  // Node 20 leaves ".." after a segment starting with "." unresolved, and drops the
  // trailing "/" when ".." climbs past the root of a non-special URL.
  const dotSegment = /(^|[\/\\])(\.|%2e){1,2}([\/\\?#]|$)/i;
  if (!ours.failure && dotSegment.test(cleaned) && onlyIn(diffs, ['href', 'pathname'])) {
    return 'node-dot-segments';
  }
  if (!ours.failure && c.set && 'pathname' in c.set &&
      dotSegment.test(c.set.pathname.replace(/[\t\n\r]/g, '')) &&
      diffs.every((d) => ['after_set.href', 'after_set.pathname'].includes(d))) {
    return 'node-dot-segments';
  }
  // Node 20's pathname setter drops the query and fragment when the new path starts
  // with "//" on a URL without a host (serialized with "/."); it only replaces the path.
  if (!ours.failure && c.set && 'pathname' in c.set && ours.after_set.search === ours.search &&
      ours.after_set.hash === ours.hash && ours.after_set.href.startsWith(`${ours.protocol}/.//`) &&
      diffs.every((d) => ['after_set.href', 'after_set.search', 'after_set.hash'].includes(d))) {
    return 'node-pathname-setter-query';
  }
  // Opaque paths: a space before "?" or "#" is now kept as "%20" so the path cannot
  // end in a space; Node still keeps the bare space (and strips it in setters).
  if (!ours.failure && !special.includes(ours.protocol) && !ours.pathname.startsWith('/') &&
      c.input.includes(' ') && onlyIn(diffs, ['href', 'pathname'])) {
    return 'opaque-path-space';
  }
  return null;
}

const cases = Array.from({ length: count }, makeCase);
const run = spawnSync(dumpPath, [], {
  input: cases.map((c) => JSON.stringify(c)).join('\n') + '\n',
  maxBuffer: 256 * 1024 * 1024,
  encoding: 'utf8',
});
if (run.status !== 0) {
  console.error(`url_dump exited with ${run.status}${run.signal ? ` (${run.signal})` : ''}`);
  console.error(run.stderr);
  process.exit(1);
}
const lines = run.stdout.split('\n').filter((l) => l.length > 0);
if (lines.length !== cases.length) {
  console.error(`url_dump answered ${lines.length} of ${cases.length} inputs`);
  process.exit(1);
}

let passed = 0;
let failed = 0;
const explained = {};
const shown = [];
cases.forEach((c, i) => {
  const ours = JSON.parse(lines[i]);
  const theirs = nodeResult(c);
  const diffs = differences(ours, theirs);
  if (diffs.length === 0) {
    passed++;
    return;
  }
  const why = explain(c, ours, theirs, diffs);
  if (why) {
    explained[why] = (explained[why] || 0) + 1;
    if (process.env.URL_DIFF_VERBOSE) console.log(why, JSON.stringify({ case: c, diffs, ours, node: theirs }));
    passed++;
    return;
  }
  failed++;
  if (shown.length < 25) shown.push({ case: c, diffs, ours, node: theirs });
});

for (const s of shown) console.log(JSON.stringify(s));
console.log(`explained differences: ${JSON.stringify(explained)}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
