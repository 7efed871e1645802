#!/usr/bin/env bash
# The post-install actions: the Display Properties panel, or Screen Saver
# Settings from Windows Vista on (run, or left alone when one is open), starting the installed screensaver, and opening the
# accompanying document with the application registered for its type.
source "$(dirname "$0")/lib.sh"

DOC_TYPE_KEY='HKCR\.lvdoc'
DOC_CLASS_KEY='HKCR\LumaveilTestDocument'

action_manifest() {
  local name=$1 action=$2
  shift 2
  write_manifest "saver-name=\"$name\"" "finish=\"$name is now your screensaver.\"" "after-install=\"$action\"" "$@"
  build_installer
}

# Up to Windows XP action 1 runs the panel's command with the system's
# rundll32 (a recording stand-in); a window titled "Screen Saver Settings"
# means nothing there.
case_display_properties() {
  use_stand_in rundll32.exe
  action_manifest Panel display-properties
  reset_prefix Panel "${STAND_IN_STEPS[@]}" "$WINXP"
  run_installer "" screen-saver-settings box answer gone query:Panel
  restore_stand_in
  check "Screen Saver Settings was left alone" bash -c '! grep -q "received WM_QUIT" "$1"' _ "$WORK/driver.out"
  expect_installed Panel "Panel screensaver"
  expect_record "$PANEL_RECORD"
}

# An open panel is told to quit before the file is written, and when it is
# still there afterwards nothing is run.
case_display_properties_open() {
  use_stand_in rundll32.exe
  action_manifest PanelOpen display-properties
  reset_prefix PanelOpen "${STAND_IN_STEPS[@]}" "$WINXP"
  run_installer "" display-properties box answer gone query:PanelOpen
  expect_line 'Display Properties received WM_QUIT'
  expect_installed PanelOpen "PanelOpen screensaver"
  sleep 0.5
  restore_stand_in
  expect_no_record
}

# From Windows Vista on action 1 opens Screen Saver Settings with the system
# directory's control.exe (a recording stand-in), whatever the payload's
# command says.
case_screen_saver_settings() {
  use_stand_in control.exe
  action_manifest Settings display-properties
  reset_prefix Settings "${STAND_IN_STEPS[@]}" "$WIN10"
  run_installer "" box answer gone query:Settings
  restore_stand_in
  expect_installed Settings "Settings screensaver"
  expect_record "$SETTINGS_RECORD"
}

# An open Screen Saver Settings (its preview holds the old file) is told to
# quit before the file is replaced, and while it is open nothing is run.
case_screen_saver_settings_open() {
  use_stand_in control.exe
  action_manifest SettingsOpen display-properties
  reset_prefix SettingsOpen "${STAND_IN_STEPS[@]}" "$WIN10"
  run_installer "" screen-saver-settings box answer gone query:SettingsOpen
  expect_line 'Screen Saver Settings received WM_QUIT'
  expect_installed SettingsOpen "SettingsOpen screensaver"
  sleep 0.5
  restore_stand_in
  expect_no_record
}

# The installed file is started with " /s" after an unquoted path; no test
# box follows in test mode, because an action was taken.
case_start_saver() {
  action_manifest Starter start-saver
  reset_prefix Starter
  run_installer -test box answer quiet:1.5 gone query:Starter
  expect_line 'quiet'
  expect_installed Starter "Starter screensaver"
  expect_record 'started C:\windows\Starter.scr cmdline=[C:\windows\Starter.scr /s]'
  check_eq "started once" 1 "$(grep -c '^started' "$WORK/record.log")"
}

# The recorder is the application registered for ".lvdoc".
register_document_type() {
  REGISTER_DOCUMENT=("regset:$DOC_TYPE_KEY:=LumaveilTestDocument"
    "regset:$DOC_CLASS_KEY\\shell\\Open\\Command:=\"$(winpath "$RECORDER")\" \"%1\"")
}
unregister_document_type() { driver_now "regdel:$DOC_TYPE_KEY" "regdel:$DOC_CLASS_KEY"; }

# C:\... as the path in the prefix.
unix_path() {
  local p=${1#[Cc]:}
  echo "$WINEPREFIX/drive_c${p//\\//}"
}

document_case() {
  local name=$1 document=$2
  shift 2
  printf 'Lumaveil test document\r\nsecond line\r\n' >"$WORK/readme.lvdoc"
  EXTRA_ENTRIES='[entry.LESMI]
file = "readme.lvdoc"' action_manifest "$name" open-document "document=\"$document\""
  register_document_type
  reset_prefix "$name" "${REGISTER_DOCUMENT[@]}" "$@"
  temporary_listing >"$WORK/temp.before"
  local started=$SECONDS
  run_installer "" box answer gone "query:$name"
  ELAPSED=$((SECONDS - started))
  unregister_document_type
  expect_installed "$name" "$name screensaver"
  OPENED=$(sed -n 's/^file \(.*\) size=.*/\1/p' "$WORK/record.log")
}

# The document lies in a folder of its own in the temporary directory, under
# its own name.
expect_document_in_fresh_folder() {
  check "document opened from a fresh folder in the temporary directory: $OPENED" \
    bash -c '[[ "$1" =~ ^C:\\users\\[^\\]+\\Temp\\lv[0-9A-Fa-f]+\.tmp\\readme\.lvdoc$ ]]' _ "$OPENED"
}

# The temporary directory's entries, to compare before and after a run.
temporary_listing() { ls -a "$WINEPREFIX"/drive_c/users/*/Temp; }

# Nothing of the installer's left in the temporary directory.
expect_temporary_clean() {
  check_eq "the temporary directory as before" "$(cat "$WORK/temp.before")" "$(temporary_listing)"
}

# Extracted to the temporary directory under the name after the last
# backslash, opened with the registered command, deleted about 5 s later.
case_open_document() {
  document_case Documented 'Aurora\\docs\\readme.lvdoc'
  expect_record "started $(winpath "$RECORDER") cmdline=[\"$(winpath "$RECORDER")\" \"$OPENED\"]"
  expect_document_in_fresh_folder
  expect_record "file $OPENED size=37 content=[Lumaveil test document  second line  ]"
  check "the installer waited before deleting it ($ELAPSED s)" test "$ELAPSED" -ge 5
  check "document deleted" test ! -e "$(unix_path "$OPENED")"
  expect_temporary_clean
}

# A document path without a backslash is the name itself.
case_open_document_plain_name() {
  document_case DocPlain 'readme.lvdoc'
  expect_document_in_fresh_folder
  check "document deleted" test ! -e "$(unix_path "$OPENED")"
  expect_temporary_clean
}

# A file of the user's in the temporary directory named like the document is
# neither overwritten nor deleted.
case_open_document_user_file_kept() {
  local temp
  temp=$(ls -d "$WINEPREFIX"/drive_c/users/*/Temp | head -n 1)
  printf 'my own notes\r\n' >"$temp/readme.lvdoc"
  document_case DocBeside 'readme.lvdoc'
  expect_document_in_fresh_folder
  check "the user's file is as it was" bash -c '[ "$(cat "$1")" = "$(printf "my own notes\r\n")" ]' _ "$temp/readme.lvdoc"
  expect_temporary_clean
  rm -f "$temp/readme.lvdoc"
}

# Still open after 5 s: the document is left for deletion at the next restart.
case_open_document_in_use() {
  local pending='HKLM\System\CurrentControlSet\Control\Session Manager:PendingFileRenameOperations'
  driver_now "regdelv:$pending"
  E2E_HOLD_MS=7000 document_case DocHeld 'readme.lvdoc'
  check "document still there" test -e "$(unix_path "$OPENED")"
  : >"$WORK/prepare.out"
  driver_now "reg:$pending" "regdelv:$pending"
  check "deletion at restart scheduled for $OPENED" grep -Fq "\\\\??\\\\${OPENED//\\/\\\\}||" "$WORK/prepare.out"
  local folder=${OPENED%\\*}
  check "then of its folder $folder" grep -Fq "||\\\\??\\\\${folder//\\/\\\\}||" "$WORK/prepare.out"
  # The recorder lets the document go 7 s after it opened it.
  sleep 2.5
  rm -f "$(unix_path "$OPENED")"
  rmdir "$(unix_path "$folder")"
}

# No "LESMI" in the payload (the tool refuses such a manifest, so the action
# code, at 2984, is put into the settings afterwards): installed, finish text
# shown, no action.
case_open_document_missing() {
  action_manifest DocGone none 'document="readme.lvdoc"'
  replace_info 2984=3
  register_document_type
  reset_prefix DocGone "${REGISTER_DOCUMENT[@]}"
  run_installer "" box answer gone query:DocGone
  unregister_document_type
  expect_line 'box message caption="DocGone" text="DocGone is now your screensaver." buttons="OK" icon=1'
  expect_installed DocGone "DocGone screensaver"
  expect_no_record
}

# A type without a registered application: deleted at once, nothing started.
case_open_document_unregistered() {
  printf 'orphan\r\n' >"$WORK/orphan.lvnone"
  EXTRA_ENTRIES='[entry.LESMI]
file = "orphan.lvnone"' action_manifest DocOrphan open-document 'document="orphan.lvnone"'
  reset_prefix DocOrphan
  temporary_listing >"$WORK/temp.before"
  local started=$SECONDS
  run_installer "" box answer gone query:DocOrphan
  expect_installed DocOrphan "DocOrphan screensaver"
  expect_no_record
  check "no wait for a document that was not opened ($((SECONDS - started)) s)" test $((SECONDS - started)) -lt 5
  check "document deleted" bash -c '! ls "$1"/drive_c/users/*/Temp/orphan.lvnone 2>/dev/null' _ "$WINEPREFIX"
  expect_temporary_clean
}

e2e_main "$@"
