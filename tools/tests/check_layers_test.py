#!/usr/bin/env python3
"""The room check finds each kind of fault in a small tree, and passes a clean one."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import check_layers  # noqa: E402

CLEAN = {
    # The include roots, as the real CMake files give them.
    "vault/CMakeLists.txt": "target_include_directories(morv_vault PUBLIC include PRIVATE src)\n",
    "src/CMakeLists.txt": 'target_include_directories(morv_app PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")\n'
                          "target_include_directories(app_tests PRIVATE lib/tests)  # whole-program test support\n",
    "src/provider/CMakeLists.txt": 'target_include_directories(morv_provider PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/..")\n',
    "vault/include/vault/a.h": '#include "vault/b.h"\n',
    "vault/src/a.cpp": '#include "vault/a.h"\n#include "store/k.h"\n',
    "vault/src/store/k.h": "",
    "vault/include/vault/b.h": "",
    "src/shell/channel.h": "",
    "src/lib/core/x.h": '#include "vault/a.h"\n#include "shell/channel.h"\n#include "x2.h"\n',
    "src/lib/core/x2.h": "",
    "src/base/result.h": "",
    "src/provider/blobs.h": '#include "base/result.h"\n#include "vault/b.h"\n',
    "src/lib/cosmos/c.h": '#include "../core/x.h"\n#include <lib/core/x2.h>\n',
    "src/lib/cosmos/c.cpp": '#include "lib/core/x.h"\n',
    "src/lib/cosmos/node.h": "",
    "src/lib/eth/node.h": "",
    "src/lib/eth/session.h": "",
    "src/lib/eth/e.h": "",
    "src/lib/provider/commands.h": "",
    "src/lib/sweep/s.h": "",
    "src/lib/sweep/s.cpp": '#include "lib/cosmos/c.h"\n#include "../eth/node.h"\n',
    "src/lib/command_table.h": "",
    "src/lib/app.h": "",
    "src/lib/app.cpp": '#include "lib/sweep/s.h"\n',
    "src/lib/tests/t.cpp": '#include "lib/app.h"\n',
    "src/lib/tests/support/mock.h": "",
    "src/shell/tests/w.cpp": '#include "lib/cosmos/c.h"\n#include "support/mock.h"\n',
    "src/lib/cosmos/tests/ct.cpp": '#include "lib/cosmos/c.h"\n#include "lib/core/x.h"\n',
    "vault/tests/vt.cpp": '#include "vault/a.h"\n#include "store_test_support.h"\n',
}

CASES = [
    ("core includes a feature", {"src/lib/core/y.cpp": '#include "lib/cosmos/c.h"\n'}, "core includes"),
    ("core includes the assembly", {"src/lib/core/y.cpp": '#include "lib/command_table.h"\n'}, "core includes"),
    ("the shell names a feature", {"src/shell/w.cpp": '#include "lib/core/x.h"\n'}, "shell includes"),
    ("the provider reaches the commands", {"src/provider/p.cpp": '#include "lib/provider/commands.h"\n'}, "provider includes"),
    ("the vault includes curl", {"vault/src/n.cpp": "#include <curl/curl.h>\n"}, "custody library includes"),
    ("the vault includes the app", {"vault/src/n.cpp": '#include "lib/core/x.h"\n'}, "vault includes"),
    ("the vault includes the result type", {"vault/src/n.cpp": '#include "base/result.h"\n'}, "vault includes"),
    ("the result type reaches up", {"src/base/more.h": '#include "vault/a.h"\n'}, "base includes"),
    ("two features in a cycle", {"src/lib/cosmos/c2.cpp": '#include "lib/sweep/s.h"\n'}, "feature folders that include each other"),
    ("a feature includes a feature not on the list", {"src/lib/basis/b.cpp": '#include "lib/eth/session.h"\n'},
     "feature basis includes lib/eth/session.h"),
    ("a feature's test includes another feature", {"src/lib/basis/tests/bt.cpp": '#include "lib/eth/e.h"\n'},
     "feature basis includes lib/eth/e.h"),
    ("a custody library test includes the app", {"vault/tests/vt2.cpp": '#include "lib/core/x.h"\n'}, "vault includes"),
    ("a provider test reaches the commands", {"src/provider/tests/pt.cpp": '#include "lib/provider/commands.h"\n'},
     "provider includes"),
    ("two vault modules in a cycle", {"vault/include/vault/b.h": '#include "vault/a.h"\n'}, "custody library modules that include each other"),
    # Every spelling the compiler resolves is the include it reaches.
    ("a feature reaches another in angle brackets", {"src/lib/basis/b.cpp": "#include <lib/eth/node.h>\n"},
     "feature basis includes lib/eth/node.h"),
    ("a feature reaches another by a path beside it", {"src/lib/basis/b.cpp": '#include "../eth/node.h"\n'},
     "feature basis includes ../eth/node.h (= src/lib/eth/node.h)"),
    ("core reaches a feature by a path beside it", {"src/lib/core/y.cpp": '#include "../cosmos/node.h"\n'},
     "core includes ../cosmos/node.h (= src/lib/cosmos/node.h)"),
    ("core reaches the assembly in angle brackets", {"src/lib/core/y.cpp": "#include <lib/command_table.h>\n"},
     "core includes lib/command_table.h"),
    ("the shell reaches core by a path beside it", {"src/shell/w.cpp": '#include "../lib/core/x.h"\n'},
     "shell includes ../lib/core/x.h (= src/lib/core/x.h)"),
    ("the provider reaches the commands under its own root", {"src/provider/p.cpp": '#include "../lib/provider/commands.h"\n'},
     "provider includes ../lib/provider/commands.h"),
    ("a feature's test reaches the whole-program test support", {"src/lib/cosmos/tests/ct2.cpp": '#include "support/mock.h"\n'},
     "a feature includes support/mock.h (= src/lib/tests/support/mock.h)"),
    ("the program reaches the test harness", {"src/testing/CMakeLists.txt": "target_include_directories(h PUBLIC .)\n",
                                              "src/testing/support/harness.h": "",
                                              "src/lib/cosmos/c3.cpp": '#include "support/harness.h"\n'},
     "feature:cosmos includes the test harness support/harness.h"),
    ("a test in the harness's reach still includes another feature",
     {"src/testing/CMakeLists.txt": "target_include_directories(h PUBLIC .)\n", "src/testing/support/harness.h": "",
      "src/lib/basis/tests/bt.cpp": '#include "support/harness.h"\n#include "lib/eth/e.h"\n'},
     "feature basis includes lib/eth/e.h"),
    # Every C++ ending is read, and an include reached through such a header is judged too.
    *[(f"a feature header ending {ending} includes another feature", {f"src/lib/basis/b{ending}": '#include "lib/eth/e.h"\n'},
       "feature basis includes lib/eth/e.h") for ending in (".hpp", ".hh", ".hxx", ".inl")],
    ("a feature source ending .cc includes another feature", {"src/lib/basis/b.cc": "#include <lib/eth/e.h>\n"},
     "feature basis includes lib/eth/e.h"),
    ("core includes a feature's .hpp header", {"src/lib/cosmos/c.hpp": "", "src/lib/core/y.cpp": '#include "lib/cosmos/c.hpp"\n'},
     "core includes lib/cosmos/c.hpp"),
    # What the preprocessor acts on counts, however it is written.
    ("an include in the #else of an #if 0", {"src/lib/core/y.cpp": '#if 0\n#include "x2.h"\n#else\n#include "lib/cosmos/c.h"\n#endif\n'},
     "core includes lib/cosmos/c.h"),
    ("an include under a condition that may hold", {"src/lib/core/y.cpp": '#ifdef MORV_X\n#include "lib/cosmos/c.h"\n#endif\n'},
     "core includes lib/cosmos/c.h"),
    ("an include after a comment on its line", {"src/lib/core/y.cpp": '/* first */ #include "lib/cosmos/c.h"\n'},
     "core includes lib/cosmos/c.h"),
    ("an include split by a line continuation", {"src/lib/core/y.cpp": '#include \\\n  "lib/cosmos/c.h"\n'},
     "core includes lib/cosmos/c.h"),
    ("an include after a string holding a comment opener", {"src/lib/core/y.cpp": 'const char* k = "/*";\n#include "lib/cosmos/c.h"\n'},
     "core includes lib/cosmos/c.h"),
    ("an include after digit separators and a quote character",
     {"src/lib/core/y.cpp": "int n = 1'000'000;\nchar q = '\"';\n#include \"lib/cosmos/c.h\"\n"}, "core includes lib/cosmos/c.h"),
]

# Includes the compiler never follows raise no alarm.
QUIET = [
    ("an include inside a block comment", {"src/lib/core/y.cpp": '/*\n#include "lib/cosmos/c.h"\n*/\n'}),
    ("an include inside #if 0", {"src/lib/core/y.cpp": '#if 0\n#include "lib/cosmos/c.h"\n#endif\n'}),
    ("an include inside #if false and its #elif 0", {"src/lib/core/y.cpp": '#if (false)\n#include "lib/cosmos/c.h"\n#elif 0\n'
                                                     '#include "lib/eth/e.h"\n#else\n#include "x2.h"\n#endif\n'}),
    ("an include in the #else of an #if 1", {"src/lib/core/y.cpp": '#if 1\n#include "x2.h"\n#else\n#include "lib/cosmos/c.h"\n#endif\n'}),
    ("a conditional nested in #if 0", {"src/lib/core/y.cpp": '#if 0\n#ifdef X\n#else\n#include "lib/cosmos/c.h"\n#endif\n#endif\n'}),
    ("an include in a line comment continued onto the next line", {"src/lib/core/y.cpp": '// see below \\\n#include "lib/cosmos/c.h"\n'}),
    ("include text inside a raw string", {"src/lib/core/y.cpp": 'auto s = R"t(\n#include "lib/cosmos/c.h"\n)t";\n'}),
    ("include text inside a .hpp block comment", {"src/lib/basis/b.hpp": '/* #include "lib/eth/e.h" */\n'}),
    ("a feature's and a store test use the test harness",
     {"src/testing/CMakeLists.txt": "target_include_directories(h PUBLIC .)\n",
      "src/testing/support/harness.h": '#include "lib/app.h"\n',
      "src/lib/cosmos/tests/ct3.cpp": '#include "support/harness.h"\n#include "lib/cosmos/c.h"\n',
      "vault/src/store/tests/st.cpp": '#include "vault/a.h"\n#include "store/k.h"\n'}),
]


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in tree.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return check_layers.check(root)


def main():
    failures = []
    if run(CLEAN):
        failures.append(f"clean tree flagged: {run(CLEAN)}")
    for name, extra, expect in CASES:
        faults = run({**CLEAN, **extra})
        if not any(expect in f for f in faults):
            failures.append(f"{name}: expected '{expect}', got {faults}")
    for name, extra in QUIET:
        faults = run({**CLEAN, **extra})
        if faults:
            failures.append(f"{name}: expected no fault, got {faults}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
