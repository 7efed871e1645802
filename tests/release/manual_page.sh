#!/usr/bin/env bash
# The manual page names every command the program knows, and every option and
# operand of each in that command's own section; and it has the hand-written
# description and examples.
#   manual_page.sh LUMAVEIL lumaveil.1
set -u
tool=$1 page=$2
failed=0
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

# The page as text: font changes and escapes of roff removed.
text=$(sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\&//g' "$page")
# The section of one command: from its heading to the next heading.
section_of() {
  awk -v heading=".SS \"lumaveil $1 " 'index($0, heading) == 1 { inside = 1; print; next }
    /^\.S[SH] / { inside = 0 } inside' <<<"$text"
}
# The names a help text lists under "Title:": -o,--output TEXT gives -o and --output.
names_under() {
  awk -v title="$1:" '$0 == title { inside = 1; next } !/^  / { inside = 0 } inside && /^  [^ ]/ { print $1 }' |
    tr ',' '\n'
}

general=$("$tool" --help)
commands=$(names_under Subcommands <<<"$general")
[ -n "$commands" ] || fail "no commands in lumaveil --help"
for option in $(names_under Options <<<"$general"); do
  grep -qwF -- "$option" <<<"$text" || fail "the option $option is not on the page"
done
for command in $commands; do
  section=$(section_of "$command")
  if [ -z "$section" ]; then
    fail "no section for lumaveil $command"
    continue
  fi
  help=$("$tool" "$command" --help)
  for name in $(names_under Positionals <<<"$help") $(names_under Options <<<"$help"); do
    case $name in -h | --help) continue ;; esac # the program's own, in OPTIONS
    grep -qwF -- "$name" <<<"$section" || fail "lumaveil $command: $name is not in its section"
  done
  grep -qF "lumaveil $command " <<<"$(sed -n '/^\.SH SYNOPSIS/,/^\.SH DESCRIPTION/p' <<<"$text")" ||
    fail "lumaveil $command is not in the synopsis"
  echo "lumaveil $command: $(wc -l <<<"$section") lines"
done
for part in '^\.SH EXAMPLES' '^lumaveil new Nightfall$' '^\.SH "?SEE ALSO' 'share/doc/lumaveil'; do
  grep -qE -- "$part" <<<"$text" || fail "the hand-written part $part is missing"
done
[ "$failed" -eq 0 ]
