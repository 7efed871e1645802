#!/usr/bin/env bash
# What keeps a user's system safe around an installation: a reinstall that
# fails leaves the installed screensaver exactly as it was (a damaged copy of
# the installer, the old file held open), on both Windows families; programs
# and libraries planted beside the installer never run; and the NT family's
# mapping of system.ini to the user's registry gets the activation.
source "$(dirname "$0")/lib.sh"

NINETY8="regset:$APP_DEFAULTS:Version=win98"

# No new file of the installer's is left in the Windows directory.
expect_no_stray_files() {
  check "nothing of the installer's left in the Windows directory" \
    bash -c '! ls "$1"/lv*.tmp 2>/dev/null' _ "$WINDIR"
}

# install_first NAME [PREFIX-STEP...]: installs NAME from the standard
# payload, keeps the installed file as $WORK/old.scr and the driver's report
# of the traces as $WORK/old.out.
install_first() {
  local name=$1
  shift
  write_manifest "saver-name=\"$name\"" "finish=\"$name is now your screensaver.\"" \
    "failure=\"$name could not be installed.\""
  build_installer
  reset_prefix "$name" "$@"
  run_installer "" box answer gone "query:$name"
  expect_installed "$name" "$name screensaver"
  cp "$WINDIR/$name.scr" "$WORK/old.scr"
  grep -E '^(reg|ini) ' "$WORK/driver.out" >"$WORK/old.out"
}

# The second run failed: its failure text, and the installed file, system.ini
# and the uninstall entry exactly as the first run left them.
expect_old_kept() {
  local name=$1
  expect_line "box message caption=\"$name\" text=\"$name could not be installed.\" buttons=\"OK\" icon=1"
  check "the installed file is unchanged, byte for byte" cmp -s "$WORK/old.scr" "$WINDIR/$name.scr"
  check_eq "system.ini and the registry as before" "$(cat "$WORK/old.out")" \
    "$(grep -E '^(reg|ini) ' "$WORK/driver.out")"
  expect_no_stray_files
}

# A copy of the installer with a damaged entry fails after the old file was
# in place: nothing of it is lost.
damaged_reinstall_case() {
  local name=$1
  shift
  install_first "$name" "$@"
  "$BUILD/lv_damage" "$WORK/installer.exe" "$WORK/damaged.exe" flip=KMDL.mid || fail "damage the copy"
  mv "$WORK/damaged.exe" "$WORK/installer.exe"
  [ $# -gt 0 ] && driver_now "$@"
  EXPECT_EXIT=1 run_installer "" box answer gone "query:$name"
  expect_old_kept "$name"
}
case_reinstall_damaged() { damaged_reinstall_case Keeper; }
case_reinstall_damaged_98() { damaged_reinstall_case Keeper98 "$NINETY8"; }

# A reinstall while the installed file is held open (as Display Properties'
# preview holds it): the installer closes what it can, tries once more, and
# then fails without touching the old file.
held_reinstall_case() {
  local name=$1
  shift
  install_first "$name" "$@"
  # A newer version of the same screensaver.
  printf 'version two\n' >>"$WORK/kmdl.bin"
  build_installer
  [ $# -gt 0 ] && driver_now "$@"
  E2E_HOLD_MS=15000 "$HARNESS" "$BUILD" run "$RECORDER" "C:\\windows\\$name.scr" >/dev/null 2>&1 &
  local holder=$! tries=0
  while ! grep -q "^file C:\\\\windows\\\\$name.scr" "$WORK/record.log" && [ $tries -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  check "the old file is held open" grep -q "^file C:\\\\windows\\\\$name.scr" "$WORK/record.log"
  EXPECT_EXIT=1 run_installer "" box answer gone "query:$name"
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  expect_old_kept "$name"
}
case_reinstall_held_open() { held_reinstall_case Holder; }
case_reinstall_held_open_98() { held_reinstall_case Holder98 "$NINETY8"; }

# A reinstall that succeeds replaces the old file in one step: the new
# content, nothing left beside it.
replace_case() {
  local name=$1
  shift
  install_first "$name" "$@"
  printf 'version two\n' >>"$WORK/kmdl.bin"
  build_installer
  [ $# -gt 0 ] && driver_now "$@"
  run_installer "" box answer gone "query:$name"
  expect_installed "$name" "$name screensaver"
  check "the installed file is the new one" bash -c '! cmp -s "$1" "$2"' _ "$WORK/old.scr" "$WINDIR/$name.scr"
  extract "$WINDIR/$name.scr" KMDL "$WORK/got.kmdl"
  check "its KMDL is the new one" cmp -s "$WORK/got.kmdl" "$WORK/kmdl.bin"
  expect_no_stray_files
}
case_reinstall_replaces() { replace_case Renewed; }
case_reinstall_replaces_98() { replace_case Renewed98 "$NINETY8"; }

# A rundll32.exe and a comctl32.dll beside the installer, as a download
# folder may hold them: neither runs. The panel's command still starts the
# system's rundll32 (here a recording stand-in in the system directory), and
# the progress dialog still gets its bar from the system's COMCTL32.
case_planted_programs() {
  cp "$RECORDER" "$WORK/rundll32.exe"
  cp "$WIN32/e2e_planted.dll" "$WORK/comctl32.dll"
  use_stand_in rundll32.exe
  write_manifest 'saver-name="Planted"' 'finish="Planted is now your screensaver."' 'after-install="display-properties"' \
    'show-progress=true' 'progress="Installing Planted..."'
  build_installer
  # Wine would otherwise prefer its own comctl32 to a native file wherever
  # the installer looked for one.
  reset_prefix Planted "${STAND_IN_STEPS[@]}" "$WINXP" "regset:$APP_DEFAULTS\\DllOverrides:comctl32=native,builtin"
  run_installer "" progress box answer gone query:Planted
  restore_stand_in
  expect_installed Planted "Planted screensaver"
  check "the progress dialog with its bar" grep -Eq '^progress caption="Planted" text="Installing Planted..." range=0\.\.[0-9]+ ' \
    "$WORK/driver.out"
  expect_record "$PANEL_RECORD"
  check "the planted rundll32.exe did not run" bash -c '! grep -Fq "$1" "$2"' _ "$(winpath "$WORK/rundll32.exe")" "$WORK/record.log"
  check "the planted comctl32.dll was not loaded" bash -c '! grep -q "^loaded" "$1"' _ "$WORK/record.log"
}

# Windows 2000 and later map system.ini's [boot] SCRNSAVE.EXE to the user's
# registry, where they read the active screensaver; a Wine prefix has no such
# mapping until the key that sets it is there.
case_ini_file_mapping() {
  local mapping='HKLM\Software\Microsoft\Windows NT\CurrentVersion\IniFileMapping\system.ini\boot'
  local desktop='HKCU\Control Panel\Desktop:SCRNSAVE.EXE'
  write_manifest 'saver-name="Mapped"'
  build_installer
  reset_prefix Mapped "regset:$mapping:SCRNSAVE.EXE=USR:Control Panel\\Desktop" "regdelv:$desktop"
  run_installer "" main quiet:0.5 gone "reg:$desktop" query:Mapped
  driver_now "regdel:$mapping" "regdelv:$desktop"
  expect_line 'quiet'
  expect_line "reg $desktop type=1 size=22 \"C:\\\\windows\\\\Mapped.scr\""
}

# The program as Windows' own image helper reads it: its checksum, and that of
# an installer built from it, whose checksum covers the payload too.
case_image_checksum() {
  write_manifest 'saver-name="Summed"'
  build_installer
  driver_now "checksum:$(winpath "$STUB")" "checksum:$(winpath "$WORK/installer.exe")"
  check_eq "the checksums" "checksum matches
checksum matches" "$(grep '^checksum' "$WORK/prepare.out" | tr -d '\r')"
}

e2e_main "$@"
