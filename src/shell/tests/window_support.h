// Drives the real window in a child process: the child runs the application
// with a probe that waits for the page, evaluates checks in it and writes the
// answers as one JSON object to a pipe; the parent asserts on them.
#pragma once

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
};

struct Run {
  std::vector<Step> steps;
  std::string data_home;   // XDG_DATA_HOME of the child
  std::string screenshot;  // PNG path for a snapshot of the view, or empty
  // Runs in the child before the application starts (servers, clients).
  std::function<void(wallet_native_lib::RunHooks&)> setup_child;
};

struct Outcome {
  int exit_status = -1;
  nlohmann::json answers;  // name -> answer; "opened" -> links handed to the desktop
  std::string failure;     // set when the child did not answer
};

// A step whose JS body starts with the user helpers: sleep, waitFor (a
// selector or a test, 20 s), button, click (the enabled button of that text),
// type (sets an input and fires its input event) and byPlaceholder.
Step user_step(std::string name, const std::string& body);

// A step body (for user_step) that creates a 12-word wallet in the gate with
// this password and answers its recovery phrase once the header is unlocked.
std::string create_wallet_js(const std::string& password);

// Forks, runs the application with the steps, and collects the answers.
Outcome run_in_window(const Run& run, int timeout_seconds = 60);

// A fresh empty directory under the system's temporary directory.
std::string temp_dir(const std::string& tag);

}  // namespace wintest
