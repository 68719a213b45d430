#!/usr/bin/env python3
"""Fails when a native include runs back up a layer.

Rooms, lowest first: vault/ (the custody library) and src/base (the result
type, which includes nothing of the tree), src/shell (the web-view layer),
src/provider (storage and proofs), src/lib/core (shared machinery),
src/lib/<feature>, and the assembly in src/lib itself and src/main.cpp.
A file may include its own room and the rooms below it; the custody library
stands alone and includes no other room. A feature folder
includes another feature folder only where FEATURE_INCLUDES names the pair;
every other include between feature folders is a fault. Inside the custody
library no two modules (a header and the source of the same name) include
each other in a cycle.

Tests are held to the room they test: vault/tests and vault/src/<module>/tests
to the custody library, src/provider/tests to the provider,
src/lib/core/tests to the core, src/lib/<feature>/tests to its feature;
src/lib/tests and src/shell/tests drive the whole program and may include
what the assembly may. The test harness, src/testing (loopback TLS, mock
services, the command harness over the real table), serves every test and
no other file. Benchmarks and tools are not checked.

An include is judged by the file it reaches, found as the compiler finds it:
a quoted name beside the including file first, then (quoted or not) under the
include roots the CMake files give (target_include_directories); a PRIVATE
root serves the files below its CMake file, any other root every file. So
"../eth/node.h" and <lib/eth/node.h> are the same include as "lib/eth/node.h".
A name found under no root (a system or generated header) is not checked.

Every C++ file is read, whatever its ending (.h, .hh, .hpp, .hxx, .inl, ...,
.cpp, .cc, .cxx, ...), and its includes are the ones the preprocessor acts
on: lines joined at a backslash before the newline, comments and the text of
string and character literals left out, and the branches of a conditional
whose condition is the constant 0 or false (and those after a branch whose
condition is 1 or true) skipped. Any other condition may hold, so its
branches all count.

Usage: check_layers.py <source root>   (exit 0 when clean, 1 with a list)
"""
import os
import re
import sys

INCLUDE = re.compile(r'#\s*include\s*([<"])([^>"\n]+)[>"]')
DIRECTIVE = re.compile(r"#\s*(\w+)\s*(.*)$")
FORBIDDEN_IN_VAULT = ("gtk/", "webkit", "curl/", "libsoup", "jsc/")
HEADER_ENDINGS = (".h", ".hh", ".hpp", ".hxx", ".h++", ".inl", ".ipp", ".tpp", ".tcc")
SOURCE_ENDINGS = (".c", ".cc", ".cpp", ".cxx", ".c++")
INCLUDE_HEAD = re.compile(r"[ \t]*#[ \t]*include[ \t]*$")
RAW_STRING = re.compile(r'R"([^ ()\\\t\n]{0,16})\(')


def without_comments(text):
    """The text as the preprocessor sees it before directives: lines spliced at
    a backslash before the newline, each comment one blank (a block comment
    keeps its newlines), and the contents of string and character literals
    blanked (quotes kept; a quoted header name is kept whole)."""
    text = re.sub(r"\\[ \t]*\r?\n", "", text)
    out = []
    line = [""]  # the current output line, up to here

    def emit(chunk):
        out.append(chunk)
        cut = chunk.rfind("\n")
        line[0] = line[0] + chunk if cut < 0 else chunk[cut + 1:]

    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
            emit(" ")
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            emit(" " + "\n" * text.count("\n", i, end))
            i = end
        elif c == "R" and RAW_STRING.match(text, i) and re.search(r"(?:^|[^\w])(?:u8|u|U|L)?$", line[0]):
            m = RAW_STRING.match(text, i)
            close = ")" + m.group(1) + '"'
            end = text.find(close, m.end())
            end = n if end < 0 else end + len(close)
            emit('""' + "\n" * text.count("\n", i, end))
            i = end
        elif c == '"' and INCLUDE_HEAD.match(line[0]):
            # A quoted header name: kept as it is.
            end = text.find('"', i + 1)
            end = n if end < 0 or "\n" in text[i:end] else end + 1
            emit(text[i:end])
            i = end
        elif c in "\"'":
            if c == "'" and re.search(r"(?:^|[^\w.])[0-9][\w.']*$", line[0]):
                # A digit separator (1'000), not a character literal.
                emit(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            closed = j < n and text[j] == c
            emit(c + " " * (min(j, n) - i - 1) + (c if closed else ""))
            i = j + 1 if closed else j
        else:
            emit(c)
            i += 1
    return "".join(out)


def constant(condition):
    """True or False for a condition that is the constant 1/true or 0/false
    (in parentheses or not); None for any other, which may hold either way."""
    c = condition.strip()
    while c.startswith("(") and c.endswith(")"):
        c = c[1:-1].strip()
    if c == "true":
        return True
    if c == "false":
        return False
    m = re.fullmatch(r"(0[xX][0-9a-fA-F']+|[0-9][0-9']*)[uUlL]*", c)
    if m:
        return int(m.group(1).replace("'", ""), 0 if m.group(1)[:2] in ("0x", "0X") else 10) != 0
    return None


def live_includes(text):
    """The includes the preprocessor acts on: [(kind, name)], kind '<' or '"'."""
    found = []
    # One frame per open conditional: [live around it, a branch surely taken, this branch may be live].
    frames = []
    for line in without_comments(text).split("\n"):
        stripped = line.strip()
        if not stripped.startswith("#"):
            continue
        d = DIRECTIVE.match(stripped)
        if not d:
            continue
        word, rest = d.group(1), d.group(2)
        outer = frames[-1][2] if frames else True
        if word in ("if", "ifdef", "ifndef"):
            value = constant(rest) if word == "if" else None
            frames.append([outer, value is True, outer and value is not False])
        elif word in ("elif", "elifdef", "elifndef") and frames:
            f = frames[-1]
            value = constant(rest) if word == "elif" and not f[1] else None
            f[2] = f[0] and not f[1] and value is not False
            f[1] = f[1] or value is True
        elif word == "else" and frames:
            f = frames[-1]
            f[2] = f[0] and not f[1]
            f[1] = True
        elif word == "endif" and frames:
            frames.pop()
        elif word == "include" and outer:
            m = INCLUDE.match(stripped)
            if m:
                found.append((m.group(1), m.group(2)))
    return found


def room_of(rel):
    """The room of a source file (path relative to the root), or None."""
    parts = rel.split("/")
    if parts[0] in ("bench", "tools", "ui", "build", "config"):
        return None
    if "tests" in parts:
        # Whole-program tests stand where the assembly does.
        if parts[:3] in (["src", "lib", "tests"], ["src", "shell", "tests"]):
            return "assembly"
        return room_of("/".join(parts[:parts.index("tests")]) + "/x")
    if parts[:2] == ["src", "testing"]:
        return "testing"
    if parts[0] == "vault":
        return "vault"
    if parts[:2] == ["src", "base"]:
        return "base"
    if parts[:2] == ["src", "shell"]:
        return "shell"
    if parts[:2] == ["src", "provider"]:
        return "provider"
    if parts[:3] == ["src", "lib", "core"]:
        return "core"
    if parts[:2] == ["src", "lib"] and len(parts) > 3:
        return "feature:" + parts[2]
    if parts[0] == "src":
        return "assembly"
    return None


ROOTS_CALL = re.compile(r"target_include_directories\s*\(([^)]*)\)", re.S)
ROOT_WORDS = ("PUBLIC", "PRIVATE", "INTERFACE", "SYSTEM", "BEFORE", "AFTER")


def include_roots(root):
    """The include roots of the CMake files: [(directory, served prefix)], both
    relative to the source root; a prefix of "" serves every file."""
    roots = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in (".git", "node_modules") and not d.startswith("build"))
        if "CMakeLists.txt" not in filenames:
            continue
        here = os.path.relpath(dirpath, root).replace(os.sep, "/")
        here = "" if here == "." else here
        with open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8", errors="replace") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for call in ROOTS_CALL.findall(text):
            words = [w.strip('"') for w in call.split()][1:]  # the target's name first
            scope = "PUBLIC"
            for w in words:
                if w in ROOT_WORDS:
                    scope = w if w in ("PUBLIC", "PRIVATE", "INTERFACE") else scope
                    continue
                w = w.replace("${CMAKE_CURRENT_SOURCE_DIR}", "/" + here).replace("${CMAKE_SOURCE_DIR}", "/")
                if "$" in w:
                    continue  # a generated directory: nothing of the tree is there
                path = os.path.normpath(w if w.startswith("/") else "/" + here + "/" + w).lstrip("/")
                entry = (path.replace(os.sep, "/"), here if scope == "PRIVATE" else "")
                if entry not in roots:
                    roots.append(entry)
    return roots


def resolve(rel, kind, inc, roots, files):
    """The file (relative to the source root) that `#include kind inc` in
    `rel` reaches, or None when it reaches nothing in the tree."""
    candidates = [os.path.dirname(rel)] if kind == '"' else []
    candidates += [d for d, served in roots if not served or rel.startswith(served + "/")]
    for d in candidates:
        path = os.path.normpath(os.path.join(d, inc)).replace(os.sep, "/")
        if path in files:
            return path
    return None


def target_room(path):
    """The room of the file an include reaches (None: outside every room)."""
    return room_of(path)


# The includes one feature folder may make of another, each with its reason.
# Anything not named here is a fault.
FEATURE_INCLUDES = {
    ("sweep", "cosmos"): "the Cosmos sweep signs and broadcasts its legs as a Cosmos transaction",
    ("sweep", "eth"): "the EVM sweep reaches the node through the Ethereum node client",
}

ALLOWED = {
    "vault": {"vault"},
    "base": {"base"},
    "shell": {"shell", "base"},
    "provider": {"provider", "vault", "base"},
    "core": {"core", "vault", "shell", "base"},
    "assembly": {"assembly", "core", "vault", "shell", "provider", "base", "feature"},
    "testing": {"testing", "assembly", "core", "vault", "shell", "provider", "base", "feature"},
}


def cycles(graph):
    """Every strongly connected group of two or more nodes, each sorted."""
    index, low, on, stack, out = {}, {}, set(), [], []
    counter = [0]

    def visit(n):
        index[n] = low[n] = counter[0]
        counter[0] += 1
        stack.append(n)
        on.add(n)
        for m in sorted(graph.get(n, ())):
            if m not in index:
                visit(m)
                low[n] = min(low[n], low[m])
            elif m in on:
                low[n] = min(low[n], index[m])
        if low[n] == index[n]:
            group = []
            while True:
                m = stack.pop()
                on.discard(m)
                group.append(m)
                if m == n:
                    break
            if len(group) > 1:
                out.append(sorted(group))

    for n in sorted(set(graph) | {m for ms in graph.values() for m in ms}):
        if n not in index:
            visit(n)
    return out


def source_files(root):
    """Every C++ source and header of the tree, relative to the root."""
    out = set()
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in (".git", "node_modules", "build") and not d.startswith("build")]
        for name in filenames:
            if name.endswith(HEADER_ENDINGS + SOURCE_ENDINGS):
                out.add(os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/"))
    return out


def check(root):
    faults = []
    feature_graph = {}
    vault_graph = {}
    files = source_files(root)
    roots = include_roots(root)
    for rel in sorted(files):
        room = room_of(rel)
        if room is None:
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        includes = live_includes(text)
        # A source file belongs to the module of its own header, which it
        # includes first; a header is its own module.
        name = os.path.basename(rel)
        module = os.path.splitext(name)[0]
        if name.endswith(SOURCE_ENDINGS):
            quoted = [inc for kind, inc in includes if kind == '"']
            if quoted:
                module = os.path.splitext(os.path.basename(quoted[0]))[0]
        is_test = "tests" in rel.split("/")
        for kind, inc in includes:
            if room == "vault" and any(inc.startswith(p) for p in FORBIDDEN_IN_VAULT):
                faults.append(f"{rel}: the custody library includes <{inc}>")
                continue
            reached = resolve(rel, kind, inc, roots, files)
            if reached is None:
                continue
            to = target_room(reached)
            if to == "testing":
                # The test harness: any test's, and no other file's.
                if not is_test and room != "testing":
                    faults.append(f"{rel}: {room} includes the test harness {inc}")
                continue
            if not is_test and room == "vault" and to == "vault":
                # Module graph inside the custody library: "vault/x.h" and src/x.cpp are module x.
                other = os.path.splitext(os.path.basename(reached))[0]
                if other != module:
                    vault_graph.setdefault(module, set()).add(other)
            if to is None:
                continue
            what = inc if reached in (inc, "src/" + inc) else f"{inc} (= {reached})"
            if room.startswith("feature:"):
                if to.startswith("feature:"):
                    if to != room:
                        pair = (room[len("feature:"):], to[len("feature:"):])
                        if pair not in FEATURE_INCLUDES:
                            faults.append(f"{rel}: feature {pair[0]} includes {what} (feature {pair[1]}, not an allowed pair)")
                        feature_graph.setdefault(room, set()).add(to)
                    continue
                if to not in ("core", "vault", "shell", "provider", "base"):
                    faults.append(f"{rel}: a feature includes {what} ({to})")
                continue
            allowed = ALLOWED[room]
            if to not in allowed and not (to.startswith("feature:") and "feature" in allowed):
                faults.append(f"{rel}: {room} includes {what} ({to})")
    for graph, what in ((feature_graph, "feature folders"), (vault_graph, "custody library modules")):
        for group in cycles(graph):
            faults.append(f"{what} that include each other: " + ", ".join(group))
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    faults = check(root)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
