#!/bin/sh
# Checks the house habits over every C++ file of the tree: the formatting
# (.clang-format) and clang-tidy's checks (.clang-tidy, tests/.clang-tidy).
# clang-tidy reads the compile commands of a configured build: build/ (the
# dev preset) by default, or the folder given with --build DIR. The whole
# tree takes about seven minutes of processor time (a minute on 15 cores),
# so CI tidies all of it.
# Exits 1 when a file is not formatted or tidy reports a finding.
set -eu
cd "$(dirname "$0")/.."
build=build
[ "${1:-}" = "--build" ] && build=$2
for tool in clang-format clang-tidy; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "lint: no $tool: scripts/deps.sh installs it" >&2
    exit 2
  fi
done
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: no $build/compile_commands.json: configure with cmake --preset dev first" >&2
  exit 2
fi
status=0
# Files left out of the checks, for a reason given here (none now).
pending=""
files() {
  git ls-files "$@" | grep -vxF "$(printf '%s\n' $pending)" | tr '\n' '\0'
}
[ -n "$pending" ] && echo "lint: not checked until merged: $(echo $pending)"

echo "== formatting (clang-format) =="
if ! files '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror; then
  echo "lint: run clang-format -i on the files above" >&2
  status=1
fi

echo "== clang-tidy =="
# The flags of g++ that clang does not know (-Wno-restrict) are not findings.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
files '*.cpp' |
  xargs -0 -P "$(nproc)" -I{} sh -c \
    'clang-tidy -p "$1" --quiet --extra-arg=-Wno-unknown-warning-option "$2" \
       >"$3/$(echo "$2" | tr / _).txt" 2>&1 || echo "$2" >>"$3/failed"' \
    sh "$build" {} "$out"
if [ -s "$out/failed" ]; then
  # A header's finding is reported by every file that includes it: once here.
  cat "$out"/*.txt | grep -E ': (warning|error): ' | sort -u
  echo "lint: clang-tidy findings in: $(sort "$out/failed" | tr '\n' ' ')" >&2
  status=1
fi
exit $status
