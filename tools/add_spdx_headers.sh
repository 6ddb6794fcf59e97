#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts the licence line at the top of every tracked source file of the project that lacks it:
# "// SPDX-License-Identifier: MIT" in C++, "# SPDX-License-Identifier: MIT" in CMake, shell and
# Python files (after the "#!" line of a script). Running it again changes nothing, so it can be
# run after every merge that brings new files. Data files (JSON and the like) cannot carry the
# line; the package's copyright file covers them. The test corpus under tests/data keeps its own
# licence and is left alone.
#
#   tools/add_spdx_headers.sh [--check] [REPOSITORY]
#
# --check changes nothing: it lists the files without the line and fails if there are any.
# REPOSITORY defaults to the checkout this script lies in.
set -euo pipefail

# The whole script is one function, read completely before it runs: it may rewrite this very
# file, and bash reads a script file while it executes it.
main() {
  local check=0 repo files licence missing=0 path comment first at updated
  if [ "${1:-}" = "--check" ]; then
    check=1
    shift
  fi
  repo=${1:-"$(dirname "$0")/.."}
  cd "$repo"
  if ! files=$(git ls-files -z | tr '\0' '\n'); then
    echo "$repo is not a git checkout: the tracked files cannot be listed" >&2
    return 2
  fi

  licence='SPDX-License-Identifier: MIT'

  # The comment mark of a source file, or nothing for a file that is not one of ours.
  comment_for() {
    case "$1" in
      tests/data/*) return ;;
      *.cpp | *.h | *.hpp | *.h.in | *.cpp.in) echo '//' ;;
      CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh | *.py) echo '#' ;;
      *) [ "$(head -c 2 -- "$1")" = '#!' ] && echo '#' ;;
    esac
    return 0
  }

  missing=0
  while IFS= read -r path; do
    [ -n "$path" ] && [ -f "$path" ] && [ ! -L "$path" ] || continue
    comment=$(comment_for "$path")
    [ -n "$comment" ] || continue
    first=$(head -n 1 -- "$path")
    # The line sits first, or right after the "#!" line.
    if [[ $first == '#!'* ]]; then at=2; else at=1; fi
    [ "$(sed -n "${at}p" -- "$path")" = "$comment $licence" ] && continue
    missing=$((missing + 1))
    echo "$path"
    [ $check -eq 1 ] && continue
    updated=$(mktemp)
    if [ $at -eq 2 ]; then
      { printf '%s\n' "$first"; printf '%s %s\n' "$comment" "$licence"; tail -n +2 -- "$path"; } >"$updated"
    else
      { printf '%s %s\n' "$comment" "$licence"; cat -- "$path"; } >"$updated"
    fi
    # Written through the existing file so that its mode stays as it is.
    cat "$updated" >"$path"
    rm -f "$updated"
  done <<<"$files"

  if [ $check -eq 1 ] && [ $missing -gt 0 ]; then
    echo "$missing tracked source file(s) above lack the line '$licence' at the top;" \
         "run tools/add_spdx_headers.sh" >&2
    return 1
  fi
  return 0
}

main "$@"; exit
