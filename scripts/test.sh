#!/bin/sh
# Builds and runs every test with the "dev" preset (warnings are errors, in
# build/). With --sanitize, the same with the "sanitize" preset: a second
# build (build-sanitize/) under AddressSanitizer and UndefinedBehaviorSanitizer.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh test
preset=dev
[ "${1:-}" = "--sanitize" ] && preset=sanitize
jobs=$(nproc)
cmake --preset "$preset"
cmake --build --preset "$preset" -j"$jobs"
ctest --preset "$preset" -j"$jobs"
