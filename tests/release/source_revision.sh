#!/usr/bin/env bash
# What cmake/source_revision.cmake tells --version and the packages: the
# commit and its date in a checkout of its own, "-dirty" once a file
# differs, and "unknown" with the fixed date for a tree without git history
# and for one that merely lies inside another checkout.
#   source_revision.sh
set -u
script=$(cd "$(dirname "$0")/../.." && pwd)/cmake/source_revision.cmake
work=$(mktemp -d "${TMPDIR:-/tmp}/lumaveil-revision-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# expect SOURCE_DIR REVISION DATE
expect() {
  cmake -DSOURCE_DIR="$1" -DOUTPUT="$work/revision.cpp" -DDATE_OUTPUT="$work/date.txt" -DGIT=git -P "$script"
  local revision date
  revision=$(sed -n 's/.*return "\(.*\)";.*/\1/p' "$work/revision.cpp")
  date=$(cat "$work/date.txt")
  if [ "$revision" = "$2" ] && [ "$date" = "$3" ]; then
    echo "ok    $1: $revision, $date"
  else
    echo "FAIL  $1: $revision, $date; expected $2, $3"
    failed=$((failed + 1))
  fi
}

mkdir "$work/archive"
echo x >"$work/archive/file"
expect "$work/archive" "unknown: not built from a git checkout" 315532800

if command -v git >/dev/null; then
  repo=$work/checkout
  mkdir -p "$repo/sub"
  echo x >"$repo/file"
  git() { command git -C "$repo" -c user.name=t -c user.email=t@example.org "$@" >/dev/null; }
  git init -q && git add file && GIT_COMMITTER_DATE=@1700000000 git commit -q -m one
  commit=$(command git -C "$repo" rev-parse --short=12 HEAD)
  expect "$repo" "$commit" 1700000000
  echo y >"$repo/file"
  expect "$repo" "$commit-dirty" 1700000000
  expect "$repo/sub" "unknown: not built from a git checkout" 315532800
fi
[ "$failed" -eq 0 ]
