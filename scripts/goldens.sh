#!/bin/sh
# Fails when a commit rewrites a golden screen dump (tests/*/windows/*.txt) or
# an expected report (tests/reports/expected/*) together with anything else,
# unless its message has a line "Goldens: <why>". A run of the tests with
# TARVEN_UPDATE_GOLDEN=1 rewrites every dump that differs; this keeps such a
# rewrite from riding along with the change it should have caught. New
# goldens (added files) are not rewrites.
# Checks the commits not yet on origin's main (merges aside), or HEAD alone
# when there are none; with --range A..B, those. A shallow clone is deepened
# until the commits and their parents are there.
set -eu
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--range" ]; then
  range=$2
elif git rev-parse -q --verify refs/remotes/origin/main >/dev/null &&
  [ -n "$(git rev-list -n 1 refs/remotes/origin/main..HEAD)" ]; then
  range=refs/remotes/origin/main..HEAD
else
  range=HEAD~1..HEAD
fi

# A shallow clone may lack the commits the range needs or their parents
# (its oldest commit then shows none).
needs_history() {
  [ "$(git rev-parse --is-shallow-repository)" = true ] || return 1
  git rev-list "$range" >/dev/null 2>&1 || return 0
  git rev-list --parents --no-merges "$range" | awk 'NF < 2 { f = 1 } END { exit !f }'
}
tries=0
while needs_history; do
  tries=$((tries + 1))
  if [ $tries -gt 8 ] || ! git fetch -q --deepen=64 origin; then
    echo "goldens: cannot fetch the history $range needs (a shallow clone without origin?)" >&2
    exit 2
  fi
done
git rev-list "$range" >/dev/null || exit 2

is_golden() {
  case $1 in
    tests/*/windows/*.txt | tests/reports/expected/*) return 0 ;;
  esac
  return 1
}

status=0
for c in $(git rev-list --no-merges "$range"); do
  rewritten="" other=""
  for f in $(git diff-tree --no-commit-id --no-renames -r --name-only --diff-filter=MD "$c"); do
    is_golden "$f" && rewritten="$rewritten $f"
  done
  [ -z "$rewritten" ] && continue
  for f in $(git diff-tree --no-commit-id --no-renames -r --name-only "$c"); do
    is_golden "$f" || other="$other $f"
  done
  [ -z "$other" ] && continue
  git log -1 --format=%B "$c" | grep -q '^Goldens: ..*' && continue
  echo "goldens: $(git log -1 --format='%h %s' "$c")" >&2
  echo "  rewrites$rewritten" >&2
  echo "  beside$other" >&2
  echo "  a deliberate rewrite says why on a line \"Goldens: ...\" of the message;" >&2
  echo "  else restore them (git checkout <parent> -- <files>)" >&2
  status=1
done
exit $status
