#!/usr/bin/env bash
# Lays out the tree in the house style: clang-format (.clang-format) for the
# native code, Prettier (.prettierrc.json, from the interface's locked
# packages) for the interface's and the tools' scripts.
#
#   scripts/format.sh           rewrites every file that is not laid out
#   scripts/format.sh --check   rewrites nothing; lists what is not laid out
#                               and fails if anything is (the test command
#                               runs this)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

check=0
case "${1:-}" in
  --check) check=1 ;;
  '') ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

prettier="$here/ui/node_modules/.bin/prettier"
if ! command -v clang-format >/dev/null 2>&1; then
  echo "format: clang-format is missing (scripts/setup.sh installs it)" >&2
  exit 2
fi
if [ ! -x "$prettier" ]; then
  echo "format: Prettier is missing (scripts/setup.sh installs the interface's packages)" >&2
  exit 2
fi

prune=(-name node_modules -o -name build -o -name dist -o -name .git)
mapfile -d '' native < <(find vault src bench tools \( "${prune[@]}" \) -prune -o -type f \
  \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.hxx' -o -name '*.inl' \) -print0 | sort -z)
mapfile -d '' scripts < <(find ui bench src tools \( "${prune[@]}" \) -prune -o -type f \
  \( -name '*.ts' -o -name '*.tsx' -o -name '*.mjs' -o -name '*.js' \) -print0 | sort -z)

status=0
if ((check)); then
  # One clang-format for every file; it names each file it would change.
  if ! report="$(clang-format --style=file --dry-run --Werror "${native[@]}" 2>&1)"; then
    printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/not laid out by clang-format: \1/p' | sort -u >&2
    status=1
  fi
  if ! "$prettier" --config .prettierrc.json --list-different "${scripts[@]}" >&2; then
    echo "not laid out by Prettier: the files listed above" >&2
    status=1
  fi
  if ((status)); then echo "format: run scripts/format.sh to lay them out" >&2; fi
  exit "$status"
fi

clang-format --style=file -i "${native[@]}"
"$prettier" --config .prettierrc.json --write --log-level warn "${scripts[@]}"
