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
// Each field and argument is read as one kind of value (text, whole number,
// boolean, list, record; optional where null or nothing may come): what the
// interface sends there must be of that kind, a list's elements too.
//
// The benches' page scripts call commands as well (raw string literals of
// the C++ files under bench/, and the calls their C++ composes): their keys
// are compared by name with the table the same way.
//
// What a caller builds counts, not only the type a wrapper declares: every
// value that reaches a request type (or a fragment of one, such as a
// `Pick<>` of it) anywhere under ui/src, through an object literal, a spread
// or a conditional spread, may hold only fields the native record declares.
//
// Results are compared the same way: the type each call names (`invoke<T>`)
// against the command's result in the table, and a result record member by
// member against the native result writer's list (MORV_OUT, MORV_OPT): a
// member read that the writer does not write, one the type leaves out, one
// that may be null or left out where the type says it is always there, and
// a member of another kind. A record is declared once, in the interface's
// records file of the feature whose records.cpp lists it
// (ui/src/native/records/<feature>.ts). A record the native side writes by no list (the
// provider's proofs) may only be typed as one the interface reads nothing of.
// A command whose arguments choose between a plain value and a record
// ("string or record X": the cost-basis load, whole or in slices) may be
// typed by each call as the one it asks for, or as both.
//
// The native side is read from src/lib/command_table.cpp (which feature tables
// it assembles), each feature's commands.cpp (its `t.push_back({...})`
// entries), records.cpp (MORV_REQ, MORV_DEF and MORV_BY_NAME, MORV_OUT and
// MORV_OPT, in declaration order) and records.h (the fields' types). The
// interface side is read with the TypeScript compiler's type checker.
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
  const folders = readdirSync(join(root, 'src/lib')).filter((d) =>
    existsSync(join(root, 'src/lib', d, 'commands.cpp')),
  );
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
    if (!includes.has(d))
      faults.push(`${relative(root, tableFile)}: add_${feature}_commands without lib/${d}/commands.h`);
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
        faults.push(
          `${where}: a table entry whose name and argument list cannot be read: ${entry.slice(0, 60).trim()}`,
        );
        continue;
      }
      const argsOpen = em[0].length - 1;
      const argsClose = closing(blankNoise(entry), argsOpen);
      const argsText = entry.slice(argsOpen + 1, argsClose - 1);
      const rm = /^\s*,\s*Input::\w+\s*,\s*"([^"]*)"/.exec(entry.slice(argsClose));
      const result = rm ? readResultText(rm[1]) : undefined;
      if (!result)
        faults.push(
          `${where}: ${em[1]}: a result the check cannot read: ${entry.slice(argsClose, argsClose + 60).trim()}`,
        );
      const keys = new Map();
      const kinds = new Map();
      const records = new Map();
      const specs = [...argsText.matchAll(/\barg::(\w+)\s*(?:<\s*([\w:]+)\s*>)?\s*\(\s*"(\w+)"/g)];
      const bare = blankNoise(argsText)
        .replace(/\barg::\w+\s*(?:<[^>]*>)?\s*\([^)]*\)/g, '')
        .replace(/[\s,]/g, '');
      if (bare) faults.push(`${where}: ${em[1]}: an argument that is not arg::kind("key", ...): ${argsText.trim()}`);
      for (const [, kind, type, key] of specs) {
        keys.set(key, kind.startsWith('optional'));
        if (ARG_KINDS[kind]) kinds.set(key, { kind: ARG_KINDS[kind] });
        if (kind === 'record' || kind === 'record_list')
          records.set(key, { type: type ?? '', list: kind === 'record_list' });
      }
      if (commands.has(em[1])) faults.push(`${where}: ${em[1]} is declared twice`);
      commands.set(em[1], { keys, kinds, records, result, where });
    }
  }
  return commands;
}

// The kind of value each argument kind of the table reads (arg::string("key") and so on).
const ARG_KINDS = {
  string: 'text',
  secret: 'text',
  optional_string: 'text',
  boolean: 'boolean',
  optional_boolean: 'boolean',
  u32: 'whole number',
  u64: 'whole number',
  i64: 'whole number',
  optional_u64: 'whole number',
  record: 'record',
  record_list: 'list',
};

// The results the table names besides records, with the kinds of value each may be.
const PLAIN_RESULTS = {
  string: ['string'],
  'string or null': ['string', 'null'],
  boolean: ['boolean'],
  'unsigned integer': ['number'],
  null: ['null'],
};

/**
 * A result as the table words it: {kinds}, {record, list}, a plain value or
 * a record as the arguments choose ({kinds, record, either}), or undefined
 * when it is none of those.
 */
function readResultText(text) {
  if (PLAIN_RESULTS[text]) return { kinds: PLAIN_RESULTS[text] };
  const either = /^(.+) or record (\w+)$/.exec(text);
  if (either && PLAIN_RESULTS[either[1]]) return { kinds: PLAIN_RESULTS[either[1]], record: either[2], either: true };
  const m = /^(record|array of) (\w+)$/.exec(text);
  return m ? { record: m[2], list: m[1] === 'array of' } : undefined;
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
 * {kinds: Map kind -> alternative name, structs: the alternatives' fields}, or a reason.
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
    if (!variant || !kinds)
      return `${relative(root, file)}: ${name} has no variant with an array of kind texts after it`;
    const alternatives = variant[1].split(',').map((a) => a.trim());
    const texts = [...kinds[1].matchAll(/"([^"]*)"/g)].map((k) => k[1]);
    if (texts.length !== alternatives.length)
      return `${relative(root, file)}: ${name} has ${alternatives.length} alternatives and ${texts.length} kinds`;
    // The alternatives are the structs nested in this one.
    const nested = readStructs(text.slice(open + 1, end - 1));
    const structs = new Map(alternatives.map((a) => [`${name}::${a}`, nested.get(a) ?? new Map()]));
    return { kinds: new Map(texts.map((k, i) => [k, `${name}::${alternatives[i]}`])), structs };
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
    for (const [, presence, owner, field] of blank.matchAll(
      /\bMORV_(REQ|DEF|BY_NAME)\s*\(\s*([\w:]+)\s*,\s*(\w+)\s*\)/g,
    )) {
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
  const tagged = (base) => [...records.keys()].some((n) => n.startsWith(`${base}::`));
  const taggedOf = (base) => {
    if (!kindsOf.has(base)) kindsOf.set(base, readKinds(root, base));
    return kindsOf.get(base);
  };
  // The kind of value a field of this C++ type is read as.
  const valueKind = (t) => {
    const vec = /^std::vector<(.*)>$/.exec(t);
    if (vec) return { kind: 'list', element: valueKind(vec[1]) };
    const base = t.split('::').pop();
    if (records.has(base) || tagged(base)) return { kind: 'record' };
    const plain = kindOfNative(t);
    return plain ? { kind: WORDS[plain] } : undefined;
  };
  for (const [name, record] of records) {
    let declared = types.get(name);
    if (name.includes('::')) {
      // An alternative of a tagged record: its fields are those of the struct nested in the record.
      const kinds = taggedOf(name.split('::')[0]);
      declared = typeof kinds === 'string' ? undefined : kinds.structs.get(name);
      if (!declared) continue;
    }
    if (!declared) {
      faults.push(`${record.where}: ${name}: no records.h beside it declares the struct`);
      continue;
    }
    for (const [field, f] of record.fields) {
      let t = declared.get(field) ?? '';
      const opt = /^std::optional<(.*)>$/.exec(t);
      if (opt) [f.nullable, t] = [true, opt[1]];
      f.value = valueKind(t);
      const vec = /^std::vector<(.*)>$/.exec(t);
      const base = (vec ? vec[1] : t).split('::').pop();
      if (records.has(base)) f.nested = { record: base, list: Boolean(vec) };
      else if (tagged(base)) {
        const kinds = taggedOf(base);
        if (typeof kinds === 'string') faults.push(`${record.where}: ${name}.${field}: ${kinds}`);
        else f.nested = { kinds: kinds.kinds, list: Boolean(vec) };
      }
    }
  }
  return records;
}

// The words the check's texts use for the kinds of JSON value.
const WORDS = { string: 'text', number: 'whole number', boolean: 'boolean' };

/** The kind of JSON value a native member type is written as, or undefined. */
function kindOfNative(type) {
  if (/^(std::)?string$|^(vault::)?SecretBytes$/.test(type)) return 'string';
  if (type === 'bool') return 'boolean';
  if (/^(std::)?(u?int(8|16|32|64)_t|size_t)$|^(unsigned|signed|int|long|short)\b/.test(type)) return 'number';
  return undefined;
}

/**
 * The result records as the writer puts them out, from every feature's
 * records.cpp (MORV_OUT and MORV_OPT, in the order written) and the struct
 * of each (its folder's records.h, else the one header under src/ that
 * declares it): Map name -> {fields: Map member -> {nullable, omittable,
 * kind}, where}.
 */
export function readNativeResults(root, faults) {
  const results = new Map();
  const folders = readdirSync(join(root, 'src/lib')).filter((d) => existsSync(join(root, 'src/lib', d, 'records.cpp')));
  let everywhere;
  for (const d of folders) {
    const file = join(root, 'src/lib', d, 'records.cpp');
    const where = relative(root, file);
    const blank = blankNoise(readFileSync(file, 'utf8'));
    const header = join(root, 'src/lib', d, 'records.h');
    const own = existsSync(header) ? readStructs(readFileSync(header, 'utf8')) : new Map();
    const listed = new Map();
    for (const [, how, owner, member] of blank.matchAll(/\bMORV_(OUT|OPT)\s*\(\s*([\w:]+)\s*,\s*(\w+)\s*\)/g)) {
      const name = owner.split('::').pop();
      if (!listed.has(name)) listed.set(name, []);
      listed.get(name).push([how, member]);
    }
    for (const [name, members] of listed) {
      if (results.has(name))
        faults.push(`${where}: ${name} is listed as a result here and in ${results.get(name).where}`);
      let declared = own.get(name);
      if (!declared) {
        everywhere ??= [...listHeaders(join(root, 'src')), ...listHeaders(join(root, 'vault/include'))]
          .filter((h) => !h.split('/').includes('tests'))
          .map((h) => readStructs(readFileSync(h, 'utf8')));
        const found = everywhere.filter((m) => m.has(name));
        if (found.length === 1) declared = found[0].get(name);
      }
      if (!declared) {
        faults.push(`${where}: ${name}: no one header declares the struct of this result`);
        continue;
      }
      const fields = new Map();
      for (const [how, member] of members) {
        if (fields.has(member)) faults.push(`${where}: ${name} lists ${member} twice`);
        let type = declared.get(member);
        if (type === undefined) {
          faults.push(`${where}: ${name} writes ${member}, which its struct does not declare`);
          continue;
        }
        const opt = /^std::optional<(.*)>$/.exec(type);
        if (opt) type = opt[1];
        if (how === 'OPT' && !opt)
          faults.push(`${where}: ${name}.${member} is written when set, but it is not optional`);
        const kind = kindOfNative(type);
        if (!kind) faults.push(`${where}: ${name}.${member} is a ${type}, a kind of value the check cannot name`);
        fields.set(member, { nullable: Boolean(opt) && how === 'OUT', omittable: how === 'OPT', kind });
      }
      results.set(name, { fields, where });
    }
  }
  return results;
}

function listSources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'node_modules' ? [] : listSources(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith('.d.ts') ? [path] : [];
  });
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

/** A sent key: whether it may be left out or be null, and the types of what it sends. */
function sentKey(types, optional) {
  return {
    optional: optional || types.some((t) => present(t).undefinable),
    nullable: types.some((t) => present(t).nullable),
    types,
  };
}

/**
 * The keys one argument expression sends: [Map key -> {optional, nullable, types}],
 * or a text saying why it cannot be read. A spread sends the members of
 * its type (those not in every member of a union, or optional, may be left out).
 */
function sentKeys(checker, expr) {
  while (ts.isParenthesizedExpression(expr) || ts.isAsExpression(expr) || ts.isSatisfiesExpression?.(expr))
    expr = expr.expression;
  if (ts.isObjectLiteralExpression(expr)) {
    const keys = new Map();
    for (const p of expr.properties) {
      if (ts.isShorthandPropertyAssignment(p))
        keys.set(p.name.text, sentKey([checker.getTypeAtLocation(p.name)], false));
      else if (ts.isPropertyAssignment(p) && (ts.isIdentifier(p.name) || ts.isStringLiteral(p.name)))
        keys.set(p.name.text, sentKey([checker.getTypeAtLocation(p.initializer)], false));
      else if (ts.isSpreadAssignment(p)) {
        const spread = present(checker.getTypeAtLocation(p.expression));
        if (spread.rest.some((t) => t.flags & UNREADABLE || checker.getIndexInfosOfType(t).length > 0))
          return `a spread the check cannot read (${p.getText()})`;
        const names = new Set(spread.rest.flatMap((t) => checker.getPropertiesOfType(t).map((m) => m.name)));
        for (const name of names) {
          const symbols = spread.rest.map((t) => checker.getPropertyOfType(t, name));
          const sometimes =
            spread.undefinable || spread.nullable || symbols.some((m) => !m || m.flags & ts.SymbolFlags.Optional);
          const before = keys.get(name);
          const types = symbols.filter(Boolean).map((m) => checker.getTypeOfSymbol(m));
          // A key sent before the spread is still sent when the spread may leave it out.
          const key = sentKey(
            before && sometimes ? [...before.types, ...types] : types,
            sometimes && !(before && !before.optional),
          );
          keys.set(name, key);
        }
      } else return `a property the check cannot name (${p.getText()})`;
    }
    return keys;
  }
  if (ts.isConditionalExpression(expr)) {
    const a = sentKeys(checker, expr.whenTrue);
    const b = sentKeys(checker, expr.whenFalse);
    if (typeof a === 'string') return a;
    if (typeof b === 'string') return b;
    const keys = new Map();
    for (const k of new Set([...a.keys(), ...b.keys()])) {
      const x = a.get(k);
      const y = b.get(k);
      keys.set(k, {
        optional: !x || !y || x.optional || y.optional,
        nullable: Boolean(x?.nullable || y?.nullable),
        types: [...(x?.types ?? []), ...(y?.types ?? [])],
      });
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
 * The interface under ui/src, type-checked: {checker, sources, calls}, where
 * calls are every `invoke(...)`: [{command, keys | reason, result, where}];
 * each key holds the types of what it sends, `result` the type the call
 * names for its answer (undefined when it names none).
 */
export function readInterface(root) {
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
  const sources = files.map((file) => program.getSourceFile(file));
  for (const src of sources) {
    const file = src.fileName;
    const visit = (node) => {
      if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === 'invoke') {
        const where = whereOf(root, node);
        const [name, args, ...rest] = node.arguments;
        if (!name || !ts.isStringLiteralLike(name)) {
          // invoke's own definition forwards its parameter; only literal names are calls of a command.
          if (!(name && ts.isIdentifier(name) && relative(root, file) === 'ui/src/native/ipc.ts'))
            calls.push({
              command: null,
              reason: `a command name that is not a string literal (${node.getText()})`,
              where,
            });
        } else if (rest.length > 0) {
          calls.push({ command: name.text, reason: 'more than two arguments', where });
        } else {
          const keys = args ? sentKeys(checker, args) : new Map();
          const result = node.typeArguments?.length ? checker.getTypeFromTypeNode(node.typeArguments[0]) : undefined;
          calls.push(
            typeof keys === 'string'
              ? { command: name.text, reason: keys, where }
              : { command: name.text, keys, result, where },
          );
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(src);
  }
  return { checker, sources, calls };
}

// The benches' own commands (answered by the bench beside the command table) begin so.
const BENCH_OWN = 'bench_';

/** Source files under `dir` (recursively) whose names match `pattern`. */
function listFiles(dir, pattern) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'node_modules' ? [] : listFiles(path, pattern);
    return pattern.test(name) ? [path] : [];
  });
}

/** The keys an argument expression of a page script sends, read from its text: Map key -> {optional}, or a reason. */
function writtenKeys(expr) {
  while (ts.isParenthesizedExpression(expr)) expr = expr.expression;
  if (ts.isObjectLiteralExpression(expr)) {
    const keys = new Map();
    for (const p of expr.properties) {
      if (
        (ts.isShorthandPropertyAssignment(p) || ts.isPropertyAssignment(p)) &&
        (ts.isIdentifier(p.name) || ts.isStringLiteral(p.name))
      )
        keys.set(p.name.text, { optional: false, nullable: false, types: [] });
      else return `a property the check cannot name (${p.getText()})`;
    }
    return keys;
  }
  if (ts.isConditionalExpression(expr)) {
    const a = writtenKeys(expr.whenTrue);
    const b = writtenKeys(expr.whenFalse);
    if (typeof a === 'string') return a;
    if (typeof b === 'string') return b;
    const keys = new Map();
    for (const k of new Set([...a.keys(), ...b.keys()]))
      keys.set(k, { optional: !a.has(k) || !b.has(k), nullable: false, types: [] });
    return keys;
  }
  return `an argument that is not an object literal (${expr.getText()})`;
}

/**
 * Every command the benches' page scripts call: the scripts are raw string
 * literals (R"JS(...)JS") of the C++ files under bench/, and the calls the
 * C++ composes as call("command", "arguments"). Read from their text, so the
 * keys are compared by name: [{command, keys | reason, where, script: true}].
 * A call naming no literal command, or one of the bench's own, is the bench's.
 */
export function readBenchCalls(root) {
  const calls = [];
  const lineOf = (text, at) => text.slice(0, at).split('\n').length;
  const read = (file, script, line) => {
    // Wrapped in an async function: the scripts use top-level await and return.
    const src = ts.createSourceFile(
      file,
      `(async () => {${script}\n})`,
      ts.ScriptTarget.Latest,
      true,
      ts.ScriptKind.JS,
    );
    const visit = (node) => {
      ts.forEachChild(node, visit);
      if (!ts.isCallExpression(node)) return;
      const callee = node.expression;
      const named = ts.isIdentifier(callee) ? callee.text : ts.isPropertyAccessExpression(callee) && callee.name.text;
      if (named !== 'invoke') return;
      const [name, args] = node.arguments;
      if (!name || !ts.isStringLiteralLike(name) || name.text.startsWith(BENCH_OWN)) return;
      const at = src.getLineAndCharacterOfPosition(node.getStart()).line;
      const where = `${relative(root, file)}:${line + at}`;
      const keys = args ? writtenKeys(args) : new Map();
      calls.push(
        typeof keys === 'string'
          ? { command: name.text, reason: keys, where, script: true }
          : { command: name.text, keys, where, script: true },
      );
    };
    visit(src);
  };
  for (const file of listFiles(join(root, 'bench'), /\.(cpp|cc|h|hpp)$/)) {
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(/R"(\w*)\(([\s\S]*?)\)\1"/g)) read(file, m[2], lineOf(text, m.index));
    for (const m of text.matchAll(/\bcall\(\s*"(\w+)"\s*,\s*"((?:[^"\\\n]|\\.)*)"\s*\)/g)) {
      const args = m[2].replace(/\\(.)/g, '$1');
      read(file, `invoke('${m[1]}', ${args});`, lineOf(text, m.index));
    }
  }
  return calls;
}

/** "ui/src/x.ts:12" for a node. */
function whereOf(root, node) {
  const src = node.getSourceFile();
  return `${relative(root, src.fileName)}:${src.getLineAndCharacterOfPosition(node.getStart()).line + 1}`;
}

/** Whether the members of `t` can be read one by one against the record `label`; if not, says why. */
function readable(checker, t, path, label, out) {
  if (t.flags & UNREADABLE || !(t.flags & ts.TypeFlags.Object || t.isIntersection())) {
    out.push(`${path} is typed ${checker.typeToString(t)}, whose members the check cannot read against ${label}`);
    return false;
  }
  if (checker.getIndexInfosOfType(t).length > 0) {
    out.push(`${path} is typed ${checker.typeToString(t)}, an open record the check cannot read against ${label}`);
    return false;
  }
  return true;
}

/**
 * The place that declares a member: the interface or type literal around its
 * declaration. Members of a `Pick<>`, `Omit<>`, `Partial<>` or `Required<>`
 * of a type keep the declarations of that type's members, so a fragment of a
 * request type leads back to the request type.
 */
const holdersOf = (symbol) => (symbol.declarations ?? []).map((d) => d.parent).filter(Boolean);

/**
 * The comparer of interface types with native records. Each type compared
 * with a record also notes, for every place that declares one of its
 * members, that the record reads what is declared there (`readers`).
 */
function comparer(checker, records) {
  const readers = new Map();
  const note = (type, name) => {
    for (const m of checker.getPropertiesOfType(type))
      for (const holder of holdersOf(m)) {
        if (!readers.has(holder)) readers.set(holder, new Set());
        readers.get(holder).add(name);
      }
  };

  /**
   * The differences between the interface type sent at `path` and the native
   * record `name`: a property the record does not declare, a required field
   * that is not sent (or may be left out or sent as null), a nested record or
   * tagged record compared the same way.
   */
  function compareRecord(type, name, path, out, skip = '') {
    const record = records.get(name);
    const label = name.split('::').pop();
    for (const t of present(type).rest) {
      if (checker.isArrayType(t) || checker.isTupleType(t)) {
        // The reader takes arrays too, but a record's name-only fields have no place in one.
        out.push(`${path} is typed ${checker.typeToString(t)}, an array: ${label} is sent as an object`);
        continue;
      }
      if (!readable(checker, t, path, label, out)) continue;
      note(t, name);
      const sent = new Map(checker.getPropertiesOfType(t).map((p) => [p.name, p]));
      for (const [field, f] of record.fields) {
        if (!sent.has(field) && !f.defaulted)
          out.push(`${path} does not send ${field}, which ${label} requires (${record.where})`);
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
        compareKind(value.rest, f.value, `${path}.${prop}`, label, out);
        if (f.nested) compareNested(value.rest, f.nested, `${path}.${prop}`, out);
      }
    }
  }

  /**
   * The kinds of value the types sent at `path` may be (text, whole number,
   * boolean, list, record) against the one kind `reader` reads there, and a
   * list's elements against its element's kind.
   */
  function compareKind(types, want, path, reader, out) {
    if (!want) return;
    for (const t of types) {
      const kind = valueKindOf(checker, t);
      if (kind === undefined) continue;
      if (kind !== want.kind) {
        out.push(`${path} is sent as ${article(kind)}, but ${reader} reads ${article(want.kind)} there`);
        continue;
      }
      if (kind === 'list' && want.element && want.element.kind !== 'record') {
        const element = checker.getIndexTypeOfType(t, ts.IndexKind.Number);
        if (element) compareKind(present(element).rest, want.element, `${path}[]`, reader, out);
      }
    }
  }

  /** A record field's value (or each element of a list of them) against its record or its kinds. */
  function compareNested(types, nested, path, out) {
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
        if (nested.record) compareRecord(item, nested.record, at, out);
        else compareKinds(item, nested.kinds, at, out);
      }
    }
  }

  /** A tagged record: each member of the union names one kind, whose fields it then holds. */
  function compareKinds(type, kinds, path, out) {
    for (const t of present(type).rest) {
      const tagType = literalOf(checker, t, TAG);
      if (tagType === undefined) {
        out.push(`${path} is typed ${checker.typeToString(t)}, whose ${TAG} is not one literal the check can read`);
        continue;
      }
      const alternative = kinds.get(tagType);
      if (!alternative) out.push(`${path} sends ${TAG} "${tagType}", which is none of ${[...kinds.keys()].join(', ')}`);
      else compareRecord(t, alternative, `${path}(${tagType})`, out, TAG);
    }
  }

  return { readers, compareNested, compareKind };
}

/** The kind of JSON value one member of a type is sent as, or undefined when the check cannot tell. */
function valueKindOf(checker, t) {
  if (t.flags & UNREADABLE || t.flags & NULLISH) return undefined;
  if (t.flags & ts.TypeFlags.StringLike) return 'text';
  if (t.flags & ts.TypeFlags.NumberLike) return 'whole number';
  if (t.flags & ts.TypeFlags.BooleanLike) return 'boolean';
  if (checker.isArrayType(t) || checker.isTupleType(t)) return 'list';
  // A secret goes as its UTF-8 bytes (secretText), which the window's channel
  // hands to the native side as the text it reads.
  if (t.getSymbol()?.getName() === 'Uint8Array') return 'text';
  if (t.flags & (ts.TypeFlags.Object | ts.TypeFlags.Intersection)) return 'record';
  return undefined;
}

/** "a text", "a whole number", "a list", ... */
const article = (kind) => (kind === 'text' ? 'text' : `a ${kind}`);

/** The string literal a member of `type` is typed as, or undefined. */
function literalOf(checker, type, member) {
  const symbol = checker.getPropertyOfType(type, member);
  const t = symbol && checker.getTypeOfSymbol(symbol);
  return t && t.isStringLiteral() ? t.value : undefined;
}

/**
 * The native records a type reaching this place is read as: every member of
 * `type` is declared in a place some request type holds, and the records
 * are those that read all of them. Undefined when `type` is no request type
 * nor a fragment of one.
 */
function readersOf(checker, readers, type) {
  const props = checker.getPropertiesOfType(type);
  if (props.length === 0 || checker.getIndexInfosOfType(type).length > 0) return undefined;
  let names;
  for (const p of props) {
    const here = new Set(holdersOf(p).flatMap((h) => [...(readers.get(h) ?? [])]));
    if (here.size === 0) return undefined;
    names = names ? new Set([...names].filter((n) => here.has(n))) : here;
  }
  return names.size > 0 ? names : undefined;
}

// Where a value flows into a place whose type the program states.
const FLOWS = new Set([
  ts.SyntaxKind.ReturnStatement,
  ts.SyntaxKind.ArrowFunction,
  ts.SyntaxKind.CallExpression,
  ts.SyntaxKind.NewExpression,
  ts.SyntaxKind.VariableDeclaration,
  ts.SyntaxKind.PropertyAssignment,
  ts.SyntaxKind.ShorthandPropertyAssignment,
  ts.SyntaxKind.BinaryExpression,
  ts.SyntaxKind.ConditionalExpression,
  ts.SyntaxKind.ArrayLiteralExpression,
  ts.SyntaxKind.SatisfiesExpression,
  ts.SyntaxKind.AsExpression,
  ts.SyntaxKind.ParenthesizedExpression,
]);

// The expressions that can hand on an object (a conditional or parentheses hand on their parts).
const VALUES = new Set([
  ts.SyntaxKind.ObjectLiteralExpression,
  ts.SyntaxKind.Identifier,
  ts.SyntaxKind.PropertyAccessExpression,
  ts.SyntaxKind.ElementAccessExpression,
  ts.SyntaxKind.CallExpression,
  ts.SyntaxKind.AwaitExpression,
  ts.SyntaxKind.NonNullExpression,
  ts.SyntaxKind.AsExpression,
  ts.SyntaxKind.SatisfiesExpression,
  ts.SyntaxKind.BinaryExpression,
]);
const CHOICES = new Set([
  ts.SyntaxKind.QuestionQuestionToken,
  ts.SyntaxKind.BarBarToken,
  ts.SyntaxKind.AmpersandAmpersandToken,
]);

/**
 * Every value under ui/src built for a request type or a fragment of one:
 * the members it holds beyond that type (through a spread, a conditional
 * spread, a wider variable) must be fields the native records read, or the
 * reader drops them unseen.
 */
function checkBuilders(root, checker, sources, readers, records, out) {
  const declares = (name, field) => records.get(name).fields.has(field) || (name.includes('::') && field === TAG);
  for (const src of sources) {
    const visit = (node) => {
      ts.forEachChild(node, visit);
      if (!VALUES.has(node.kind) || !node.parent || !FLOWS.has(node.parent.kind)) return;
      if (ts.isBinaryExpression(node) && !CHOICES.has(node.operatorToken.kind)) return;
      if (
        ts.isBinaryExpression(node.parent) &&
        (node.parent.right !== node || node.parent.operatorToken.kind !== ts.SyntaxKind.EqualsToken)
      )
        return;
      if (ts.isCallExpression(node.parent) && !node.parent.arguments.includes(node)) return;
      if (ts.isNewExpression(node.parent) && !node.parent.arguments?.includes(node)) return;
      if (ts.isArrowFunction(node.parent) && node.parent.body !== node) return;
      let value = checker.getTypeAtLocation(node);
      if (!present(value).rest.some((t) => t.flags & ts.TypeFlags.Object || t.isIntersection())) return;
      const expected = checker.getContextualType(node);
      if (!expected) return;
      const places = present(expected)
        .rest.map((t) => ({ t, names: readersOf(checker, readers, t) }))
        .filter((p) => p.names);
      if (places.length === 0) return;
      // In an async function a promise is returned as what it resolves to.
      if (checker.getPropertyOfType(value, 'then') && !places.some(({ t }) => checker.getPropertyOfType(t, 'then')))
        value = checker.getAwaitedType(value) ?? value;
      for (const e of present(value).rest) {
        if (e.flags & UNREADABLE || checker.getIndexInfosOfType(e).length > 0) continue;
        // The place this member is built for: in a union, the one whose literal members it matches.
        const place = places.find(({ t }) =>
          checker.getPropertiesOfType(t).every((m) => {
            const want = literalOf(checker, t, m.name);
            return want === undefined || literalOf(checker, e, m.name) === want;
          }),
        );
        if (!place) continue;
        const known = new Set(checker.getPropertiesOfType(place.t).map((m) => m.name));
        for (const m of checker.getPropertiesOfType(e)) {
          if (known.has(m.name)) continue;
          const missing = [...place.names].filter((n) => !declares(n, m.name));
          if (missing.length === 0) continue;
          const who = missing.map((n) => n.split('::').pop()).join(' and ');
          const where = [...new Set(missing.map((n) => records.get(n).where))].join(', ');
          out.push(
            `${whereOf(root, node)}: builds ${checker.typeToString(place.t)} with ${m.name}, which ${who} ${missing.length > 1 ? 'do' : 'does'} not declare (${where})`,
          );
        }
      }
    };
    visit(src);
  }
}

/** The kinds of JSON value a type takes: string, number, boolean, null, object. */
function kindsOf(type) {
  const kinds = new Set();
  for (const t of members(type)) {
    if (t.flags & ts.TypeFlags.StringLike) kinds.add('string');
    else if (t.flags & ts.TypeFlags.NumberLike) kinds.add('number');
    else if (t.flags & ts.TypeFlags.BooleanLike) kinds.add('boolean');
    else if (t.flags & ts.TypeFlags.Null) kinds.add('null');
    else if (t.flags & (ts.TypeFlags.Object | ts.TypeFlags.Intersection)) kinds.add('object');
  }
  return kinds;
}

/**
 * The interface's file of the records of a native feature, from a file of
 * that feature (src/lib/<feature>/...): ui/src/native/records/<feature>.ts.
 */
const recordsHome = (where) => `ui/src/native/records/${where.split('/')[2]}.ts`;

/**
 * The differences between the result type a call names and what the native
 * side answers: a plain value of another kind, a record member read that the
 * writer does not write or written that the type does not declare, one that
 * may be null or left out where the type says it is always there, a member
 * of another kind, a record type declared elsewhere than the records file
 * of its feature.
 */
function compareResult(root, checker, type, result, results, path, out) {
  // A call that reads nothing of the answer may type it so.
  if (members(type).every((t) => t.flags & (ts.TypeFlags.Void | ts.TypeFlags.Undefined | ts.TypeFlags.Unknown))) return;
  if (result.either) {
    // Each call names the form it asks for, the plain value (every kind of it) or the record.
    const plain = members(type).filter((t) => !kindsOf(t).has('object'));
    const records = members(type).filter((t) => kindsOf(t).has('object'));
    const kinds = new Set(plain.flatMap((t) => [...kindsOf(t)]));
    const missing = result.kinds.filter((k) => !kinds.has(k));
    const other = [...kinds].filter((k) => !result.kinds.includes(k));
    if (plain.length && (missing.length || other.length))
      out.push(
        `${path} is typed ${checker.typeToString(type)}, but the command answers ${result.kinds.join(' or ')} or a record ${result.record}`,
      );
    for (const t of records) compareResultRecord(root, checker, t, result.record, results, path, out);
    return;
  }
  if (result.kinds) {
    const kinds = kindsOf(type);
    const missing = result.kinds.filter((k) => !kinds.has(k));
    if (missing.length)
      out.push(`${path} is typed ${checker.typeToString(type)}, but the command may answer ${missing.join(' or ')}`);
    return;
  }
  for (let t of present(type).rest) {
    let at = path;
    if (result.list) {
      const element = checker.getIndexTypeOfType(t, ts.IndexKind.Number);
      if (!element || checker.getPropertyOfType(t, 'length') === undefined) {
        out.push(`${path} is typed ${checker.typeToString(t)}, not an array of ${result.record}`);
        continue;
      }
      t = element;
      at = `${path}[]`;
    }
    compareResultRecord(root, checker, t, result.record, results, at, out);
  }
}

function compareResultRecord(root, checker, type, name, results, path, out) {
  const written = results.get(name);
  for (const t of present(type).rest) {
    const props = t.flags & UNREADABLE ? [] : checker.getPropertiesOfType(t);
    if (!written) {
      if (props.length)
        out.push(
          `${path} reads ${props.map((p) => p.name).join(', ')} of ${name}, which no result list of a records.cpp writes`,
        );
      continue;
    }
    if (!readable(checker, t, path, name, out)) continue;
    const home = (t.aliasSymbol ?? t.getSymbol())?.declarations?.[0]?.getSourceFile().fileName;
    if (!home || relative(root, home) !== recordsHome(written.where))
      out.push(`${path} is typed ${checker.typeToString(t)}, which is not declared in ${recordsHome(written.where)}`);
    const read = new Map(props.map((p) => [p.name, p]));
    for (const member of written.fields.keys())
      if (!read.has(member))
        out.push(
          `${path} is typed ${checker.typeToString(t)}, which does not declare ${member} that ${name} writes (${written.where})`,
        );
    for (const [prop, symbol] of read) {
      const f = written.fields.get(prop);
      if (!f) {
        out.push(`${path} reads ${prop}, which ${name} does not write (${written.where})`);
        continue;
      }
      const value = present(checker.getTypeOfSymbol(symbol));
      const optional = Boolean(symbol.flags & ts.SymbolFlags.Optional) || value.undefinable;
      if (f.nullable && !value.nullable) out.push(`${path}.${prop} may be null, which its type does not take`);
      if (f.omittable && !optional) out.push(`${path}.${prop} may be left out, which its type does not allow`);
      const kinds = new Set(value.rest.flatMap((v) => [...kindsOf(v)]));
      if (f.kind && !kinds.has(f.kind))
        out.push(
          `${path}.${prop} is typed ${value.rest.map((v) => checker.typeToString(v)).join(' | ')}, but ${name} writes a ${f.kind} there`,
        );
    }
  }
}

/** Each type of ui/src named like a native record but declared outside the records file of its feature. */
function checkHomes(root, sources, homes, out) {
  for (const src of sources) {
    for (const statement of src.statements) {
      if (!(ts.isInterfaceDeclaration(statement) || ts.isTypeAliasDeclaration(statement))) continue;
      const home = homes.get(statement.name.text);
      if (home && relative(root, src.fileName) !== home)
        out.push(
          `${whereOf(root, statement)}: declares ${statement.name.text} again; the records of its feature are declared in ${home}`,
        );
    }
  }
}

/** Every difference between the calls and the table, as lines. */
export function check(root) {
  const faults = [];
  const table = readNativeTable(root, faults);
  const records = readNativeRecords(root, faults);
  const results = readNativeResults(root, faults);
  for (const spec of table.values()) {
    for (const [key, { type }] of spec.records)
      if (!records.has(type)) faults.push(`${spec.where}: ${key}: the record ${type} is not listed in any records.cpp`);
  }
  const { checker, sources, calls } = readInterface(root);
  const { readers, compareNested, compareKind } = comparer(checker, records);
  if (calls.length === 0) faults.push('ui/src: no invoke call found');
  for (const call of [...calls, ...readBenchCalls(root)]) {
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
      if (!sent && !optional)
        faults.push(`${call.where}: ${call.command} does not send the required key ${key} (${spec.where})`);
    }
    for (const [key, sent] of call.keys) {
      if (!spec.keys.has(key)) {
        faults.push(`${call.where}: ${call.command} sends ${key}, which the command does not read (${spec.where})`);
        continue;
      }
      const optional = spec.keys.get(key);
      if (sent.optional && !optional)
        faults.push(`${call.where}: ${call.command} may leave out ${key}, which the command requires`);
      if (sent.nullable && !optional)
        faults.push(`${call.where}: ${call.command} may send ${key} as null, which the command requires`);
      const kinds = [];
      compareKind(
        sent.types.flatMap((t) => present(t).rest),
        spec.kinds.get(key),
        key,
        call.command,
        kinds,
      );
      for (const f of new Set(kinds)) faults.push(`${call.where}: ${call.command}: ${f}`);
      const record = spec.records.get(key);
      if (!record || !records.has(record.type)) continue;
      const found = [];
      const nested = record.list ? { record: record.type, list: true } : { record: record.type };
      for (const t of sent.types) compareNested([t], nested, key, found);
      for (const f of new Set(found)) faults.push(`${call.where}: ${call.command}: ${f}`);
    }
    if (!spec.result || call.script) continue;
    if (!call.result) {
      faults.push(`${call.where}: ${call.command}: the call does not name the type of its answer (invoke<T>)`);
      continue;
    }
    const found = [];
    compareResult(root, checker, call.result, spec.result, results, 'the answer', found);
    for (const f of new Set(found)) faults.push(`${call.where}: ${call.command}: ${f}`);
  }
  const built = [];
  checkBuilders(root, checker, sources, readers, records, built);
  faults.push(...new Set(built));
  // Each record a command names, in the file of the feature that reads or writes it (else of the command's).
  const homes = new Map(
    [...table.values()].flatMap((spec) => [
      ...[...spec.records.values()].map((r) => [r.type, recordsHome(records.get(r.type)?.where ?? spec.where)]),
      ...(spec.result?.record
        ? [[spec.result.record, recordsHome(results.get(spec.result.record)?.where ?? spec.where)]]
        : []),
    ]),
  );
  checkHomes(root, sources, homes, faults);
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
