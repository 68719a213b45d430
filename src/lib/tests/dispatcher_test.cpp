/*
 * Runs the command dispatcher against a main loop that the test drains by hand, and pins the
 * command table, the answer texts, the threads involved and how arguments and answers are encoded.
 * A Harness ties together a private data directory, a manual clock, the application state, the
 * loop and the dispatcher; its calls fill in an Answer. Main-thread commands answer inside the
 * call, while task and queued ones post to the loop and stay unanswered until it is drained. Tests
 * with special bodies pass a table of their own and reach those bodies through global pointers,
 * set before the first call and valid until the last body has run.
 */
#include "lib/core/dispatcher.h"
#include <morv/version.h>

#include "lib/command_table.h"
#include "lib/accounts/records.h"
#include "lib/core/record_reader.h"
#include "lib/vault/records.h"
#include "vault/encoding.h"

#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <deque>
#include <functional>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <tuple>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace morv {
namespace {

using namespace std::chrono_literals;

// The test's "main loop": posted functions queue up and run only when the
// test thread drains them.
class MainLoop {
 public:
  // The returned function keeps a pointer to this loop, so the loop must outlive whatever posts
  // through it.
  shell::MainPoster poster() {
    return [this](std::function<void()> fn) {
      {
        std::lock_guard<std::mutex> g(m_);
        q_.push_back(std::move(fn));
        // Counts every post ever made and is not lowered when one runs, which lets a test tell
        // that a call posted once and not twice.
        ++posted_;
      }
      cv_.notify_all();
    };
  }
  // Runs one posted function, waiting for one to arrive.
  void run_one() {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> lk(m_);
      // There is no time limit, so a test may drain only while an answer is still owed; otherwise
      // it hangs here.
      cv_.wait(lk, [&] { return !q_.empty(); });
      fn = std::move(q_.front());
      q_.pop_front();
    }
    // Runs with the lock released: the function may lead to another post, which takes the same
    // mutex and would deadlock.
    fn();
  }
  std::size_t pending() {
    std::lock_guard<std::mutex> g(m_);
    return q_.size();
  }
  std::size_t posted() {
    std::lock_guard<std::mutex> g(m_);
    return posted_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  std::size_t posted_ = 0;
};

struct Answer {
  // Counts the replies instead of noting that there was one, so a second answer to the same call
  // is caught. The fields have no lock because answers are expected on the test thread.
  int count = 0;
  bool ok = false;
  std::string payload;
  std::thread::id thread;
};

shell::Reply capture(const std::shared_ptr<Answer>& a) {
  // The reply holds a share of the Answer, so one that comes late still writes to live memory.
  return shell::Reply([a](bool ok, std::string payload) {
    ++a->count;
    a->ok = ok;
    a->payload = std::move(payload);
    a->thread = std::this_thread::get_id();
  });
}

// A fresh data directory per harness, removed with it.
struct TempDataDir {
  std::filesystem::path path;
  TempDataDir() {
    // mkdtemp replaces the X's in place, so it needs a writable string and not the temporary path
    // itself.
    std::string templ = (std::filesystem::temp_directory_path() / "morv-dispatch-XXXXXX").string();
    path = mkdtemp(templ.data());
  }
  ~TempDataDir() {
    std::error_code ec;
    // The overload with an error code does not throw on a failed removal, which matters inside a
    // destructor.
    std::filesystem::remove_all(path, ec);
  }
};

struct Harness {
  // The order of the members counts. The state is built from the directory and the clock, and the
  // dispatcher posts to the loop; being declared last, the dispatcher is destroyed first, while
  // all it uses still exists.
  TempDataDir dir;
  ManualClock clock;
  AppState state{dir.path / "vault.json", clock};
  MainLoop loop;
  const std::vector<CommandSpec>* table = nullptr;
  std::unique_ptr<Dispatcher> dispatcher;

  // Without a table the harness runs the application's real one.
  explicit Harness(const std::vector<CommandSpec>* t = nullptr) : table(t) {
    dispatcher =
        std::make_unique<Dispatcher>(table ? *table : command_table(), state,
                                     AppHandle{dir.path, std::string(morv::version::text)}, loop.poster(), nullptr, 4);
  }
  std::shared_ptr<Answer> start(const std::string& name, const std::string& args) {
    auto a = std::make_shared<Answer>();
    dispatcher->handle(name, args, capture(a));
    return a;
  }
  // This form also carries strings beside the JSON text; the other takes the text alone.
  std::shared_ptr<Answer> start(const std::string& name, shell::Arguments args) {
    auto a = std::make_shared<Answer>();
    dispatcher->handle(name, std::move(args), capture(a));
    return a;
  }
  // A call answered: at once for main-thread commands, through the loop for tasks.
  template <class A>
  std::shared_ptr<Answer> call(const std::string& name, A args) {
    // Draining may also deliver answers of other calls still under way. A main-thread command is
    // already answered here, so the loop is not touched for it.
    auto a = start(name, std::move(args));
    while (a->count == 0) loop.run_one();
    return a;
  }
};

// What the dispatcher acts on: the argument keys in reading order (optional
// ones marked "?"), the input, the mode and the auto-lock.
std::string describe(const CommandSpec& c) {
  std::string s;
  for (const auto& a : c.args) s += (s.empty() ? "" : ", ") + std::string(a.key) + (a.optional ? "?" : "");
  // Indexed by the numeric value of Input, so the names must stand in the order of that enum.
  static const char* inputs[] = {"none", "state", "app"};
  // basis_load, for example, comes out as "key, from?, chain?, kept? | app | queued".
  return (s.empty() ? "none" : s) + " | " + inputs[static_cast<int>(c.input)] + " | " +
         (c.mode == Mode::main   ? "main"
          : c.mode == Mode::task ? "task"
                                 : "queued") +
         (c.auto_lock ? " | auto-lock" : "");
}

TEST(CommandTable, names_arguments_modes_and_auto_lock) {
  // Adding a command, or changing its arguments, mode or auto-lock, has to be repeated here. The
  // two maps are compared whole, so a missing command fails the test just as an extra one does.
  const std::map<std::string, std::string> expected = {
      {"app_version", "none | app | main"},
      {"vault_status", "none | state | main"},
      {"vault_unlocked", "none | state | main | auto-lock"},
      {"vault_generate", "words | none | main"},
      {"vault_import", "mnemonic, password | state | main"},
      {"vault_import_key", "privateKey, password | state | main"},
      {"vault_unlock", "password | state | main"},
      {"vault_lock", "none | state | main"},
      {"vault_keep_alive", "none | state | main | auto-lock"},
      {"vault_change_password", "req | state | main"},
      {"vault_delete", "none | state | main"},
      {"device_can_sign", "none | state | main"},
      {"accounts_list", "from?, size? | state | task | auto-lock"},
      {"account_add", "label | state | main | auto-lock"},
      {"account_select", "index | state | queued | auto-lock"},
      {"account_set_label", "index, label | state | main | auto-lock"},
      {"account_retire", "index, hidden | state | main | auto-lock"},
      {"account_address", "prefix | state | main | auto-lock"},
      {"view_address", "prefix | state | main"},
      {"get_safe_address", "none | state | main"},
      {"set_safe_address", "req | state | main"},
      {"streaming_requester_public_key", "none | state | main | auto-lock"},
      {"eth_address", "none | state | main | auto-lock"},
      {"basis_load", "key, from?, chain?, kept? | app | queued"},
      {"basis_save", "key, json, base?, replaces? | app | queued"},
      {"credential_get", "key | none | task"},
      {"credential_set", "key, value | none | task"},
      {"simulate", "req | state | task | auto-lock"},
      {"sign_and_broadcast", "req | state | task | auto-lock"},
      {"emergency_sweep", "legs | state | task | auto-lock"},
      {"emergency_sweep_eth", "rpc? | state | task | auto-lock"},
      {"eth_account_info", "address, rpc? | state | task | auto-lock"},
      {"eth_estimate_gas", "req | state | task | auto-lock"},
      {"eth_sign_and_send", "req | state | task | auto-lock"},
      {"eth_tx_hash", "req | state | task | auto-lock"},
      {"eth_tx_status", "hash, rpc? | state | task | auto-lock"},
      {"liquid_submit_bond_intent", "req | state | task | auto-lock"},
      {"liquid_submit_lp_intent", "req | state | task | auto-lock"},
      {"liquid_submit_withdraw_request", "req | state | task | auto-lock"},
      {"update_notice", "none | none | task"},
      {"provider_dir", "none | app | main"},
      {"provider_intake_store", "req | app | task"},
      {"provider_list", "req | app | main"},
      {"provider_audit_stripe", "req | app | task"},
      {"provider_prove", "req | app | task"},
      {"provider_retrieve", "req | app | task"},
      {"provider_onboard_material", "ts | state | main | auto-lock"},
      {"miner_start", "req | none | main"},
      {"miner_stop", "none | none | main"},
      {"miner_running", "none | none | main"},
  };
  std::map<std::string, std::string> actual;
  for (const auto& c : command_table()) {
    // A map would silently keep the first of two entries with one name, so the insertion itself is
    // checked.
    EXPECT_TRUE(actual.emplace(std::string(c.name), describe(c)).second) << "declared twice: " << c.name;
  }
  EXPECT_EQ(actual, expected);
}

TEST(Dispatcher, answers_with_the_fixed_texts) {
  // Arguments that pass the reader reach the command's body; what the body
  // answers belongs to its feature's tests.
  const std::string body = "<reaches the body>";
  const std::string version_json = "\"" + std::string(morv::version::text) + "\"";
  // Arguments are read in the order of the table and the first bad one is named: account_set_label
  // with a bad index and no label complains about the index. Number limits are tried just past the
  // edge or well beyond it: 4294967296 is one more than a u32 holds, 70000 is over the 65535 of a
  // u16, and 12.0 is refused as an integer despite its whole value.
  const struct {
    std::string name, args;
    bool ok;
    std::string payload;
  } cases[] = {
      // names match exactly
      {"App_version", "{}", false, "Command App_version not found"},
      {"app_version ", "{}", false, "Command app_version  not found"},
      {"", "{}", false, "Command  not found"},
      {"app_version", "{}", true, version_json},
      {"app_version", "", true, version_json},
      {"app_version", R"({"state":1,"app":"x"})", true, version_json},
      // missing and ill-typed arguments
      {"vault_unlock", "{}", false,
       "invalid args `password` for command `vault_unlock`: command vault_unlock missing required key password"},
      {"vault_unlock", R"({"password":5})", false,
       "invalid args `password` for command `vault_unlock`: invalid type: integer, expected a string"},
      {"vault_unlock", R"({"password":"a","password":"b"})", false,
       "invalid args `password` for command `vault_unlock`: duplicate field `password`"},
      {"vault_unlock", "[]", false,
       "invalid args `password` for command `vault_unlock`: the arguments are not a JSON object"},
      {"vault_unlock", "\xEF\xBB\xBF{\"password\":\"a\"}", false,
       "invalid args `password` for command `vault_unlock`: the arguments are not a JSON object"},
      // a NUL does not end the arguments: what follows is refused like any trailing content
      {"vault_unlock", std::string(R"({"password":"p","index":1})") + '\0' + R"({"password":"EVIL","index":9})", false,
       "invalid args `password` for command `vault_unlock`: the arguments are not a JSON object"},
      {"vault_unlock", std::string(R"({"password":"a"})") + '\0', false,
       "invalid args `password` for command `vault_unlock`: the arguments are not a JSON object"},
      {"vault_unlock", R"({"password":"a"})", false, "no vault on this device"},
      {"vault_generate", R"({"words":"12"})", false,
       "invalid args `words` for command `vault_generate`: invalid type: string, expected u64"},
      // a phrase pasted where a count belongs is not echoed: refusals name only the kind of value
      {"vault_generate", R"({"words":"legal winner thank year wave sausage worth useful legal winner thank yellow"})",
       false, "invalid args `words` for command `vault_generate`: invalid type: string, expected u64"},
      {"vault_generate", R"({"words":12.0})", false,
       "invalid args `words` for command `vault_generate`: invalid type: floating point, expected u64"},
      {"vault_generate", R"({"words":15})", false, "invalid recovery phrase"},
      {"account_select", R"({"index":-1})", false,
       "invalid args `index` for command `account_select`: invalid value: integer, expected u32"},
      {"account_select", R"({"index":4294967296})", false,
       "invalid args `index` for command `account_select`: invalid value: integer, expected u32"},
      {"vault_import_key", R"({"private_key":"k","password":"p"})", false,
       "invalid args `privateKey` for command `vault_import_key`: command vault_import_key missing required key "
       "privateKey"},
      {"account_set_label", R"({"index":"x"})", false,
       "invalid args `index` for command `account_set_label`: invalid type: string, expected u32"},
      {"account_retire", R"({"index":1,"hidden":"no"})", false,
       "invalid args `hidden` for command `account_retire`: invalid type: string, expected a boolean"},
      {"provider_onboard_material", R"({"ts":1.5})", false,
       "invalid args `ts` for command `provider_onboard_material`: invalid type: floating point, expected i64"},
      // records inside arguments
      {"vault_change_password", R"({"req":{"new_password":"b"}})", false,
       "invalid args `req` for command `vault_change_password`: missing field `old_password`"},
      {"vault_change_password", R"({"req":["a"]})", false,
       "invalid args `req` for command `vault_change_password`: invalid length 1, expected struct ChangePwRequest "
       "with 2 elements"},
      // a record with a password, sent as one string, is not quoted back
      {"set_safe_address", R"({"req":"{\"password\":\"hunter2\"}"})", false,
       "invalid args `req` for command `set_safe_address`: invalid type: string, expected struct SetSafeRequest"},
      {"miner_start", R"({"req":{"host":"h","account":"a","port":70000}})", false,
       "invalid args `req` for command `miner_start`: invalid value: integer, expected u16"},
      {"miner_start", R"({"req":{"host":"h","account":"a"}})", false, body},
      // tasks: the same texts, answered from the task
      {"emergency_sweep", R"({"legs":{}})", false,
       "invalid args `legs` for command `emergency_sweep`: invalid type: map, expected a sequence"},
      {"emergency_sweep", R"({"legs":[]})", false, body},
      {"eth_account_info", R"({"rpc":"x"})", false,
       "invalid args `address` for command `eth_account_info`: command eth_account_info missing required key address"},
      {"eth_account_info", R"({"address":"0x1"})", false, body},
      {"eth_account_info", R"({"address":"0x1","rpc":null})", false, body},
      {"eth_account_info", R"({"address":"0x1","rpc":5})", false,
       "invalid args `rpc` for command `eth_account_info`: invalid type: integer, expected a string"},
      {"emergency_sweep_eth", "{}", false, body},
      {"update_notice", "{}", false, body},  // no HTTP client in this harness
  };
  // One harness serves all cases. It has no vault file, hence the answer to a well-formed
  // vault_unlock.
  Harness h;
  for (const auto& c : cases) {
    auto a = h.call(c.name, c.args);
    if (c.payload == body) {
      // All that is checked here is that the argument reader let the call through; success or
      // failure of the body is not looked at.
      EXPECT_FALSE(a->payload.starts_with("invalid args ")) << c.name << " " << c.args << ": " << a->payload;
      EXPECT_EQ(a->thread, std::this_thread::get_id()) << c.name;
      continue;
    }
    EXPECT_EQ(a->ok, c.ok) << c.name << " " << c.args;
    EXPECT_EQ(a->payload, c.payload) << c.name << " " << c.args;
    // Task commands are in the list too, so this shows that their answers also arrive on the
    // thread that drains the loop.
    EXPECT_EQ(a->thread, std::this_thread::get_id()) << c.name;
  }
}

TEST(Dispatcher, only_the_listed_commands_run_the_auto_lock) {
  for (const std::string name : {"vault_status", "view_address", "update_notice", "device_can_sign"}) {
    Harness h;
    // The vault is put into the state directly, so no file or password is needed to have something
    // to lock.
    h.state.store_unlocked(vault::Vault(vault::SecretBytes(64), 0, std::nullopt, std::nullopt));
    // The clock is moved by exactly the idle limit. The second loop below shows that this is
    // already enough to lock.
    h.clock.advance(kIdleLimit);
    h.call(name, R"({"prefix":"morv"})");
    // The time is up but the vault stays open, because a command outside the list does not check
    // for it.
    EXPECT_TRUE(h.state.is_unlocked()) << name;
  }
  for (const std::string name : {"accounts_list", "vault_keep_alive", "eth_account_info", "simulate"}) {
    Harness h;
    h.state.store_unlocked(vault::Vault(vault::SecretBytes(64), 0, std::nullopt, std::nullopt));
    h.clock.advance(kIdleLimit);
    // One argument text serves all four commands: each picks the keys it knows and the rest are
    // ignored.
    h.call(name, R"({"address":"0x1","req":{"prefix":"p","rest":"r","chain_id":"c","account_number":"1",)"
                 R"("sequence":"2","fee_denom":"u","intent":{"kind":"claimyield"}}})");
    EXPECT_FALSE(h.state.is_unlocked()) << name;
    // The epoch has to move with the lock, so that an automatic lock can be told from a vault that
    // was simply not open.
    EXPECT_EQ(h.state.lock_epoch(), 1u) << name;
  }
}

// Bodies of a small table for the task path.
std::promise<void>* g_release_slow = nullptr;
CommandResult slow_body(CommandContext&, Args&) {
  // A promise gives out its future once, so this body can run a single time per test.
  g_release_slow->get_future().wait();
  return CommandResult::success("slow");
}
// Arguments are fetched by their position in the table's list and with the type declared there.
CommandResult fast_body(CommandContext&, Args& a) { return CommandResult::success(a.get<std::uint32_t>(0)); }
CommandResult throwing_body(CommandContext&, Args&) { throw std::runtime_error("the body gave up"); }
CommandResult ordered_body(CommandContext&, Args&) {
  // A plain nlohmann json object would sort its keys and write code, pending, raw_log, txhash; the
  // ordered one keeps the order of assignment.
  nlohmann::ordered_json r;
  r["txhash"] = "AB";
  r["code"] = 0;
  r["raw_log"] = "";
  r["pending"] = true;
  return CommandResult::success(r);
}

// The slow call is started first and is made to finish last, which shows that answers follow the
// end of the work and not the order of the calls.
TEST(Dispatcher, tasks_answer_once_on_the_main_loop_in_any_order) {
  const std::vector<CommandSpec> table = {
      {"slow", {}, Input::none, "string", Mode::task, false, &slow_body},
      {"fast", {arg::u32("n")}, Input::none, "u32", Mode::task, false, &fast_body},
      {"throws", {}, Input::none, "null", Mode::task, false, &throwing_body},
      {"throws_main", {}, Input::none, "null", Mode::main, false, &throwing_body},
      {"ordered", {}, Input::none, "record", Mode::task, false, &ordered_body},
  };
  std::promise<void> release;
  g_release_slow = &release;
  auto h = std::make_unique<Harness>(&table);

  auto slow = h->start("slow", "{}");
  auto fast = h->start("fast", R"({"n":7})");
  // A task's arguments can be bad as well; that refusal has to travel through the loop like any
  // other task answer.
  auto bad = h->start("fast", R"({"n":"7"})");
  // Nothing is answered until the main loop runs.
  EXPECT_EQ(slow->count + fast->count + bad->count, 0);
  while (fast->count == 0 || bad->count == 0) h->loop.run_one();
  EXPECT_EQ(slow->count, 0);  // the earlier call is still running
  EXPECT_EQ(fast->payload, "7");
  EXPECT_EQ(bad->payload, "invalid args `n` for command `fast`: invalid type: string, expected u32");
  release.set_value();
  while (slow->count == 0) h->loop.run_one();
  EXPECT_EQ(slow->payload, "\"slow\"");
  for (const auto& a : {slow, fast, bad}) EXPECT_EQ(a->thread, std::this_thread::get_id());

  // An exception becomes the call's error text, in a task and on the main thread.
  auto thrown = h->call("throws", "{}");
  EXPECT_FALSE(thrown->ok);
  // The text of the exception reaches the caller unchanged, and the dispatcher goes on serving
  // calls afterwards.
  EXPECT_EQ(thrown->payload, "the body gave up");
  auto thrown_main = h->call("throws_main", "{}");
  EXPECT_EQ(thrown_main->payload, "the body gave up");

  // Records keep their field order.
  EXPECT_EQ(h->call("ordered", "{}")->payload, R"({"txhash":"AB","code":0,"raw_log":"","pending":true})");

  // One post per task call, and no further answer after all tasks ended.
  h->dispatcher.reset();
  EXPECT_EQ(h->loop.pending(), 0u);
  // The five are slow, the two fast calls, throws and ordered. throws_main ran on the main thread
  // and was answered in place, without a post.
  EXPECT_EQ(h->loop.posted(), 5u);
  for (const auto& a : {slow, fast, bad, thrown, thrown_main}) EXPECT_EQ(a->count, 1);
  // The promise is a local of this test, so the global must not keep pointing at it.
  g_release_slow = nullptr;
}

// A body whose last step must run on the main thread: it notes where it ran
// and whether the call was answered by then.
struct MainStep {
  std::thread::id thread;
  // Starts as true so that a step that never ran fails the test; the default thread id matches no
  // running thread for the same reason.
  bool answered_before = true;
  std::shared_ptr<Answer> answer;
};
MainStep* g_step = nullptr;
CommandResult with_step_body(CommandContext&, Args&) {
  CommandResult r = CommandResult::success("done");
  // The body may run on another thread. The step it leaves behind is what has to run on the main
  // one, ahead of the reply.
  r.then_on_main = [] {
    g_step->thread = std::this_thread::get_id();
    g_step->answered_before = g_step->answer->count > 0;
  };
  return r;
}

TEST(Dispatcher, a_last_step_runs_on_the_main_thread_just_before_the_answer) {
  // All three modes are tried because main answers inside the call, while task and queued hand the
  // result over through the loop.
  for (const Mode mode : {Mode::main, Mode::task, Mode::queued}) {
    const std::vector<CommandSpec> table = {{"step", {}, Input::none, "string", mode, false, &with_step_body}};
    Harness h(&table);
    MainStep step;
    g_step = &step;
    step.answer = std::make_shared<Answer>();
    // The call goes to the dispatcher directly, not through start, because the step reads
    // step.answer and in main mode runs before start could return it.
    h.dispatcher->handle("step", "{}", capture(step.answer));
    while (step.answer->count == 0) h.loop.run_one();
    EXPECT_EQ(step.thread, std::this_thread::get_id());
    EXPECT_FALSE(step.answered_before);
    EXPECT_EQ(step.answer->payload, "\"done\"");
    // `step` ends with this pass of the loop, so the pointer to it is dropped here.
    g_step = nullptr;
  }
}

CommandResult echo_body(CommandContext&, Args& a) { return CommandResult::success(a.str(0)); }
// The bar between the two values shows which string landed in which place.
CommandResult echo_twice_body(CommandContext&, Args& a) { return CommandResult::success(a.str(0) + "|" + a.str(1)); }
CommandResult echo_secret_body(CommandContext&, Args& a) {
  return CommandResult::success(std::string(a.secret(0).view()));
}
CommandResult echo_optional_body(CommandContext&, Args& a) {
  // An argument that was left out shows as "none", so it can be told from an empty text.
  return CommandResult::success(a.get<std::optional<std::string>>(0).value_or("none"));
}

// A record with a plain string, a value taken whole and an optional string.
struct CarriedReq {
  std::string data;
  json_strict::Document raw;
  std::optional<std::string> note;
};

CommandResult echo_record_body(CommandContext&, Args& a) {
  const auto& r = a.get<CarriedReq>(0);
  // The value is written out again as JSON, so strings put back inside it are visible in the
  // answer wherever they were nested.
  const auto raw = r.raw.value.dump();
  return CommandResult::success(r.data + "|" + std::string(raw.data(), raw.size()) + "|" + r.note.value_or("none"));
}

}  // namespace

// These definitions stand in morv itself, so the unnamed namespace is closed before them and
// opened again after; CarriedReq is still found from there.
MORV_RECORD(CarriedReq, MORV_REQ(CarriedReq, data), MORV_REQ(CarriedReq, raw), MORV_DEF(CarriedReq, note))
MORV_DEFINE_RECORD(CarriedReq)

namespace {

// A text of the channel's case table with its shorthands written out:
// «name» is one of its texts, «c*N» is c written N times.
std::string expand_case_text(const nlohmann::json& table, std::string text) {
  // The expressions work on bytes, so the class shuts out the bytes of the two quote marks one at
  // a time. A repeated text must not contain any of them.
  static const std::regex named("«(\\w+)»"), repeated("«([^*«»]+)\\*(\\d+)»");
  std::smatch m;
  // Names are replaced first and the search starts over each time, so a named text may hold
  // repeats or other names. A text that contains its own name would keep this loop running.
  while (std::regex_search(text, m, named))
    text.replace(m.position(0), m.length(0), table["texts"][m[1].str()].get<std::string>());
  while (std::regex_search(text, m, repeated)) {
    // The run is complete before the text is changed, because the match refers into the text.
    // «ab*3» becomes ababab.
    std::string run;
    for (int i = std::stoi(m[2].str()); i > 0; --i) run += m[1].str();
    text.replace(m.position(0), m.length(0), run);
  }
  return text;
}

// The argument form the page's channel script writes (its cases are shared
// with the script's own tests), and forms only a script posting to the
// handler itself could send.
TEST(Dispatcher, strings_carried_beside_the_text_take_their_places) {
  const std::vector<CommandSpec> table = {
      {"echo", {arg::string("text")}, Input::none, "string", Mode::main, false, &echo_body},
      {"echo_task", {arg::string("text")}, Input::none, "string", Mode::task, false, &echo_body},
      {"echo_twice",
       {arg::string("text"), arg::string("text")},
       Input::none,
       "string",
       Mode::main,
       false,
       &echo_twice_body},
      {"echo_secret", {arg::secret("text")}, Input::none, "string", Mode::main, false, &echo_secret_body},
      {"echo_optional", {arg::optional_string("text")}, Input::none, "string", Mode::main, false, &echo_optional_body},
      {"echo_record",
       {arg::record<CarriedReq>("req", "record CarriedReq")},
       Input::none,
       "string",
       Mode::task,
       false,
       &echo_record_body},
  };
  // The cases are read from the source tree while the test runs, so it needs the sources at the
  // path it was built with.
  std::ifstream in(std::string(MORV_SOURCE_DIR) + "/src/shell/tests/channel_cases.json");
  const auto cases = nlohmann::json::parse(in);
  // An empty list would let the loop below pass without testing anything.
  ASSERT_FALSE(cases["cases"].empty());
  Harness h(&table);
  for (const auto& c : cases["cases"]) {
    const auto why = c["why"].get<std::string>();
    // The JSON text and both halves of each pair beside it may use the shorthands, so all of them
    // are expanded before the call.
    shell::Arguments args(expand_case_text(cases, c["json"].get<std::string>()));
    for (const auto& b : c.value("beside", nlohmann::json::array()))
      args.beside.push_back({expand_case_text(cases, b[0]), expand_case_text(cases, b[1])});
    auto a = h.call(c["command"].get<std::string>(), std::move(args));
    EXPECT_EQ(a->count, 1) << why;
    // A case holds either an answer or an error. The answer is compared in its JSON form, with
    // quotes and escapes, while an error text is compared as it stands.
    if (c.contains("answer")) {
      EXPECT_TRUE(a->ok) << why << ": " << a->payload;
      EXPECT_EQ(a->payload, nlohmann::json(expand_case_text(cases, c["answer"])).dump()) << why;
    } else {
      EXPECT_FALSE(a->ok) << why;
      EXPECT_EQ(a->payload, expand_case_text(cases, c["error"])) << why;
    }
  }
}

// Fails with the bytes whose hex digits it is given.
CommandResult fail_with_body(CommandContext&, Args& a) {
  // The bytes come in as hex digits because a JSON argument could not carry invalid UTF-8 to the
  // body.
  const auto bytes = vault::encoding::hex_decode(a.str(0));
  return fail(bytes ? std::string(bytes->begin(), bytes->end()) : "bad hex");
}

// Answers the bytes whose hex digits it is given as secret text.
CommandResult secret_of_body(CommandContext&, Args& a) {
  const auto bytes = vault::encoding::hex_decode(a.str(0));
  if (!bytes) return fail("bad hex");
  // The result is built as secret text and not through success(), which is what sends it down the
  // reply's secret path.
  return CommandResult::secret_text(vault::SecretBytes(bytes->data(), bytes->size()));
}

CommandResult secret_of_version(CommandContext&, Args&) { return CommandResult::success(std::string("1.0.0")); }

// A secret text is written without the JSON writer where it is valid UTF-8,
// and reads back as the very string the writer would have made of it.
TEST(Dispatcher, a_secret_text_answer_is_the_json_string_of_its_bytes) {
  const std::vector<CommandSpec> table = {
      {"secret_of", {arg::string("hex")}, Input::none, "string", Mode::main, false, &secret_of_body},
      {"app_version", {}, Input::none, "string", Mode::main, false, &secret_of_version},
  };
  Harness h(&table);
  const auto hex_of = [](const std::string& t) {
    return vault::encoding::hex_encode({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
  };
  for (const std::string& text :
       {std::string("legal winner thank year wave sausage worth useful legal winner thank yellow"), std::string(""),
        std::string("quote \" back \\ slash / del \x7f"), std::string("\b\f\n\r\t \x01\x1f", 14),
        std::string("nul \0 inside", 13), std::string("\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"),
        std::string("bad \xff \xc3"), std::string("\xed\xa0\x80 surrogate")}) {
    auto a = h.call("secret_of", nlohmann::json{{"hex", hex_of(text)}}.dump());
    ASSERT_TRUE(a->ok) << a->payload;
    // The reference is nlohmann's own output, compact and with non-ASCII text left unescaped. Its
    // default handler would throw on invalid UTF-8, so the replacing one is chosen, which puts
    // U+FFFD in place of the bad bytes.
    EXPECT_EQ(a->payload, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << hex_of(text);
  }
  // It is answered as a secret, which the channel carries in its masked form;
  // a plain text answer is not.
  for (const auto& [name, args, secret] :
       {std::tuple{"secret_of", R"({"hex":"6869"})", true}, std::tuple{"app_version", "{}", false}}) {
    std::string how;
    // The reply takes two functions, one for ordinary answers and one for secret ones, and the one
    // that is called tells the kind. Both commands run in main mode, so `how` is set when handle
    // returns.
    h.dispatcher->handle(name, args,
                         shell::Reply([&how](bool ok, std::string) { how = ok ? "value" : "error"; },
                                      [&how](bool, std::string) { how = "secret"; }));
    EXPECT_EQ(how, secret ? "secret" : "value") << name;
  }
}

TEST(Dispatcher, every_error_text_reaches_the_page_as_valid_text_and_whole) {
  // The same body is listed in each mode, because an error takes a different way back in each of
  // them and all must clean the text.
  const std::vector<CommandSpec> table = {
      {"fail", {arg::string("hex")}, Input::none, "null", Mode::main, false, &fail_with_body},
      {"fail_task", {arg::string("hex")}, Input::none, "null", Mode::task, false, &fail_with_body},
      {"fail_queued", {arg::string("hex")}, Input::none, "null", Mode::queued, false, &fail_with_body},
  };
  const struct {
    std::string hex, text;
  } cases[] = {
      {"6e6f646520646f776e", "node down"},           // as it was
      {"c3a92065e282ac", "\xc3\xa9 e\xe2\x82\xac"},  // valid UTF-8 stays
      {"ff6261642065746820",
       "\xef\xbf\xbd"
       "bad eth "},                                                 // a bad leading byte
      {"61e282", "a\xef\xbf\xbd"},                                  // cut short at the end
      {"6265666f726500616674657200", "before\\u0000after\\u0000"},  // NULs kept, escaped
      {"00ff", "\\u0000\xef\xbf\xbd"},
  };
  Harness h(&table);
  for (const char* name : {"fail", "fail_task", "fail_queued"})
    for (const auto& c : cases) {
      // The hex form keeps the argument itself valid, so what is being tested is the error text
      // alone.
      auto a = h.call(name, nlohmann::json{{"hex", c.hex}}.dump());
      EXPECT_FALSE(a->ok);
      EXPECT_EQ(a->payload, c.text) << name << " " << c.hex;
    }
  // An unknown name goes the same way.
  EXPECT_EQ(h.call(std::string("no\xffpe", 5), "{}")->payload, "Command no\xef\xbf\xbdpe not found");
}

TEST(Dispatcher, arguments_nested_too_deep_are_refused_as_too_deep) {
  const std::vector<CommandSpec> table = {
      {"echo", {arg::string("text")}, Input::none, "string", Mode::main, false, &echo_body},
  };
  // The object is the first level; `levels` - 1 arrays inside it.
  auto nested = [](int levels) {
    // The extra key is one the command does not know, and its depth counts all the same.
    // nested(64) is the object and 63 arrays.
    return R"({"text":"x","deep":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  // 64 levels pass and 65 do not. The last case loses its opening brace and is reported as no
  // object, not as too deep, so the depth text is kept for input that starts as an object should.
  const struct {
    std::string json, payload;
  } cases[] = {
      {nested(64), "\"x\""},
      {nested(65), "invalid args `text` for command `echo`: the arguments nest deeper than 64 levels"},
      {nested(400), "invalid args `text` for command `echo`: the arguments nest deeper than 64 levels"},
      {nested(65).substr(1), "invalid args `text` for command `echo`: the arguments are not a JSON object"},
  };
  Harness h(&table);
  for (const auto& c : cases) EXPECT_EQ(h.call("echo", c.json)->payload, c.payload) << c.json.size();
}

// Holds each queued call until the test lets it go, and notes the order they ran in.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  // Counts the calls allowed to finish, so a release given before a body starts to wait is not
  // lost.
  int released = 0;
  std::vector<std::uint32_t> ran;
};
Gate* g_gate = nullptr;
CommandResult gated_body(CommandContext&, Args& a) {
  std::unique_lock lk(g_gate->m);
  // The condition guards against waking without a release and lets a body pass at once when one is
  // already there.
  g_gate->cv.wait(lk, [] { return g_gate->released > 0; });
  // Each body uses up one release, so raising the count by one lets exactly one call through.
  --g_gate->released;
  g_gate->ran.push_back(a.get<std::uint32_t>(0));
  return CommandResult::success(a.get<std::uint32_t>(0));
}

TEST(Dispatcher, queued_calls_run_one_at_a_time_in_call_order_off_the_main_thread) {
  const std::vector<CommandSpec> table = {
      {"queued", {arg::u32("n")}, Input::none, "u32", Mode::queued, false, &gated_body},
      {"fast", {arg::u32("n")}, Input::none, "u32", Mode::task, false, &fast_body},
  };
  Gate gate;
  g_gate = &gate;
  auto h = std::make_unique<Harness>(&table);
  std::vector<std::shared_ptr<Answer>> queued;
  // All twelve are lined up before the first release, so the order is decided by the queue and not
  // by when the calls are let go.
  for (std::uint32_t i = 0; i < 12; ++i) queued.push_back(h->start("queued", R"({"n":)" + std::to_string(i) + "}"));
  // Nothing queued has run, and a plain task is not held up by them.
  auto fast = h->call("fast", R"({"n":1})");
  // The plain task finishes while the first queued call is still waiting at the gate, so a blocked
  // queue does not hold up tasks.
  EXPECT_EQ(fast->payload, "1");
  for (const auto& a : queued) EXPECT_EQ(a->count, 0);
  // Let them go one by one: each answer comes before the next call runs.
  for (std::uint32_t i = 0; i < 12; ++i) {
    {
      // The count is changed under the mutex the body waits with; otherwise the change could fall
      // between its check and its sleep and the wake-up be missed.
      std::lock_guard lk(gate.m);
      ++gate.released;
    }
    gate.cv.notify_all();
    while (queued[i]->count == 0) h->loop.run_one();
    EXPECT_EQ(queued[i]->payload, std::to_string(i));
    EXPECT_EQ(queued[i]->thread, std::this_thread::get_id());
    // The last call has no successor to look at.
    if (i + 1 < 12) {
      EXPECT_EQ(queued[i + 1]->count, 0);
    }
  }
  // Once the dispatcher is gone no body can still be running, so gate.ran can be read without the
  // lock and the gate can safely go out of scope.
  h->dispatcher.reset();
  std::vector<std::uint32_t> in_order(12);
  for (std::uint32_t i = 0; i < 12; ++i) in_order[i] = i;
  // The answers alone show the order of replies; this list, written by the bodies, shows the order
  // in which they ran.
  EXPECT_EQ(gate.ran, in_order);
  g_gate = nullptr;
}

}  // namespace
}  // namespace morv
