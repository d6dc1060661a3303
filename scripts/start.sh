#!/bin/sh
# Build the program and start it on its data directory (--data-dir DIR, else
# TARVEN_DIR, default $HOME/TARVEN). The program itself never creates that
# directory: this script does on first use, and puts the help file into it
# when it is absent. It stays in the directory it was started from, so that a
# relative data directory or printer names a place there, never one inside
# the checkout.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" run
# The optimised build (the release preset, in build-release/), as installed.
[ -f "$root/build-release/CMakeCache.txt" ] || (cd "$root" && cmake --preset release >/dev/null)
cmake --build "$root/build-release" -j"$(nproc)" --target tarven >/dev/null
# The directory the program will use: the command line wins over the
# environment, and an option's value is the next word whatever it reads.
dir="${TARVEN_DIR:-$HOME/TARVEN}"
seed=yes
next=""
for a in "$@"; do
  case "$next" in
    dir) dir="$a" ;;
  esac
  if [ -n "$next" ]; then
    next=""
    continue
  fi
  case "$a" in
    --data-dir) next=dir ;;
    --printer) next=skip ;;
    --data-dir=*) dir="${a#--data-dir=}" ;;
    --help | -h | --version) seed=no ;;
  esac
done
# --data-dir without its value: the program says so, nothing is made.
[ "$next" = dir ] && seed=no
if [ "$seed" = yes ]; then
  mkdir -p -- "$dir"
  [ -e "$dir/TARVEN.HLP" ] || cp -- "$root/share/TARVEN.HLP" "$dir/TARVEN.HLP"
fi
exec "$root/build-release/tarven" --data-dir "$dir" "$@"
