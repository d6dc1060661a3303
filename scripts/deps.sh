#!/bin/sh
# Makes sure the Debian packages are installed that the program needs to
# build ("run") or that the tests need too ("test"): installs the missing
# ones when run as root, else says which are missing.
set -e
packages="cmake g++ make pkg-config libsqlite3-dev libncurses-dev ncurses-base libpq-dev libcli11-dev nlohmann-json3-dev libcsv-dev libcairo2-dev libfontconfig-dev fonts-dejavu-core libcpp-httplib-dev libssl-dev libkainjow-mustache-dev libsodium-dev"
[ "${1:-test}" = "test" ] && packages="$packages libgtest-dev tmux faketime sqlite3 poppler-utils postgresql python3-vobject chromium openssl clang-format clang-tidy"
missing=""
# Node.js may come from elsewhere with its own npm: Debian's are needed
# only when there is no npm at all.
[ "${1:-test}" = "test" ] && ! command -v npm >/dev/null 2>&1 && missing=" nodejs npm"
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "installing:$missing"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
else
  echo "missing packages:$missing" >&2
  echo "install them with: sudo apt-get install$missing" >&2
  exit 1
fi
