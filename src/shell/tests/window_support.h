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

// Forks, runs the application with the steps, and collects the answers.
Outcome run_in_window(const Run& run, int timeout_seconds = 60);

// A fresh empty directory under the system's temporary directory.
std::string temp_dir(const std::string& tag);

// A JS step that starts with the page helpers: sleep, waitFor (a selector or
// a test, polled until it holds), button and click (by text), type (input
// event), byPlaceholder and text (trimmed text of a selector).
Step page_step(std::string name, const std::string& body);

// JS of a new user in the gate: a 12-word wallet sealed with `password` and
// unlocked; it answers the phrase.
std::string create_wallet_js(const std::string& password);

// JS that unlocks the sealed wallet in the gate with `password`.
std::string unlock_js(const std::string& password);

// The path of a screenshot or other artifact (the directory is made).
std::string artifact(const std::string& name);

// A run over `data_home` on the machine whose identity is the file `machine_id`.
Run same_device_run(const std::string& data_home, const std::string& machine_id, std::string screenshot,
                    std::vector<Step> steps);

}  // namespace wintest
