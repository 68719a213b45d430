// Shared by the two round-trip subjects: the cases, the timed loop in the
// page and the report (one JSON line of figures on standard output).
//
// Every case is one awaited call made many times from the page. The bare
// subject reads each call's argument and answers at once with a string it
// makes then of a text prepared beforehand, so its figure is what the web
// view itself costs for a message and an answer of that size; the wallet's
// figure adds the whole command channel.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace roundtrip {

struct Case {
  std::string name;  // figure name in the report
  std::string call;  // page expression of one call; `data` is in scope
  int calls;         // timed calls (a tenth more run first, untimed)
  int arg_bytes;     // length of the string `data` built before the loop
  // Runs on the main thread before the case starts (may be empty).
  std::function<void()> before;
  // true: the figure is in milliseconds per call, else microseconds.
  bool millis = false;
  // Page statements run once before the case's calls (may be empty).
  std::string page_setup = {};
};

// Account views as the wallet answers accounts_list, `count` of them, with
// addresses of the real lengths: the result cases of both subjects.
inline std::string account_views_json(int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "%s{\"index\":%d,\"label\":\"Account %d\",\"morv_address\":\"morv1%038d\","
                  "\"eth_address\":\"0x%040d\",\"active\":%s,\"hidden\":false}",
                  i ? "," : "", i, i + 1, i, i, i == 0 ? "true" : "false");
    out += buf;
  }
  return out + "]";
}

// Number of accounts whose views come to about `bytes` of JSON.
inline int accounts_for_bytes(int bytes) {
  const int per = static_cast<int>(account_views_json(2).size() / 2);
  return bytes / per > 0 ? bytes / per : 1;
}

// Body of the async page function for one case; returns the time per call.
inline std::string loop(const Case& c) {
  return c.page_setup + ";const data = 'x'.repeat(" + std::to_string(c.arg_bytes) +
         ");"
         "const warm = Math.max(1, " +
         std::to_string(c.calls) +
         " / 10);"
         "for (let i = 0; i < warm; ++i) await " +
         c.call +
         ";"
         "const n = " +
         std::to_string(c.calls) +
         "; const t0 = performance.now();"
         "for (let i = 0; i < n; ++i) await " +
         c.call +
         ";"
         "return (performance.now() - t0) * " +
         (c.millis ? "1" : "1000") + " / n;";
}

// Runs the cases one after another in `view`, then prints the figures and
// ends the process.
class Runner {
 public:
  // ROUNDTRIP_ONLY=<prefix> in the environment keeps only the cases whose
  // name starts with it (for profiling one case).
  explicit Runner(std::vector<Case> cases) {
    const char* only = std::getenv("ROUNDTRIP_ONLY");
    for (Case& c : cases)
      if (only == nullptr || c.name.rfind(only, 0) == 0) cases_.push_back(std::move(c));
  }

  // Starts the first case once the page has settled (its own start-up calls
  // and first paints are over).
  void start(WebKitWebView* view) {
    view_ = view;
    g_timeout_add(
        kSettleMs,
        [](gpointer p) -> gboolean {
          static_cast<Runner*>(p)->next();
          return G_SOURCE_REMOVE;
        },
        this);
  }

 private:
  static constexpr guint kSettleMs = 1500;

  void next() {
    if (at_ == cases_.size()) {
      std::string line = "{";
      for (const auto& [k, v] : figures_) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s\"%s\": %.3f", line.size() > 1 ? ", " : "", k.c_str(), v);
        line += buf;
      }
      std::printf("%s}\n", line.c_str());
      std::fflush(stdout);
      std::_Exit(0);
    }
    const Case& c = cases_[at_];
    if (c.before) c.before();
    body_ = loop(c);
    webkit_web_view_call_async_javascript_function(view_, body_.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   &Runner::on_done, this);
  }

  static void on_done(GObject* src, GAsyncResult* res, gpointer p) {
    auto* self = static_cast<Runner*>(p);
    GError* err = nullptr;
    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
    const Case& c = self->cases_[self->at_];
    if (v == nullptr) {
      std::fprintf(stderr, "case %s failed: %s\n", c.name.c_str(), err ? err->message : "?");
      g_clear_error(&err);
      std::_Exit(1);
    }
    self->figures_[c.name] = jsc_value_to_double(v);
    g_object_unref(v);
    ++self->at_;
    self->next();
  }

  std::vector<Case> cases_;
  std::size_t at_ = 0;
  std::map<std::string, double> figures_;
  std::string body_;
  WebKitWebView* view_ = nullptr;
};

// The sizes every subject runs: (figure suffix, bytes, timed calls).
struct Size {
  const char* name;
  int bytes;
  int calls;
};
inline const std::vector<Size>& sizes() {
  static const std::vector<Size> s = {{"1k", 1 << 10, 2000}, {"100k", 100 << 10, 400}, {"1m", 1 << 20, 60}};
  return s;
}

// How one subject makes its calls: `call(cmd, args)` and `result_call(cmd)`
// give page expressions (the latter of a call whose answer is a JSON value
// the page ends up holding); `set_result(accounts)` prepares the answer of
// bench_result, the account views of that many accounts. bench_result is the
// benchmarks' own command: it answers the prepared text, so a result figure
// holds the channel's work and none of a command's.
struct Subject {
  std::function<std::string(const std::string& cmd, const std::string& args)> call;
  std::function<std::string(const std::string& cmd)> result_call;
  std::function<void(int accounts)> set_result;
  // Page statements run before the first case (may be empty).
  std::string page_setup = {};
};

// The cases both subjects run: a call without arguments; a string argument
// of every size, read by the command (the wallet's account_address reads its
// prefix and answers "vault is locked" at once); a prepared result of every
// size.
inline std::vector<Case> common_cases(const Subject& s) {
  std::vector<Case> out;
  out.push_back({"call_us", s.call("app_version", "{}"), 2000, 0, {}, false, s.page_setup});
  for (const Size& z : sizes())
    out.push_back(
        {std::string("arg_") + z.name + "_us", s.call("account_address", "{prefix: data}"), z.calls, z.bytes, {}});
  for (const Size& z : sizes()) {
    const int n = accounts_for_bytes(z.bytes);
    auto set = s.set_result;
    out.push_back(
        {std::string("result_") + z.name + "_us", s.result_call("bench_result"), z.calls, 0, [set, n] { set(n); }});
  }
  return out;
}

}  // namespace roundtrip
