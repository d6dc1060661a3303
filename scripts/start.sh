#!/bin/sh
# Build the program and start it on its data directory (TARVEN_DIR, default
# $HOME/TARVEN). The program itself never creates that directory: this script
# does on first use, and puts the help file into it when it is absent.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh run
[ -f build/CMakeCache.txt ] || cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target tarven >/dev/null
dir="${TARVEN_DIR:-$HOME/TARVEN}"
mkdir -p "$dir"
[ -e "$dir/TARVEN.HLP" ] || cp share/TARVEN.HLP "$dir/TARVEN.HLP"
exec build/tarven --data-dir "$dir" "$@"
