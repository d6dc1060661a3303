#!/bin/sh
# Builds and runs every test with the "dev" preset (warnings are errors, in
# build/). With --sanitize, the same with the "sanitize" preset: a second
# build (build-sanitize/) under AddressSanitizer and UndefinedBehaviorSanitizer.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh test
preset=dev
[ "${1:-}" = "--sanitize" ] && preset=sanitize
# The browser tests' driver (playwright-core, axe-core) from npm, as the
# lock file pins them; they drive Debian's chromium, never a downloaded one.
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix tests/web --no-audit --no-fund --loglevel=error
jobs=$(nproc)
cmake --preset "$preset"
cmake --build --preset "$preset" -j"$jobs"
ctest --preset "$preset" -j"$jobs"
