// Drives the real window in a child process: the child runs the application
// with a probe that waits for the page, evaluates checks in it and writes the
// answers as one JSON object to a pipe; the parent asserts on them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace wintest {

struct Step {
  std::string name;
  // Body of an async JS function evaluated in the page; its value is the answer.
  std::string js;
  // Or a native check run on the main thread (used when js is empty).
  std::function<nlohmann::json(GtkWindow*, WebKitWebView*)> native;
  // PNG path for a snapshot of the view once the step has answered, or empty.
  std::string screenshot = {};
  // Keys pressed in the window, as a user at the keyboard presses them
  // (xdotool key names: "Tab", "shift+Tab", "Up", "Return"), before `js` runs;
  // `js` then waits for what they did. Empty: no keys.
  std::string keys = {};
  // With keys: while the answer lacks "done": true, the keys are pressed and
  // `js` run again, at most this many times in all.
  int max_presses = 1;
  // Body of an async JS function (after the prelude) answering {x, y}, a
  // point of the view in CSS pixels: before `js` runs, the pointer moves
  // there and the first button is clicked `clicks` times, `click_gap_ms`
  // apart, as a person's hand does it (XTEST events). Empty: no pointer.
  std::string pointer_at = {};
  int clicks = 1;
  int click_gap_ms = 0;
};

struct Run {
  std::vector<Step> steps;
  std::string data_home;   // XDG_DATA_HOME of the child
  std::string screenshot;  // PNG path for a snapshot of the view, or empty
  // The child gives up answering after this long, for the whole run: only a
  // truly stuck run, however loaded the machine (a run of a dozen steps has
  // taken 290 s at a load of 100 on 8 processors).
  int probe_seconds = 840;
  // Runs in the child before the application starts (servers, clients).
  std::function<void(wallet_native_lib::RunHooks&)> setup_child;
};

struct Outcome {
  int exit_status = -1;
  nlohmann::json answers;  // name -> answer; "opened" -> links handed to the desktop
  std::string failure;     // set when the child did not answer
};

// Forks, runs the application with the steps, and collects the answers.
Outcome run_in_window(const Run& run, int timeout_seconds = 900);

// A fresh empty directory under the system's temporary directory.
std::string temp_dir(const std::string& tag);

// The path of a test artifact (screenshots), its directory created.
std::string artifact(const std::string& name);

// Helpers every page step starts with: waiting for the page and acting like a
// user: sleep(ms), waitFor(selector or test, what (a text, or a function
// giving one)) (waits until shortly before the probe gives up: there is no
// shorter limit), painted() (after the next painted frame), button(text), click(text) (waits until enabled),
// type(element, value), byPlaceholder(text), unlock(password) (at the locked
// gate, until the unlocked header shows), focusMoved() and describe(element)
// (tag, label, and whether it is in a dialog) for key steps.
extern const char* const kPagePrelude;

// A JS step whose body runs after the prelude.
Step page_step(std::string name, const std::string& body);

// A step that presses `keys` in the window (see Step::keys) and then runs
// `body` after the prelude; `body` waits for the page state the keys lead to
// (`focusMoved()` waits until the focus left the element that had it just
// before the press) and answers it. With `max_presses` above 1 the keys are
// pressed again until the answer has "done": true; the answer is the last
// one, with "presses" added.
Step key_step(std::string name, std::string keys, const std::string& body, int max_presses = 1);

// A step that presses Tab until the focus is on a control whose name (its
// aria-label, else its text) starts with `label`, at most `max_presses` times;
// the answer has "done" and where the focus ended ("at").
Step tab_to(std::string name, const std::string& label, int max_presses = 80);

// Page script (after the prelude) that waits until the focus is on an element
// matching `selector` and names it `el`; `what` says it in a failure.
std::string focus_on(const std::string& selector, const std::string& what);

// A step that clicks the first button `clicks` times, `gap_ms` apart, at the
// point `at` answers (see Step::pointer_at), and then runs `body`.
Step pointer_step(std::string name, const std::string& at, int clicks, int gap_ms, const std::string& body);

// Page script that fills the set-up gate's password fields with the page
// expression `password`, ticks the backup pledge and clicks "Seal & unlock".
std::string seal_with(const std::string& password);

// A step that creates a wallet of 12 words in the gate, sealed with the
// password, and answers the recovery phrase once the vault is unlocked.
Step create_wallet_step(std::string name, const std::string& password);

// The core-chain address of account `index` of a recovery phrase, or a text
// saying which step failed.
std::string core_address(const std::string& phrase, std::uint32_t index);

// The 20 account-id bytes of account `index` of a recovery phrase in lower-case
// hex (the key of its cost-basis file), or the empty text.
std::string account_id_hex(const std::string& phrase, std::uint32_t index);

// Child setup that gives every run over `home` the same machine identity (a
// file written there now), so a vault sealed in one run opens in the next.
std::function<void(wallet_native_lib::RunHooks&)> same_device(const std::string& home);

}  // namespace wintest
