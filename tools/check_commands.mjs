#!/usr/bin/env node
// The interface's command calls against the native command table: every
// `invoke('name', {...})` under ui/src (tests aside) must name a command the
// table declares, send every key the command requires, and send no key the
// command does not read. A key the call may leave out, or may send as null,
// must be one the command reads as optional. The value of a record argument
// (`arg::record<T>`, `arg::record_list<T>`) is compared field by field with
// the record, nested records, lists of records and each kind of a tagged
// record too: the record reader skips a member it does not declare, so a
// misspelt field would otherwise go unnoticed until it mattered. A record is
// sent as an object, never as the array form the reader also takes.
//
// The native side is read from src/lib/command_table.cpp (which feature tables
// it assembles), each feature's commands.cpp (its `t.push_back({...})`
// entries), records.cpp (MORV_REQ, MORV_DEF and MORV_BY_NAME, in declaration
// order) and records.h (the fields' types). The interface side is read with the
// TypeScript compiler: the type of what each call sends, whatever builds it.
//   node tools/check_commands.mjs [repository root]
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, relative, resolve } from 'node:path';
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
      const records = new Map();
      const specs = [...argsText.matchAll(/\barg::(\w+)\s*(?:<\s*([\w:]+)\s*>)?\s*\(\s*"(\w+)"/g)];
      const bare = blankNoise(argsText).replace(/\barg::\w+\s*(?:<[^>]*>)?\s*\([^)]*\)/g, '').replace(/[\s,]/g, '');
      if (bare) faults.push(`${where}: ${em[1]}: an argument that is not arg::kind("key", ...): ${argsText.trim()}`);
      for (const [, kind, type, key] of specs) {
        keys.set(key, kind.startsWith('optional'));
        if (kind === 'record' || kind === 'record_list') records.set(key, { type: type ?? '', list: kind === 'record_list' });
      }
      if (commands.has(em[1])) faults.push(`${where}: ${em[1]} is declared twice`);
      commands.set(em[1], { keys, records, where });
    }
  }
  return commands;
}

// The member that names the kind of a tagged record (the sign intent's "kind").
const TAG = 'kind';

/** Header files under `dir` (recursively). */
function listHeaders(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return listHeaders(path);
    return name.endsWith('.h') ? [path] : [];
  });
}

/** Each `struct Name { ... };` of a header, top level or nested: Map name -> Map field -> C++ type text. */
function readStructs(text) {
  const blank = blankNoise(text);
  const structs = new Map();
  for (const m of blank.matchAll(/\bstruct\s+(\w+)\s*\{/g)) {
    const open = m.index + m[0].length - 1;
    let body = blank.slice(open + 1, closing(blank, open) - 1);
    // Nested structs are read on their own; their bodies are not fields here.
    body = body.replace(/\{[^{}]*\}/g, (b) => ' '.repeat(b.length));
    const fields = new Map();
    for (const statement of body.split(';')) {
      const st = statement.replace(/\bstruct\s+\w+\s*/g, '').trim();
      if (!st || /^(using|static|friend|template)\b/.test(st) || st.includes('(')) continue;
      const d = /^((?:const\s+)?[\w:]+(?:\s*<[^;]*>)?)\s+([\s\S]+)$/.exec(st);
      if (!d) continue;
      for (const piece of d[2].split(',')) {
        const name = /^\s*(\w+)/.exec(piece)?.[1];
        if (name) fields.set(name, d[1].replace(/\s+/g, ''));
      }
    }
    structs.set(m[1], fields);
  }
  return structs;
}

/**
 * The kinds of a tagged record (a struct holding `using Value = std::variant<...>`,
 * followed in its header by the array of kind texts in the variant's order):
 * Map kind -> alternative name, or a reason.
 */
function readKinds(root, name) {
  for (const file of [...listHeaders(join(root, 'vault/include')), ...listHeaders(join(root, 'src/lib'))]) {
    const text = readFileSync(file, 'utf8');
    const blank = blankNoise(text);
    const head = new RegExp(`\\bstruct\\s+${name}\\s*\\{`).exec(blank);
    if (!head) continue;
    const open = head.index + head[0].length - 1;
    const end = closing(blank, open);
    const variant = /\busing\s+Value\s*=\s*std::variant\s*<([^>]*)>/.exec(blank.slice(open, end));
    const kinds = /std::array\s*<\s*std::string_view\s*,\s*\d+\s*>\s*\w+\s*=\s*\{([^}]*)\}/.exec(text.slice(end));
    if (!variant || !kinds) return `${relative(root, file)}: ${name} has no variant with an array of kind texts after it`;
    const alternatives = variant[1].split(',').map((a) => a.trim());
    const texts = [...kinds[1].matchAll(/"([^"]*)"/g)].map((k) => k[1]);
    if (texts.length !== alternatives.length) return `${relative(root, file)}: ${name} has ${alternatives.length} alternatives and ${texts.length} kinds`;
    return new Map(texts.map((k, i) => [k, `${name}::${alternatives[i]}`]));
  }
  return `${name}: no header declares it`;
}

/**
 * The request records as the reader knows them, from every feature's
 * records.cpp (MORV_REQ, MORV_DEF and MORV_BY_NAME, in declaration order) and records.h
 * (the fields' types): Map name -> {fields: Map field -> {defaulted,
 * nullable, nested}, where}. `nested` is {record, list} for a record field
 * (or an array of records) and {kinds} for a tagged record.
 */
export function readNativeRecords(root, faults) {
  const records = new Map();
  const types = new Map();
  const folders = readdirSync(join(root, 'src/lib')).filter((d) => existsSync(join(root, 'src/lib', d, 'records.cpp')));
  for (const d of folders) {
    const file = join(root, 'src/lib', d, 'records.cpp');
    const where = relative(root, file);
    const blank = blankNoise(readFileSync(file, 'utf8'));
    const aliases = new Map([...blank.matchAll(/\busing\s+(\w+)\s*=\s*([\w:]+)\s*;/g)].map((m) => [m[1], m[2]]));
    for (const [, presence, owner, field] of blank.matchAll(/\bMORV_(REQ|DEF|BY_NAME)\s*\(\s*([\w:]+)\s*,\s*(\w+)\s*\)/g)) {
      const [first, ...rest] = owner.split('::');
      const name = [aliases.get(first) ?? first, ...rest].join('::');
      if (!records.has(name)) records.set(name, { fields: new Map(), where });
      const fields = records.get(name).fields;
      if (fields.has(field)) faults.push(`${where}: ${name} lists ${field} twice`);
      fields.set(field, { defaulted: presence !== 'REQ', nullable: false, nested: null });
    }
    const header = join(root, 'src/lib', d, 'records.h');
    if (existsSync(header)) for (const [n, f] of readStructs(readFileSync(header, 'utf8'))) types.set(n, f);
  }
  const kindsOf = new Map();
  for (const [name, record] of records) {
    if (name.includes('::')) continue;  // an alternative of a tagged record: plain fields
    const declared = types.get(name);
    if (!declared) {
      faults.push(`${record.where}: ${name}: no records.h beside it declares the struct`);
      continue;
    }
    for (const [field, f] of record.fields) {
      let t = declared.get(field) ?? '';
      const opt = /^std::optional<(.*)>$/.exec(t);
      if (opt) [f.nullable, t] = [true, opt[1]];
      const vec = /^std::vector<(.*)>$/.exec(t);
      const base = (vec ? vec[1] : t).split('::').pop();
      if (records.has(base)) f.nested = { record: base, list: Boolean(vec) };
      else if ([...records.keys()].some((n) => n.startsWith(`${base}::`))) {
        if (!kindsOf.has(base)) kindsOf.set(base, readKinds(root, base));
        const kinds = kindsOf.get(base);
        if (typeof kinds === 'string') faults.push(`${record.where}: ${name}.${field}: ${kinds}`);
        else f.nested = { kinds, list: Boolean(vec) };
      }
    }
  }
  return records;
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
      if (ts.isShorthandPropertyAssignment(p)) keys.set(p.name.text, { optional: false, nullable: false, values: [p.name] });
      else if (ts.isPropertyAssignment(p) && (ts.isIdentifier(p.name) || ts.isStringLiteral(p.name)))
        keys.set(p.name.text, { optional: false, nullable: isNullish(p.initializer), values: [p.initializer] });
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
      keys.set(k, { optional: !x || !y, nullable: Boolean(x?.nullable || y?.nullable), values: [...(x?.values ?? []), ...(y?.values ?? [])] });
    }
    return keys;
  }
  return `an argument that is not an object literal (${expr.getText()})`;
}

const libDir = dirname(ts.getDefaultLibFilePath({}));
const libFiles = new Map();

/** The interface's compiler settings (ui/tsconfig.json), or strict defaults where it has none. */
function compilerOptions(root) {
  const config = join(root, 'ui/tsconfig.json');
  if (existsSync(config)) {
    const read = ts.readConfigFile(config, ts.sys.readFile);
    if (!read.error) return ts.parseJsonConfigFileContent(read.config, ts.sys, join(root, 'ui')).options;
  }
  return {
    strict: true,
    noEmit: true,
    target: ts.ScriptTarget.ES2020,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    jsx: ts.JsxEmit.ReactJSX,
    jsxImportSource: 'preact',
    lib: ['lib.es2020.d.ts'],
    types: [],
  };
}

/**
 * Every `invoke(...)` call under ui/src: [{command, keys | reason, where}];
 * each key holds the expressions it sends (`values`), typed by `checker`.
 */
export function readWrappers(root) {
  const calls = [];
  const files = listSources(join(root, 'ui/src'));
  const options = compilerOptions(root);
  const host = ts.createCompilerHost(options);
  const read = host.getSourceFile;
  // The compiler's own library files are parsed once per process.
  host.getSourceFile = (name, version, ...rest) => {
    if (!name.startsWith(libDir)) return read.call(host, name, version, ...rest);
    const key = `${name}|${JSON.stringify(version)}`;
    if (!libFiles.has(key)) libFiles.set(key, read.call(host, name, version, ...rest));
    return libFiles.get(key);
  };
  const program = ts.createProgram(files, options, host);
  const checker = program.getTypeChecker();
  for (const file of files) {
    const src = program.getSourceFile(file);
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
          calls.push(typeof keys === 'string' ? { command: name.text, reason: keys, where } : { command: name.text, keys, where, checker });
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(src);
  }
  return calls;
}

const NULLISH = ts.TypeFlags.Null | ts.TypeFlags.Undefined | ts.TypeFlags.Void;
const UNREADABLE = ts.TypeFlags.Any | ts.TypeFlags.Unknown | ts.TypeFlags.NonPrimitive | ts.TypeFlags.Never;

/** The members of a type: a union's members, or the type itself. */
const members = (type) => (type.isUnion() ? type.types : [type]);

/** The type without null and undefined, and whether they were in it. */
function present(type) {
  const all = members(type);
  const rest = all.filter((t) => !(t.flags & NULLISH));
  return {
    rest,
    nullable: all.some((t) => t.flags & ts.TypeFlags.Null),
    undefinable: all.some((t) => t.flags & (ts.TypeFlags.Undefined | ts.TypeFlags.Void)),
  };
}

/**
 * The differences between the interface type sent at `path` and the native
 * record `name`: a property the record does not declare, a required field
 * that is not sent (or may be left out or sent as null), a nested record or
 * tagged record compared the same way.
 */
function compareRecord(checker, type, name, records, path, out, skip = '') {
  const record = records.get(name);
  const label = name.split('::').pop();
  for (const t of present(type).rest) {
    if (t.flags & UNREADABLE || !(t.flags & ts.TypeFlags.Object || t.isIntersection())) {
      out.push(`${path} is typed ${checker.typeToString(t)}, whose fields the check cannot read against ${label}`);
      continue;
    }
    if (checker.isArrayType(t) || checker.isTupleType(t)) {
      // The reader takes arrays too, but a record's name-only fields have no place in one.
      out.push(`${path} is typed ${checker.typeToString(t)}, an array: ${label} is sent as an object`);
      continue;
    }
    if (checker.getIndexInfosOfType(t).length > 0) {
      out.push(`${path} is typed ${checker.typeToString(t)}, an open record the check cannot read against ${label}`);
      continue;
    }
    const sent = new Map(checker.getPropertiesOfType(t).map((p) => [p.name, p]));
    for (const [field, f] of record.fields) {
      if (!sent.has(field) && !f.defaulted) out.push(`${path} does not send ${field}, which ${label} requires (${record.where})`);
    }
    for (const [prop, symbol] of sent) {
      if (prop === skip) continue;
      const f = record.fields.get(prop);
      if (!f) {
        out.push(`${path} sends ${prop}, which ${label} does not declare (${record.where})`);
        continue;
      }
      const value = present(checker.getTypeOfSymbol(symbol));
      if ((symbol.flags & ts.SymbolFlags.Optional || value.undefinable) && !f.defaulted)
        out.push(`${path} may leave out ${prop}, which ${label} requires`);
      if (value.nullable && !f.nullable) out.push(`${path} may send ${prop} as null, which ${label} does not take`);
      if (f.nested) compareNested(checker, value.rest, f.nested, records, `${path}.${prop}`, out);
    }
  }
}

/** A record field's value (or each element of a list of them) against its record or its kinds. */
function compareNested(checker, types, nested, records, path, out) {
  for (const t of types) {
    let items = [t];
    let at = path;
    if (nested.list) {
      const element = checker.getIndexTypeOfType(t, ts.IndexKind.Number);
      if (!element || checker.getPropertyOfType(t, 'length') === undefined) {
        out.push(`${path} is typed ${checker.typeToString(t)}, not an array of records`);
        continue;
      }
      items = present(element).rest;
      at = `${path}[]`;
    }
    for (const item of items) {
      if (nested.record) compareRecord(checker, item, nested.record, records, at, out);
      else compareKinds(checker, item, nested.kinds, records, at, out);
    }
  }
}

/** A tagged record: each member of the union names one kind, whose fields it then holds. */
function compareKinds(checker, type, kinds, records, path, out) {
  for (const t of present(type).rest) {
    const tag = checker.getPropertyOfType(t, TAG);
    const tagType = tag && checker.getTypeOfSymbol(tag);
    if (!tagType || !tagType.isStringLiteral()) {
      out.push(`${path} is typed ${checker.typeToString(t)}, whose ${TAG} is not one literal the check can read`);
      continue;
    }
    const alternative = kinds.get(tagType.value);
    if (!alternative) out.push(`${path} sends ${TAG} "${tagType.value}", which is none of ${[...kinds.keys()].join(', ')}`);
    else compareRecord(checker, t, alternative, records, `${path}(${tagType.value})`, out, TAG);
  }
}

/** Every difference between the calls and the table, as lines. */
export function check(root) {
  const faults = [];
  const table = readNativeTable(root, faults);
  const records = readNativeRecords(root, faults);
  for (const spec of table.values()) {
    for (const [key, { type }] of spec.records)
      if (!records.has(type)) faults.push(`${spec.where}: ${key}: the record ${type} is not listed in any records.cpp`);
  }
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
      const record = spec.records.get(key);
      if (!record || !records.has(record.type)) continue;
      const found = [];
      const nested = record.list ? { record: record.type, list: true } : { record: record.type };
      for (const node of sent.values) compareNested(call.checker, [call.checker.getTypeAtLocation(node)], nested, records, key, found);
      for (const f of new Set(found)) faults.push(`${call.where}: ${call.command}: ${f}`);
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
