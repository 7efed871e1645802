#!/usr/bin/env bash
# Silent installs (/S) and the exit codes every run ends with, as a setup
# script or a package manager sees them; and the uninstall entry that
# "Installed apps" and package managers read.
source "$(dirname "$0")/lib.sh"

NINETY8="regset:$APP_DEFAULTS:Version=win98"
ABOUT_KEYS=('publisher="Veil Works"' 'version="2.1.0"' 'url="https://example.com/aurora"')

# Every value of NAME's uninstall entry, as the driver reads them.
query_entry() {
  local name=$1 value steps=()
  for value in DisplayName UninstallString DisplayIcon InstallLocation EstimatedSize NoModify NoRepair \
    Publisher DisplayVersion URLInfoAbout; do
    steps+=("reg:$UNINSTALL_KEY\\$name.scr:$value")
  done
  echo "${steps[@]}"
}

# The values beyond DisplayName and UninstallString; with "about", the
# manifest's publisher, version and address too.
expect_complete_entry() {
  local name=$1 about=${2:-}
  local key="$UNINSTALL_KEY\\$name.scr" file="C:\\windows\\$name.scr"
  local kib=$((($(stat -c %s "$WINDIR/$name.scr") + 1023) / 1024))
  expect_line "reg $key:DisplayIcon type=1 size=$((${#file} + 1)) \"${file//\\/\\\\}\""
  expect_line "reg $key:InstallLocation type=1 size=11 \"C:\\\\windows\""
  expect_line "reg $key:EstimatedSize type=4 size=4 $kib"
  expect_line "reg $key:NoModify type=4 size=4 1"
  expect_line "reg $key:NoRepair type=4 size=4 1"
  if [ "$about" = about ]; then
    expect_line "reg $key:Publisher type=1 size=11 \"Veil Works\""
    expect_line "reg $key:DisplayVersion type=1 size=6 \"2.1.0\""
    expect_line "reg $key:URLInfoAbout type=1 size=27 \"https://example.com/aurora\""
  else
    local value
    for value in Publisher DisplayVersion URLInfoAbout; do expect_line "reg $key:$value absent"; done
  fi
}

# silent_case NAME [PREFIX-STEP...]: /S installs with no window at all, and
# does nothing after the installation (its document action is not taken).
silent_case() {
  local name=$1
  shift
  printf 'Lumaveil test document\r\n' >"$WORK/readme.lvdoc"
  EXTRA_ENTRIES='[entry.LESMI]
file = "readme.lvdoc"' write_manifest "saver-name=\"$name\"" "question=\"Install $name?\"" \
    "finish=\"$name is now your screensaver.\"" 'show-progress=true' "progress=\"Installing $name...\"" \
    'after-install="open-document"' 'document="readme.lvdoc"' "${ABOUT_KEYS[@]}"
  build_installer
  reset_prefix "$name" "$@"
  local temporary_before
  temporary_before=$(ls -a "$WINEPREFIX"/drive_c/users/*/Temp)
  # shellcheck disable=SC2046
  run_installer "/S" windowless "query:$name" $(query_entry "$name")
  expect_line windowless
  expect_installed "$name" "$name screensaver"
  expect_complete_entry "$name" about
  check_eq "no document in the temporary directory" "$temporary_before" "$(ls -a "$WINEPREFIX"/drive_c/users/*/Temp)"
  expect_no_record
}
case_silent_nt() { silent_case Hush; }
case_silent_98() { silent_case Hush98 "$NINETY8"; }

# -test and /S together, in either order: silent, so no test box either.
case_silent_with_test() {
  write_manifest 'saver-name="Quiet"' 'question="Install Quiet?"'
  build_installer
  local args
  for args in "-test /S" "/S -test"; do
    reset_prefix Quiet
    run_installer "$args" windowless query:Quiet
    expect_line windowless
    expect_installed Quiet "Quiet screensaver"
  done
}

# A damaged installer ends with 2: with its box when run by hand, without
# any window when silent.
case_damaged_exit_code() {
  { cat "$STUB"; printf 'not a payload directory, just forty-odd bytes of text'; } >"$WORK/installer.exe"
  reset_prefix Broken
  local before
  before=$(ls "$WINDIR")
  EXPECT_EXIT=2 run_installer "" box answer gone
  expect_line "box message caption=\"\" text=\"$DAMAGED_TEXT\" buttons=\"OK\" icon=1"
  EXPECT_EXIT=2 run_installer "/S" windowless query:Broken
  expect_line windowless
  expect_not_installed Broken
  check_eq "files in the Windows directory" "$before" "$(ls "$WINDIR")"
}

# A failing installation ends with 1, silent or not.
case_failed_exit_code() {
  write_manifest 'saver-name="Failing"' 'failure="Failing could not be installed."'
  build_installer
  "$BUILD/e2e_archive_edit" "$WORK/installer.exe" rename KMDL KMDLX || fail "rename KMDL"
  reset_prefix Failing
  EXPECT_EXIT=1 run_installer "" box answer gone query:Failing
  expect_line 'box message caption="Failing" text="Failing could not be installed." buttons="OK" icon=1'
  expect_not_installed Failing
  EXPECT_EXIT=1 run_installer "/S" windowless query:Failing
  expect_line windowless
  expect_not_installed Failing
}

# A declined question ends with 3, whether the user said no or another
# program answered the box through the installer's message.
case_declined_exit_code() {
  write_manifest 'saver-name="Declined"' 'question="Install Declined?"'
  build_installer
  reset_prefix Declined
  EXPECT_EXIT=3 run_installer "" box press:No gone query:Declined
  expect_not_installed Declined
  EXPECT_EXIT=3 run_installer "" box answer gone query:Declined
  expect_not_installed Declined
}

# Without publisher, version and address the entry has the other values only.
case_entry_without_about() {
  write_manifest 'saver-name="Plain"'
  build_installer
  reset_prefix Plain
  # shellcheck disable=SC2046
  run_installer "" main gone query:Plain $(query_entry Plain)
  expect_installed Plain "Plain screensaver"
  expect_complete_entry Plain
}

e2e_main "$@"
