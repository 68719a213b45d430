// Shared by the two round-trip subjects: the timed loop and its report.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace roundtrip {

// Body of an async page function: `call` is one awaited round trip.
inline std::string loop(const std::string& call) {
  return "for (let i = 0; i < 200; ++i) await " + call + ";"
         "const n = 2000; const t0 = performance.now();"
         "for (let i = 0; i < n; ++i) await " + call + ";"
         "return (performance.now() - t0) * 1000 / n;";
}

inline void on_done(GObject* src, GAsyncResult* res, gpointer) {
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
  std::printf("{\"round_trip_us\": %.2f}\n", v ? jsc_value_to_double(v) : -1.0);
  std::fflush(stdout);
  std::_Exit(0);
}

inline void start(WebKitWebView* view, const std::string& call) {
  static std::string body;
  body = loop(call);
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_done, nullptr);
}

}  // namespace roundtrip
