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
  t.push_back({"x_send", {arg::record<SendReq>("req", "record SendReq")}, Input::state, "null", Mode::task, false, &x_send});
  t.push_back({"x_sweep", {arg::record_list<Leg>("legs", "array of records Leg")}, Input::state, "array of Status",
               Mode::task, false, &x_sweep});
  t.push_back({"x_status", {}, Input::state, "record Status", Mode::task, true, &x_status});
  t.push_back({"x_prove", {}, Input::state, "record Proof", Mode::task, true, &x_prove});
  t.push_back({"x_read", {arg::optional_u64("from")}, Input::state, "string or record Status", Mode::task, false, &x_read});
}`;
// The records: one with a nested record and a tagged record, one read as a
// list; and a result record, written always, when set, or as null.
const RECORDS_H = `#include "vault/tagged.h"
namespace morv {
struct PutReq {
  std::string value;
  std::optional<std::string> rpc;
};
struct Inner {
  std::string blob_dir;
  std::string note = "none";  // left out: "none"
};
struct Leg {
  std::string denom, amount;
};
struct SendReq {
  std::string chain_id;
  std::optional<std::string> rpc;
  Inner inner;
  vault::Tagged intent;
  std::optional<std::string> signer;  // by name only
};
struct Status {
  std::string state;
  std::optional<std::string> hash;
  std::optional<std::uint32_t> code;
  bool done = false;
};
}`;
const RECORDS_CPP = `#include "lib/x/records.h"
namespace morv {
MORV_RECORD(PutReq, MORV_REQ(PutReq, value), MORV_DEF(PutReq, rpc))
MORV_RECORD(Inner, MORV_REQ(Inner, blob_dir), MORV_DEF(Inner, note))
MORV_RECORD(Leg, MORV_REQ(Leg, denom), MORV_REQ(Leg, amount))
MORV_RECORD(SendReq, MORV_REQ(SendReq, chain_id), MORV_DEF(SendReq, rpc), MORV_REQ(SendReq, inner), MORV_REQ(SendReq, intent),
            MORV_BY_NAME(SendReq, signer))
#define MORV_VARIANT(V, ...) MORV_RECORD_INFO(Tagged::V, "struct variant", "Tagged::" #V, __VA_ARGS__)
using TP = Tagged;
MORV_VARIANT(Send, MORV_REQ(TP::Send, to), MORV_REQ(TP::Send, amount))
MORV_VARIANT(Claim, MORV_REQ(TP::Claim, validators))
MORV_RESULT(Status, MORV_OUT(Status, state), MORV_OPT(Status, hash), MORV_OUT(Status, code), MORV_OUT(Status, done))
}`;
const TAGGED_H = `namespace vault {
struct Tagged {
  struct Send {
    std::string to, amount;
  };
  struct Claim {
    std::vector<std::string> validators;
  };
  using Value = std::variant<Send, Claim>;
  Value value;
};
inline constexpr std::array<std::string_view, 2> kTaggedKinds = {"send", "claim"};
}`;
const TYPES = `export type Tagged = { kind: 'send'; to: string; amount: string } | { kind: 'claim'; validators: string[] };
export interface Inner {
  blob_dir: string;
  note?: string;
}
export interface Leg {
  denom: string;
  amount: string;
}
export interface SendReq {
  chain_id: string;
  rpc?: string;
  inner: Inner;
  intent: Tagged;
  signer?: string;
}
export interface Status {
  state: 'mined' | 'pending';
  hash?: string;
  code: number | null;
  done: boolean;
}
export type Proof = Record<string, unknown>;
`;
const WRAPPERS = `import { invoke } from './ipc';
import type { Leg, Proof, SendReq, Status } from './types';
export const xSend = (req: SendReq) => invoke<void>('x_send', { req });
export const xSweep = (legs: Leg[]) => invoke<Status[]>('x_sweep', { legs });
export const xGet = () => invoke<string>('x_get');
const keyed = (key: string) => ({ key });
export const xPut = (key: string, value: string) => invoke<void>('x_put', { ...keyed(key), req: { value } });
export const xFind = (address: string, rpc?: string) =>
  invoke<string>('x_find', rpc === undefined ? { address } : { address, rpc });
export const xStatus = () => invoke<Status>('x_status');
export const xProve = () => invoke<Proof>('x_prove');
export const xRead = () => invoke<string>('x_read');
export const xReadFrom = (from: number) => invoke<Status>('x_read', { from });
`;
// A caller that builds its request from a fragment of the request type and a nested record.
const BUILDER = `import { xSend } from '../native/commands';
import type { Inner, SendReq, Tagged } from '../native/types';
export type Where = Pick<SendReq, 'chain_id' | 'rpc'>;
export const where = (chain: string): Where => ({ chain_id: chain });
const innerOf = (dir: string) => ({ blob_dir: dir });
export function send(w: Where, dir: string, intent: Tagged, extra?: string) {
  return xSend({ ...w, inner: { ...innerOf(dir) }, intent });
}
export const claim = (w: Where, dir: string, extra?: string) =>
  send(w, dir, { kind: 'claim', validators: [] }, extra);
export const asIs = (inner: Inner) => inner;
`;

// A bench whose page script calls the commands, and whose C++ composes a call.
const BENCH = `namespace {
constexpr const char* kSteps = R"JS(
const ipc = window.__MORV_IPC__;
await ipc.invoke('bench_watch_on', {});
const found = await ipc.invoke('x_find', rpc === undefined ? { address } : { address, rpc });
await ipc.invoke(figure, {});
)JS";
}
int main() { return call("x_get", "{}") ? 0 : 1; }
`;

function run(files) {
  const root = mkdtempSync(join(tmpdir(), 'check-commands-'));
  try {
    const tree = {
      'src/lib/command_table.cpp': TABLE,
      'src/lib/x/commands.cpp': FEATURE,
      'src/lib/x/records.h': RECORDS_H,
      'src/lib/x/records.cpp': RECORDS_CPP,
      'vault/include/vault/tagged.h': TAGGED_H,
      'ui/src/native/records/x.ts': TYPES,
      'ui/src/native/types.ts': "export type * from './records/x';\n",
      'ui/src/native/commands.ts': WRAPPERS,
      'ui/src/x/build.ts': BUILDER,
      'bench/startup/x_window.cpp': BENCH,
      ...files,
    };
    for (const [rel, text] of Object.entries(tree)) {
      mkdirSync(dirname(join(root, rel)), { recursive: true });
      writeFileSync(join(root, rel), text);
    }
    return check(root);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

/** Each case's tree has a fault that holds its expected text. */
function expectEach(cases) {
  for (const [what, files, expected] of cases) {
    const faults = run(files);
    assert.ok(
      faults.some((f) => f.includes(expected)),
      `${what}: ${JSON.stringify(faults)}`,
    );
  }
}

test('a tree whose calls match its table passes', () => {
  assert.deepEqual(run({}), []);
});

test('each difference is found, wherever the call lives', () => {
  const cases = [
    [
      'a renamed command',
      { 'ui/src/native/commands.ts': WRAPPERS.replace("'x_get'", "'x_gets'") },
      'x_gets is not in the native command table',
    ],
    [
      'a missing required key',
      { 'ui/src/native/commands.ts': WRAPPERS.replace('{ ...keyed(key), req: { value } }', '{ req: { value } }') },
      'does not send the required key key',
    ],
    [
      'a key the command does not read',
      { 'ui/src/native/commands.ts': WRAPPERS.replace('{ ...keyed(key), req', '{ ...keyed(key), value, req') },
      'sends value, which the command does not read',
    ],
    [
      'a required key left out on one branch',
      { 'src/lib/x/commands.cpp': FEATURE.replace('arg::optional_string("rpc")', 'arg::string("rpc")') },
      'may leave out rpc, which the command requires',
    ],
    [
      'null sent for a required key',
      {
        'ui/src/eth/queue.ts':
          "import { invoke } from '../native/ipc';\nexport const f = (k?: string) => invoke('x_put', { key: k ?? null, req: {} });\n",
      },
      'ui/src/eth/queue.ts:2: x_put may send key as null',
    ],
    [
      'a call in another module with a wrong key',
      {
        'ui/src/eth/queue.ts':
          "import { invoke } from '../native/ipc';\nexport const f = () => invoke('x_find', { addr: '' });\n",
      },
      'ui/src/eth/queue.ts:2: x_find does not send the required key address',
    ],
    [
      'arguments the check cannot read',
      {
        'ui/src/native/commands.ts': WRAPPERS + "const a = { key: '' };\nexport const g = () => invoke('x_put', a);\n",
      },
      'not an object literal',
    ],
    [
      'a command name that is not a literal',
      { 'ui/src/native/commands.ts': WRAPPERS + 'export const g = (c: string) => invoke(c);\n' },
      'not a string literal',
    ],
    [
      'a table entry the check cannot read',
      { 'src/lib/x/commands.cpp': FEATURE.replace('t.push_back({"x_get"', 't.push_back({kName') },
      'cannot be read',
    ],
    [
      'a feature table that is not defined',
      { 'src/lib/command_table.cpp': TABLE.replace('add_x_commands(t);', 'add_x_commands(t);\n  add_y_commands(t);') },
      'add_y_commands: defined in 0',
    ],
  ];
  expectEach(cases);
});

test('a request field renamed, misspelt or loosened on either side is found, nested records and lists too', () => {
  const ui = (from, to) => ({ 'ui/src/native/records/x.ts': TYPES.replace(from, to) });
  const native = (from, to) => ({ 'src/lib/x/records.cpp': RECORDS_CPP.replace(from, to) });
  const cases = [
    [
      'the interface misspells a defaulted field',
      ui('rpc?: string', 'rpc_url?: string'),
      'x_send: req sends rpc_url, which SendReq does not declare',
    ],
    [
      'the interface renames a required field',
      ui('chain_id: string', 'chainId: string'),
      'req does not send chain_id, which SendReq requires',
    ],
    [
      'the interface may leave out a required field',
      ui('chain_id: string', 'chain_id?: string'),
      'req may leave out chain_id, which SendReq requires',
    ],
    [
      'the interface sends null where the field takes none',
      ui('note?: string', 'note: string | null'),
      'req.inner may send note as null, which Inner does not take',
    ],
    [
      'a nested record misspelt',
      ui('blob_dir: string', 'blobDir: string'),
      'req.inner sends blobDir, which Inner does not declare',
    ],
    [
      'a list element misspelt',
      ui('denom: string;\n  amount', 'denom: string;\n  amt'),
      'x_sweep: legs[] sends amt, which Leg does not declare',
    ],
    [
      'a kind misspelt',
      ui("kind: 'claim'", "kind: 'claims'"),
      'req.intent sends kind "claims", which is none of send, claim',
    ],
    [
      'a field of one kind misspelt',
      ui('validators: string[]', 'validator: string[]'),
      'req.intent(claim) sends validator, which Claim does not declare',
    ],
    [
      'a request typed unknown',
      { 'ui/src/native/commands.ts': WRAPPERS.replace('(req: SendReq)', '(req: unknown)') },
      'req is typed unknown',
    ],
    [
      'an open record',
      ui('export interface Leg {', 'export type Leg = Record<string, string>;\ninterface Unused {'),
      'an open record the check cannot read against Leg',
    ],
    [
      'a misspelt field in a literal request',
      { 'ui/src/native/commands.ts': WRAPPERS.replace('req: { value }', 'req: { valu: value }') },
      'x_put: req sends valu, which PutReq does not declare',
    ],
    [
      'a request sent in the array form',
      { 'ui/src/native/commands.ts': WRAPPERS.replace('req: { value }', 'req: [value]') },
      'x_put: req is typed string[], an array: PutReq is sent as an object',
    ],
    [
      'a nested record sent as a tuple',
      ui('inner: Inner;', 'inner: [string, string];'),
      'req.inner is typed [string, string], an array: Inner is sent as an object',
    ],
    [
      'the native side renames a field',
      native('MORV_DEF(SendReq, rpc)', 'MORV_DEF(SendReq, rpc_url)'),
      'req sends rpc, which SendReq does not declare',
    ],
    [
      'the native side renames a nested field',
      native('MORV_REQ(Inner, blob_dir)', 'MORV_REQ(Inner, dir)'),
      'req.inner does not send dir, which Inner requires',
    ],
    [
      'the native side renames a list field',
      native('MORV_REQ(Leg, amount)', 'MORV_REQ(Leg, value)'),
      'legs[] sends amount, which Leg does not declare',
    ],
    [
      'the native side requires a defaulted field',
      native('MORV_DEF(SendReq, rpc)', 'MORV_REQ(SendReq, rpc)'),
      'req may leave out rpc, which SendReq requires',
    ],
    [
      'the native side renames a kind',
      { 'vault/include/vault/tagged.h': TAGGED_H.replace('"claim"', '"claimall"') },
      'req.intent sends kind "claim", which is none of send, claimall',
    ],
    [
      'a record argument no records file lists',
      { 'src/lib/x/commands.cpp': FEATURE.replace('arg::record<SendReq>', 'arg::record<SendRequest>') },
      'the record SendRequest is not listed in any records.cpp',
    ],
  ];
  expectEach(cases);
});

test("a field's kind changed on either side is found, in arguments, nested records, lists and kinds", () => {
  const ui = (from, to) => ({ 'ui/src/native/records/x.ts': TYPES.replace(from, to) });
  const header = (from, to) => ({ 'src/lib/x/records.h': RECORDS_H.replace(from, to) });
  const cases = [
    [
      'the native side reads a text field as a whole number',
      header('  std::string value;', '  std::uint64_t value = 0;'),
      'x_put: req.value is sent as text, but PutReq reads a whole number there',
    ],
    [
      'the interface sends a whole number where the native side reads text',
      ui('chain_id: string', 'chain_id: number'),
      'req.chain_id is sent as a whole number, but SendReq reads text there',
    ],
    [
      'a list sent where a nested record is read',
      ui('inner: Inner;', 'inner: Inner | string[];'),
      'req.inner is sent as a list, but SendReq reads a record there',
    ],
    [
      'a list element of another kind',
      ui('validators: string[]', 'validators: number[]'),
      'req.intent(claim).validators[] is sent as a whole number, but Claim reads text there',
    ],
    [
      'a field of one kind of a tagged record changed natively',
      {
        'vault/include/vault/tagged.h': TAGGED_H.replace(
          'std::string to, amount;',
          'std::string to;\n    bool amount;',
        ),
      },
      'req.intent(send).amount is sent as text, but Send reads a boolean there',
    ],
    [
      'an argument read as another kind',
      { 'src/lib/x/commands.cpp': FEATURE.replace('arg::string("address")', 'arg::u32("address")') },
      'x_find: address is sent as text, but x_find reads a whole number there',
    ],
  ];
  expectEach(cases);
});

test("a secret's bytes are sent as text, as the channel sends them", () => {
  const bytes = { 'ui/src/native/records/x.ts': TYPES.replace('chain_id: string', 'chain_id: Uint8Array') };
  assert.deepEqual(
    run(bytes).filter((f) => f.includes('chain_id')),
    [],
  );
  const numeric = {
    ...bytes,
    'src/lib/x/records.h': RECORDS_H.replace('std::string chain_id;', 'std::uint64_t chain_id = 0;'),
  };
  assert.ok(
    run(numeric).some((f) => f.includes('req.chain_id is sent as text, but SendReq reads a whole number there')),
  );
});

test("a bench's page script is held to the table by its keys", () => {
  const bench = (from, to) => ({ 'bench/startup/x_window.cpp': BENCH.replace(from, to) });
  const cases = [
    [
      'a renamed argument',
      bench('{ address, rpc }', '{ address, rpc_url: rpc }'),
      'bench/startup/x_window.cpp:5: x_find sends rpc_url, which the command does not read',
    ],
    [
      'a required argument left out on one branch',
      bench('? { address }', '? {}'),
      'x_find may leave out address, which the command requires',
    ],
    ['a renamed command', bench("invoke('x_find'", "invoke('x_look'"), 'x_look is not in the native command table'],
    [
      'an argument the C++ composes, renamed',
      bench('call("x_get", "{}")', 'call("x_find", "{addr: a}")'),
      'bench/startup/x_window.cpp:9: x_find sends addr, which the command does not read',
    ],
  ];
  expectEach(cases);
});

test('a field that reaches a request through what a caller builds is found', () => {
  const built = (from, to) => ({ 'ui/src/x/build.ts': BUILDER.replace(from, to) });
  const cases = [
    [
      'a misspelt field in a conditional spread',
      built('{ ...w, inner', '{ ...w, ...(extra ? { note: extra } : {}), inner'),
      'ui/src/x/build.ts:7: builds SendReq with note, which SendReq does not declare',
    ],
    [
      'a misspelt field in a fragment derived with Pick',
      built('({ chain_id: chain })', '({ chain_id: chain, chain })'),
      'builds Where with chain, which SendReq does not declare',
    ],
    [
      'a fragment of its own spread into a request',
      built(
        'export function send(',
        'interface Fees { rpc_url?: string }\nexport function sendFee(w: Where, fees: Fees, inner: Inner, intent: Tagged) {\n  return xSend({ ...w, ...fees, inner, intent });\n}\nexport function send(',
      ),
      'builds SendReq with rpc_url, which SendReq does not declare',
    ],
    [
      'a wider value handed to a wrapper',
      built(
        'return xSend({ ...w, inner: { ...innerOf(dir) }, intent });',
        'const wide = { ...w, inner: { blob_dir: dir }, intent, memo: extra };\n  return xSend(wide);',
      ),
      'builds SendReq with memo, which SendReq does not declare',
    ],
    [
      'a misspelt field of a nested record built by a helper',
      built('({ blob_dir: dir })', '({ blob_dir: dir, blobdir: dir })'),
      'builds Inner with blobdir, which Inner does not declare',
    ],
    [
      'a misspelt field of one kind of a tagged record',
      built(
        "{ kind: 'claim', validators: [] }",
        "{ kind: 'claim', validators: [], ...(extra ? { validator: extra } : {}) }",
      ),
      'with validator, which Claim does not declare',
    ],
    [
      'a misspelt key spread into the arguments',
      { 'ui/src/native/commands.ts': WRAPPERS.replace('({ key })', '({ kee: key })') },
      'x_put sends kee, which the command does not read',
    ],
    [
      'a key spread into the arguments that may be left out',
      { 'ui/src/native/commands.ts': WRAPPERS.replace('({ key })', '(key ? { key } : {})') },
      'x_put may leave out key, which the command requires',
    ],
  ];
  expectEach(cases);
});

test('a result member renamed, dropped or loosened on either side is found, in lists too', () => {
  const ui = (from, to) => ({ 'ui/src/native/records/x.ts': TYPES.replace(from, to) });
  const native = (from, to) => ({ 'src/lib/x/records.cpp': RECORDS_CPP.replace(from, to) });
  const wrappers = (from, to) => ({ 'ui/src/native/commands.ts': WRAPPERS.replace(from, to) });
  const cases = [
    [
      'the native side renames a member',
      {
        ...native('MORV_OUT(Status, state)', 'MORV_OUT(Status, status)'),
        'src/lib/x/records.h': RECORDS_H.replace('std::string state;', 'std::string status;'),
      },
      'x_status: the answer reads state, which Status does not write',
    ],
    [
      'the native side renames a member of a listed record',
      native('MORV_OUT(Status, done)', 'MORV_OUT(Status, state)'),
      'x_sweep: the answer[] reads done, which Status does not write',
    ],
    [
      'the interface misspells a member',
      ui('hash?: string', 'hsh?: string'),
      'the answer reads hsh, which Status does not write',
    ],
    [
      'the interface leaves a member out',
      ui('  done: boolean;\n', ''),
      'which does not declare done that Status writes',
    ],
    [
      'a member written as null typed without it',
      ui('code: number | null', 'code: number'),
      'the answer.code may be null',
    ],
    [
      'a member left out when none typed as always there',
      ui('hash?: string', 'hash: string'),
      'the answer.hash may be left out',
    ],
    ['a member of another kind', ui('code: number | null', 'code: string | null'), 'but Status writes a number there'],
    [
      'a member written when set that is not optional',
      native('MORV_OUT(Status, done)', 'MORV_OPT(Status, done)'),
      'Status.done is written when set, but it is not optional',
    ],
    [
      'a list typed as one record',
      wrappers("invoke<Status[]>('x_sweep'", "invoke<Status>('x_sweep'"),
      'is typed Status, not an array of Status',
    ],
    [
      'an open record where the writer lists the members',
      ui('export interface Status {', 'export type Status = Record<string, unknown>;\ninterface Unused {'),
      'an open record the check cannot read against Status',
    ],
    [
      'a plain answer of another kind',
      wrappers("invoke<string>('x_get')", "invoke<number>('x_get')"),
      'x_get: the answer is typed number, but the command may answer string',
    ],
    [
      'a call that does not name its answer',
      wrappers("invoke<string>('x_get')", "invoke('x_get')"),
      'x_get: the call does not name the type of its answer',
    ],
    [
      'a plain-or-record answer typed as neither',
      wrappers("invoke<string>('x_read')", "invoke<number>('x_read')"),
      'x_read: the answer is typed number, but the command answers string or a record Status',
    ],
    [
      'the record form of a plain-or-record answer misspelt',
      {
        ...ui(
          'export type Proof',
          'export interface Slice { state: string; hsh?: string; code: number | null; done: boolean }\nexport type Proof',
        ),
        ...{
          'ui/src/native/commands.ts': WRAPPERS.replace(
            'Proof, SendReq, Status',
            'Proof, SendReq, Slice, Status',
          ).replace("invoke<Status>('x_read', { from })", "invoke<string | Slice>('x_read', { from })"),
        },
      },
      'x_read: the answer reads hsh, which Status does not write',
    ],
    [
      'a record written by no list read as one',
      ui('export type Proof = Record<string, unknown>;', 'export interface Proof { ProofID: string }'),
      'the answer reads ProofID of Proof, which no result list of a records.cpp writes',
    ],
    [
      'a result type declared again elsewhere',
      { 'ui/src/x/status.ts': 'export interface Status { state: string }\n' },
      'ui/src/x/status.ts:1: declares Status again',
    ],
    [
      "a result declared in another feature's records file",
      {
        ...ui('export interface Status {', 'interface Unused {'),
        'ui/src/native/records/y.ts':
          "export interface Status { state: 'mined' | 'pending'; hash?: string; code: number | null; done: boolean }\n",
        'ui/src/native/types.ts': "export type * from './records/x';\nexport type * from './records/y';\n",
      },
      'ui/src/native/records/y.ts:1: declares Status again; the records of its feature are declared in ui/src/native/records/x.ts',
    ],
    [
      'a result typed outside the types module',
      wrappers(
        "invoke<Status>('x_status')",
        "invoke<{ state: 'mined'; hash?: string; code: number | null; done: boolean }>('x_status')",
      ),
      'which is not declared in ui/src/native/records/x.ts',
    ],
  ];
  expectEach(cases);
});
