#!/usr/bin/env node
// The interface's command calls against the native command table: every
// `invoke('name', {...})` under ui/src (tests aside) must name a command the
// table declares, send every key the command requires, and send no key the
// command does not read. A key the call may leave out, or may send as null,
// must be one the command reads as optional.
//
// The native side is read from src/lib/command_table.cpp (which feature tables
// it assembles) and each feature's commands.cpp (its `t.push_back({...})`
// entries). The interface side is parsed with the TypeScript compiler.
//   node tools/check_commands.mjs [repository root]
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const ts = createRequire(resolve(here, '../ui/package.json'))('typescript');

/** The text with comments and string contents blanked, so braces inside them do not count. */
function blankNoise(text) {
  return text.replace(/\/\/[^\n]*|\/\*[\s\S]*?\*\/|"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'/g, (m) =>
    m.startsWith('"') || m.startsWith("'") ? m[0] + ' '.repeat(m.length - 2) + m[0] : ' '.repeat(m.length),
  );
}

/** Index just past the bracket that closes the one at `open`. */
function closing(blank, open) {
  const pairs = { '{': '}', '(': ')', '[': ']' };
  const stack = [];
  for (let i = open; i < blank.length; i++) {
    const c = blank[i];
    if (pairs[c]) stack.push(pairs[c]);
    else if (c === stack[stack.length - 1]) {
      stack.pop();
      if (stack.length === 0) return i + 1;
    }
  }
  return -1;
}

/**
 * The native table: Map name -> {keys: Map key -> optional, where}. Faults met
 * while reading (an entry that cannot be read) go to `faults`.
 */
export function readNativeTable(root, faults) {
  const tableFile = join(root, 'src/lib/command_table.cpp');
  const table = readFileSync(tableFile, 'utf8');
  const features = [...blankNoise(table).matchAll(/\badd_(\w+)_commands\s*\(/g)].map((m) => m[1]);
  const includes = new Map([...table.matchAll(/#include\s+"lib\/(\w+)\/commands\.h"/g)].map((m) => [m[1], m[1]]));
  if (features.length === 0) faults.push(`${relative(root, tableFile)}: assembles no feature table`);
  const commands = new Map();
  const folders = readdirSync(join(root, 'src/lib')).filter((d) => existsSync(join(root, 'src/lib', d, 'commands.cpp')));
  for (const feature of features) {
    const found = folders
      .map((d) => ({ d, file: join(root, 'src/lib', d, 'commands.cpp') }))
      .map(({ d, file }) => ({ d, file, text: readFileSync(file, 'utf8') }))
      .filter(({ text }) => new RegExp(`\\bvoid\\s+add_${feature}_commands\\s*\\(`).test(blankNoise(text)));
    if (found.length !== 1) {
      faults.push(`add_${feature}_commands: defined in ${found.length} commands.cpp files, not one`);
      continue;
    }
    const { d, file, text } = found[0];
    if (!includes.has(d)) faults.push(`${relative(root, tableFile)}: add_${feature}_commands without lib/${d}/commands.h`);
    const blank = blankNoise(text);
    const head = new RegExp(`\\bvoid\\s+add_${feature}_commands\\s*\\([^)]*\\)\\s*\\{`).exec(blank);
    const bodyEnd = closing(blank, head.index + head[0].length - 1);
    const where = relative(root, file);
    for (const m of blank.slice(head.index, bodyEnd).matchAll(/\.push_back\s*\(\s*\{/g)) {
      const open = head.index + m.index + m[0].length - 1;
      const end = closing(blank, open);
      const entry = text.slice(open + 1, end - 1);
      const em = /^\s*"(\w+)"\s*,\s*\{/.exec(entry);
      if (!em) {
        faults.push(`${where}: a table entry whose name and argument list cannot be read: ${entry.slice(0, 60).trim()}`);
        continue;
      }
      const argsOpen = em[0].length - 1;
      const argsText = entry.slice(argsOpen + 1, closing(blankNoise(entry), argsOpen) - 1);
      const keys = new Map();
      const specs = [...argsText.matchAll(/\barg::(\w+)\s*(?:<[^>]*>)?\s*\(\s*"(\w+)"/g)];
      const bare = blankNoise(argsText).replace(/\barg::\w+\s*(?:<[^>]*>)?\s*\([^)]*\)/g, '').replace(/[\s,]/g, '');
      if (bare) faults.push(`${where}: ${em[1]}: an argument that is not arg::kind("key", ...): ${argsText.trim()}`);
      for (const [, kind, key] of specs) keys.set(key, kind.startsWith('optional'));
      if (commands.has(em[1])) faults.push(`${where}: ${em[1]} is declared twice`);
      commands.set(em[1], { keys, where });
    }
  }
  return commands;
}

function listSources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'node_modules' ? [] : listSources(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith('.d.ts') ? [path] : [];
  });
}

const isNullish = (e) =>
  e.kind === ts.SyntaxKind.NullKeyword ||
  (ts.isIdentifier(e) && e.text === 'undefined') ||
  (ts.isBinaryExpression(e) && e.operatorToken.kind === ts.SyntaxKind.QuestionQuestionToken && isNullish(e.right)) ||
  (ts.isConditionalExpression(e) && (isNullish(e.whenTrue) || isNullish(e.whenFalse)));

/**
 * The keys one argument expression sends: [Map key -> {optional, nullable}],
 * or a text saying why it cannot be read.
 */
function sentKeys(expr) {
  while (ts.isParenthesizedExpression(expr) || ts.isAsExpression(expr) || ts.isSatisfiesExpression?.(expr)) expr = expr.expression;
  if (ts.isObjectLiteralExpression(expr)) {
    const keys = new Map();
    for (const p of expr.properties) {
      if (ts.isShorthandPropertyAssignment(p)) keys.set(p.name.text, { optional: false, nullable: false });
      else if (ts.isPropertyAssignment(p) && (ts.isIdentifier(p.name) || ts.isStringLiteral(p.name)))
        keys.set(p.name.text, { optional: false, nullable: isNullish(p.initializer) });
      else return `a property the check cannot name (${p.getText()})`;
    }
    return keys;
  }
  if (ts.isConditionalExpression(expr)) {
    const a = sentKeys(expr.whenTrue);
    const b = sentKeys(expr.whenFalse);
    if (typeof a === 'string') return a;
    if (typeof b === 'string') return b;
    const keys = new Map();
    for (const k of new Set([...a.keys(), ...b.keys()])) {
      const x = a.get(k);
      const y = b.get(k);
      keys.set(k, { optional: !x || !y, nullable: Boolean(x?.nullable || y?.nullable) });
    }
    return keys;
  }
  return `an argument that is not an object literal (${expr.getText()})`;
}

/** Every `invoke(...)` call under ui/src: [{command, keys | reason, where}]. */
export function readWrappers(root) {
  const calls = [];
  for (const file of listSources(join(root, 'ui/src'))) {
    const text = readFileSync(file, 'utf8');
    const src = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, file.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
    const visit = (node) => {
      if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === 'invoke') {
        const line = src.getLineAndCharacterOfPosition(node.getStart()).line + 1;
        const where = `${relative(root, file)}:${line}`;
        const [name, args, ...rest] = node.arguments;
        if (!name || !ts.isStringLiteralLike(name)) {
          // invoke's own definition forwards its parameter; only literal names are calls of a command.
          if (!(name && ts.isIdentifier(name) && relative(root, file) === 'ui/src/native/ipc.ts'))
            calls.push({ command: null, reason: `a command name that is not a string literal (${node.getText()})`, where });
        } else if (rest.length > 0) {
          calls.push({ command: name.text, reason: 'more than two arguments', where });
        } else {
          const keys = args ? sentKeys(args) : new Map();
          calls.push(typeof keys === 'string' ? { command: name.text, reason: keys, where } : { command: name.text, keys, where });
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(src);
  }
  return calls;
}

/** Every difference between the calls and the table, as lines. */
export function check(root) {
  const faults = [];
  const table = readNativeTable(root, faults);
  const calls = readWrappers(root);
  if (calls.length === 0) faults.push('ui/src: no invoke call found');
  for (const call of calls) {
    if (call.reason) {
      faults.push(`${call.where}: ${call.command ?? '?'}: ${call.reason}`);
      continue;
    }
    const spec = table.get(call.command);
    if (!spec) {
      faults.push(`${call.where}: ${call.command} is not in the native command table`);
      continue;
    }
    for (const [key, optional] of spec.keys) {
      const sent = call.keys.get(key);
      if (!sent && !optional) faults.push(`${call.where}: ${call.command} does not send the required key ${key} (${spec.where})`);
    }
    for (const [key, sent] of call.keys) {
      if (!spec.keys.has(key)) {
        faults.push(`${call.where}: ${call.command} sends ${key}, which the command does not read (${spec.where})`);
        continue;
      }
      const optional = spec.keys.get(key);
      if (sent.optional && !optional) faults.push(`${call.where}: ${call.command} may leave out ${key}, which the command requires`);
      if (sent.nullable && !optional) faults.push(`${call.where}: ${call.command} may send ${key} as null, which the command requires`);
    }
  }
  return faults;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = resolve(process.argv[2] ?? join(here, '..'));
  const faults = check(root);
  for (const f of faults) console.error(f);
  if (faults.length > 0) {
    console.error(`command check: ${faults.length} difference(s) between the interface's calls and the native table`);
    process.exit(1);
  }
  console.log('command check: every interface call matches the native table');
}
