// The command check finds each kind of difference in a small tree, and passes a clean one.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { check } from '../check_commands.mjs';

const TABLE = `#include "lib/x/commands.h"
namespace morv {
const std::vector<CommandSpec>& command_table() {
  // add_old_commands(t) is gone
  add_x_commands(t);
}
}`;
const FEATURE = `void add_x_commands(std::vector<CommandSpec>& t) {
  t.push_back({"x_get", {}, Input::state, "string", Mode::main, true, &x_get});
  t.push_back({"x_put", {arg::string("key"), arg::record<PutReq>("req", "record PutReq")}, Input::state,
               "null", Mode::task, false, &x_put});  // {"not": "an entry"}
  t.push_back({"x_find", {arg::string("address"), arg::optional_string("rpc")}, Input::state, "string",
               Mode::task, true, &x_find});
}`;
const WRAPPERS = `import { invoke } from './ipc';
export const xGet = () => invoke<string>('x_get');
export const xPut = (key: string, value: string) => invoke<void>('x_put', { key, req: { value } });
export const xFind = (address: string, rpc?: string) =>
  invoke<string>('x_find', rpc === undefined ? { address } : { address, rpc });
`;

function run(files) {
  const root = mkdtempSync(join(tmpdir(), 'check-commands-'));
  try {
    const tree = { 'src/lib/command_table.cpp': TABLE, 'src/lib/x/commands.cpp': FEATURE, 'ui/src/native/commands.ts': WRAPPERS, ...files };
    for (const [rel, text] of Object.entries(tree)) {
      mkdirSync(dirname(join(root, rel)), { recursive: true });
      writeFileSync(join(root, rel), text);
    }
    return check(root);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

test('a tree whose calls match its table passes', () => {
  assert.deepEqual(run({}), []);
});

test('each difference is found, wherever the call lives', () => {
  const cases = [
    ['a renamed command', { 'ui/src/native/commands.ts': WRAPPERS.replace("'x_get'", "'x_gets'") }, 'x_gets is not in the native command table'],
    ['a missing required key', { 'ui/src/native/commands.ts': WRAPPERS.replace('{ key, req: { value } }', '{ req: { value } }') }, 'does not send the required key key'],
    ['a key the command does not read', { 'ui/src/native/commands.ts': WRAPPERS.replace('{ key, req', '{ key, value, req') }, 'sends value, which the command does not read'],
    ['a required key left out on one branch', { 'src/lib/x/commands.cpp': FEATURE.replace('arg::optional_string("rpc")', 'arg::string("rpc")') }, 'may leave out rpc, which the command requires'],
    ['null sent for a required key', { 'ui/src/eth/queue.ts': "import { invoke } from '../native/ipc';\nexport const f = (k?: string) => invoke('x_put', { key: k ?? null, req: {} });\n" }, 'ui/src/eth/queue.ts:2: x_put may send key as null'],
    ['a call in another module with a wrong key', { 'ui/src/eth/queue.ts': "import { invoke } from '../native/ipc';\nexport const f = () => invoke('x_find', { addr: '' });\n" }, 'ui/src/eth/queue.ts:2: x_find does not send the required key address'],
    ['arguments the check cannot read', { 'ui/src/native/commands.ts': WRAPPERS + "const a = { key: '' };\nexport const g = () => invoke('x_put', a);\n" }, 'not an object literal'],
    ['a command name that is not a literal', { 'ui/src/native/commands.ts': WRAPPERS + "export const g = (c: string) => invoke(c);\n" }, 'not a string literal'],
    ['a table entry the check cannot read', { 'src/lib/x/commands.cpp': FEATURE.replace('t.push_back({"x_get"', 't.push_back({kName') }, 'cannot be read'],
    ['a feature table that is not defined', { 'src/lib/command_table.cpp': TABLE.replace('add_x_commands(t);', 'add_x_commands(t);\n  add_y_commands(t);') }, 'add_y_commands: defined in 0'],
  ];
  for (const [what, files, expected] of cases) {
    const faults = run(files);
    assert.ok(faults.some((f) => f.includes(expected)), `${what}: ${JSON.stringify(faults)}`);
  }
});
