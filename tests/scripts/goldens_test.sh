#!/bin/sh
# scripts/goldens.sh on scratch repositories: each case is one commit on top
# of a main that has a golden dump, an expected report and some code, then
# the guard run as CI runs it, in a clone one commit deep.
set -eu
guard=$(cd "$(dirname "$0")/../.." && pwd)/scripts/goldens.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

git_() { git -c user.email=t@example.org -c user.name=t -c init.defaultBranch=main "$@"; }

# case NAME EXPECTED_STATUS MESSAGE CHANGE...: CHANGE is "edit FILE", "add FILE"
# or "delete FILE".
case_() {
  name=$1 want=$2 message=$3
  shift 3
  dir=$scratch/$(echo "$name" | tr ' ' '_')
  git_ init -q --bare "$dir/origin.git"
  git_ init -q "$dir/work"
  cd "$dir/work"
  mkdir -p scripts tests/forms/windows tests/reports/expected cli
  cp "$guard" scripts/goldens.sh
  echo dump >tests/forms/windows/UPDAGENCY.txt
  echo report >tests/reports/expected/agencies.prn
  echo code >cli/export.cpp
  git_ add -A
  git_ commit -q -m main
  git_ push -q "$dir/origin.git" HEAD:main
  while [ $# -gt 0 ]; do
    set -- $1 "$@"
    what=$1 file=$2
    shift 3
    case $what in
      edit) echo changed >>"$file" ;;
      add) mkdir -p "$(dirname "$file")" && echo new >"$file" ;;
      delete) rm "$file" ;;
    esac
  done
  git_ add -A
  git_ commit -q -m "$message"
  git_ push -q "$dir/origin.git" HEAD:refs/heads/topic
  git_ clone -q --depth 1 --branch topic "file://$dir/origin.git" "$dir/ci" 2>/dev/null
  cd "$dir/ci"
  git_ fetch -q --depth 1 origin main:refs/remotes/origin/main
  status=0
  scripts/goldens.sh >"$dir/out" 2>&1 || status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAIL: $name: status $status, expected $want" >&2
    cat "$dir/out" >&2
    failures=$((failures + 1))
  fi
  cd "$scratch"
}

nl='
'
case_ "a dump rewritten beside code" 1 "export" \
  "edit tests/forms/windows/UPDAGENCY.txt" "edit cli/export.cpp"
case_ "a report rewritten beside code" 1 "export" \
  "edit tests/reports/expected/agencies.prn" "edit cli/export.cpp"
case_ "a dump deleted beside code" 1 "export" \
  "delete tests/forms/windows/UPDAGENCY.txt" "edit cli/export.cpp"
case_ "a rewrite that says why" 0 "export${nl}${nl}Goldens: the form gained a field" \
  "edit tests/forms/windows/UPDAGENCY.txt" "edit cli/export.cpp"
case_ "an empty reason is none" 1 "export${nl}${nl}Goldens:" \
  "edit tests/forms/windows/UPDAGENCY.txt" "edit cli/export.cpp"
case_ "a dump rewritten alone" 0 "the dump" "edit tests/forms/windows/UPDAGENCY.txt"
case_ "a new dump beside its code" 0 "a window" \
  "add tests/forms/windows/UPDNEW.txt" "edit cli/export.cpp"
case_ "code alone" 0 "export" "edit cli/export.cpp"

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
