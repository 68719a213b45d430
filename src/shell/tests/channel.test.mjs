// The page's end of the command channel (src/shell/channel.js), run in a
// fresh realm as the window runs it: before any page script, over a stand-in
// for the view's script message handler. Its type check runs here too.
//   node --test src/shell/tests/channel.test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { webcrypto } from 'node:crypto';

const here = dirname(fileURLToPath(import.meta.url));
const scriptPath = join(here, '..', 'channel.js');
const script = readFileSync(scriptPath, 'utf8');
const table = JSON.parse(readFileSync(join(here, 'channel_cases.json'), 'utf8'));

/** A text of the case table with its shorthands written out. */
function expand(text) {
  return text
    .replace(/«(\w+)»/g, (_, name) => table.texts[name])
    .replace(/«([^*«»]+)\*(\d+)»/g, (_, unit, times) => unit.repeat(Number(times)));
}
const expandAll = (v) =>
  typeof v === 'string'
    ? expand(v)
    : Array.isArray(v)
      ? v.map(expandAll)
      : v !== null && typeof v === 'object'
        ? Object.fromEntries(Object.entries(v).map(([k, x]) => [expand(k), expandAll(x)]))
        : v;

/** Plain data of this realm from a value of the page's. */
const plain = (v) => JSON.parse(JSON.stringify(v));

/**
 * A page with the handler "morv" and the channel script run in it, as the
 * window adds it. `answer(message)` stands for the native side: its return
 * value (or thrown error) is what postMessage gives.
 */
function page(answer = () => Promise.resolve('null'), { handler = true } = {}) {
  const posted = [];
  // Node 18 has no global crypto; its webcrypto is the one the view's engine has.
  const ctx = vm.createContext({ crypto: webcrypto, TextDecoder });
  vm.runInContext('window = globalThis;', ctx);
  // The view's engine has it; Node 18's does not.
  if (vm.runInContext('typeof "".isWellFormed', ctx) !== 'function') {
    vm.runInContext(
      'Object.defineProperty(String.prototype, "isWellFormed", {value: function () {' +
        ' return /^(?:[^\\uD800-\\uDFFF]|[\\uD800-\\uDBFF][\\uDC00-\\uDFFF])*$/.test(this); }});',
      ctx,
    );
  }
  if (handler) {
    ctx.webkit = {
      messageHandlers: {
        morv: {
          postMessage(m) {
            posted.push(m);
            return answer(m);
          },
        },
      },
    };
  }
  vm.runInContext(`(function(){\n${script}\ninstallChannel("morv", "__MORV_IPC__", 4096);\n})();\n`, ctx, {
    filename: scriptPath,
  });
  return { ctx, posted, invoke: (...a) => ctx.__MORV_IPC__.invoke(...a) };
}

/** What one call put on the handler: its text and the strings beside it. */
function written(m) {
  const w = plain({ cmd: m.cmd, text: m.text, pointers: m.pointers, strings: m.strings });
  return {
    cmd: w.cmd,
    json: w.text,
    beside: w.pointers ? w.pointers.map((p, i) => [p, w.strings[i]]) : [],
    keys: Object.keys(m).sort(),
  };
}

test('the script writes each argument value of the case table as the dispatcher reads it', async () => {
  const p = page();
  const cases = table.cases.filter((c) => 'args' in c);
  assert.ok(cases.length > 0);
  for (const c of cases) {
    p.posted.length = 0;
    // The value as the page makes it, in the page's realm.
    const args = vm.runInContext(`(${JSON.stringify(expandAll(c.args))})`, p.ctx);
    await p.invoke(c.command, args);
    const w = written(p.posted[0]);
    assert.equal(w.cmd, c.command, c.why);
    assert.equal(w.json, expand(c.json), c.why);
    assert.deepEqual(w.beside, expandAll(c.beside ?? []), c.why);
    // Nothing beside: the call holds no empty lists either.
    assert.deepEqual(w.keys, w.beside.length ? ['cmd', 'pointers', 'strings', 'text'] : ['cmd', 'text'], c.why);
  }
});

test('values the case table cannot hold are written as the dispatcher expects', async () => {
  const p = page();
  const long = 'v'.repeat(5000);
  const rows = [
    // No arguments: an empty object.
    { src: 'undefined', json: '{}', beside: [] },
    { src: 'null', json: '{}', beside: [] },
    // A lone surrogate has no UTF-8 form: it stays in the text, escaped, where the reader refuses it.
    { src: `({text: '\\ud800' + '${long}'})`, json: `{"text":"\\ud800${long}"}`, beside: [] },
    // One object in two places: each place is its own pointer.
    {
      src: `(() => { const o = {s: '${long}'}; return {a: o, b: [o]}; })()`,
      json: '{"a":{"s":""},"b":[{"s":""}]}',
      beside: [
        ['/a/s', long],
        ['/b/0/s', long],
      ],
    },
    // What toJSON gives is what is written, and its strings are found in place.
    { src: `({d: {toJSON() { return {t: '${long}'}; }}})`, json: '{"d":{"t":""}}', beside: [['/d/t', long]] },
  ];
  for (const r of rows) {
    p.posted.length = 0;
    await p.invoke('echo', vm.runInContext(r.src, p.ctx));
    const w = written(p.posted[0]);
    assert.equal(w.json, r.json, r.src.slice(0, 40));
    assert.deepEqual(w.beside, r.beside, r.src.slice(0, 40));
  }
});

test('a secret goes as its bytes masked with a pad, and every array holding it is zero-filled', async () => {
  let atPost;
  const p = page((m) => {
    atPost = plain({ pads: m.pads.map((a) => [...a]), masked: m.masked.map((a) => [...a]) });
    return Promise.resolve('null');
  });
  const long = 'p'.repeat(5000);
  const args = vm.runInContext(
    `({password: new Uint8Array(${JSON.stringify([...Buffer.from('pw-é')])}), req: {old_password: new Uint8Array(0),` +
      ` note: '${long}'}, n: 1})`,
    p.ctx,
  );
  const given = [args.password, args.req.old_password];
  await p.invoke('vault_unlock', args);
  const m = p.posted[0];
  assert.equal(m.text, '{"password":"","req":{"old_password":"","note":""},"n":1}');
  assert.deepEqual(written(m).beside, [['/req/note', long]]);
  assert.deepEqual(plain(m.secrets), ['/password', '/req/old_password']);
  const texts = atPost.pads.map((pad, i) => Buffer.from(pad.map((b, k) => b ^ atPost.masked[i][k])).toString('utf8'));
  assert.deepEqual(texts, ['pw-é', '']);
  // The text itself was never posted: not in the masked bytes.
  assert.notDeepEqual(atPost.masked[0], [...Buffer.from('pw-é')]);
  for (const a of [...given, ...m.pads, ...m.masked]) assert.ok(a.every((b) => b === 0));
});

test('an argument with no JSON form is refused as a malformed call and never posted', async () => {
  const p = page();
  for (const src of ['({n: 1n})', '(() => { const o = {}; o.self = o; return o; })()', '(() => {})', 'Symbol("s")']) {
    await assert.rejects(p.invoke('app_version', vm.runInContext(src, p.ctx)), (e) => e === 'malformed call', src);
  }
  assert.equal(p.posted.length, 0);
});

test('answers reach the page as values and errors as plain texts', async () => {
  const rows = [
    { answer: () => Promise.resolve('{"a":[1,"x"]}'), ok: { a: [1, 'x'] } },
    { answer: () => Promise.resolve('"text"'), ok: 'text' },
    { answer: () => Promise.resolve('not json'), err: 'invalid result' },
    // A result holding a secret comes as its bytes masked with a pad.
    {
      answer: () => {
        const text = [...Buffer.from('"phrase é"')];
        const pad = text.map((_, i) => (i * 37 + 11) & 255);
        return Promise.resolve({ pad, masked: text.map((b, i) => b ^ pad[i]) });
      },
      ok: 'phrase é',
    },
    { answer: () => Promise.resolve({ pad: [1], masked: [1, 2] }), err: 'invalid result' },
    { answer: () => Promise.reject(new Error('vault is locked')), err: 'vault is locked' },
    { answer: () => Promise.reject('plain'), err: 'plain' },
    {
      answer: () => {
        throw new Error('post failed');
      },
      err: 'post failed',
    },
    {
      answer: () => {
        throw 7;
      },
      err: '7',
    },
  ];
  for (const r of rows) {
    const p = page(r.answer);
    const got = await p.invoke('x', {}).then(
      (v) => ({ ok: plain(v) }),
      (e) => ({ err: e }),
    );
    assert.deepEqual(got, 'ok' in r ? { ok: r.ok } : { err: r.err });
  }
  // A name that has no text form is refused with what converting it threw.
  const p = page();
  const name = vm.runInContext('({toString() { throw new Error("no name"); }})', p.ctx);
  await assert.rejects(p.invoke(name, {}), (e) => e === 'no name');
  assert.equal(p.posted.length, 0);
});

test('the global is fixed and keeps the intrinsics it was defined with', async () => {
  const p = page((m) => Promise.resolve(m.text));
  const d = vm.runInContext('Object.getOwnPropertyDescriptor(window, "__MORV_IPC__")', p.ctx);
  assert.equal(d.writable, false);
  assert.equal(d.configurable, false);
  assert.equal(d.enumerable, false);
  assert.equal(vm.runInContext('Object.isFrozen(window.__MORV_IPC__)', p.ctx), true);
  // A page script that replaces the JSON functions, Map and the handler's
  // post afterwards changes nothing the channel does.
  vm.runInContext(
    'window.__MORV_IPC__ = null; JSON.parse = () => "forged"; JSON.stringify = () => "{}"; Map = null;' +
      ' webkit.messageHandlers.morv.postMessage = () => Promise.resolve("\\"forged\\"");',
    p.ctx,
  );
  const long = 'w'.repeat(5000);
  const back = await p.invoke('echo', vm.runInContext(`({a: {s: '${long}'}})`, p.ctx));
  assert.deepEqual(plain(back), { a: { s: '' } });
  assert.deepEqual(written(p.posted[0]).beside, [['/a/s', long]]);
});

test('a page without the handler gets no global', () => {
  const p = page(undefined, { handler: false });
  assert.equal(vm.runInContext('"__MORV_IPC__" in window', p.ctx), false);
});

test('the script passes the strict type check', () => {
  const ts = createRequire(join(here, '..', '..', '..', 'ui', 'package.json'))('typescript');
  const program = ts.createProgram([scriptPath], {
    allowJs: true,
    checkJs: true,
    noEmit: true,
    strict: true,
    noUnusedLocals: true,
    noUnusedParameters: true,
    noImplicitReturns: true,
    target: ts.ScriptTarget.ES2020,
    lib: ['lib.es2020.d.ts', 'lib.dom.d.ts', 'lib.esnext.string.d.ts'],
    types: [],
  });
  const problems = ts.getPreEmitDiagnostics(program).map((d) => ts.flattenDiagnosticMessageText(d.messageText, '\n'));
  assert.deepEqual(problems, []);
});
