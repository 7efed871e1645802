#!/usr/bin/env bash
# Runs build/win32/lumaveil.exe (or the program LUMAVEIL_EXE names) under
# Wine, in the prefix of the Wine tests (tests/wine/harness.sh), as the tool's
# "wine." tests call it.
#   under_wine.sh BUILD ARGUMENTS...
# A start that Wine itself refused because its server was shutting down at
# that moment ("wine client error") is made again: the program never ran.
set -u
build=$1
shift
harness=$(cd "$(dirname "$0")/../wine" && pwd)/harness.sh
errors=$(mktemp "${TMPDIR:-/tmp}/lumaveil-wine-XXXXXX") || exit 2
trap 'rm -f "$errors"' EXIT
for attempt in 1 2 3; do
  "$harness" "$build" run "${LUMAVEIL_EXE:-$build/win32/lumaveil.exe}" "$@" 2>"$errors"
  status=$?
  if [ "$status" -eq 0 ] || [ "$attempt" -eq 3 ] || ! grep -q '^wine client error' "$errors"; then break; fi
done
cat "$errors" >&2
exit "$status"
