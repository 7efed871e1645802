#!/usr/bin/env bash
# The tool as it ships, away from the source and build trees: installed with
# cmake --install into a prefix of its own and run from an empty folder with
# a clean environment, and lumaveil.exe unpacked from the Windows archive and
# run under Wine. Each starts a folder with `lumaveil new`, builds and
# verifies its installer, and the installer then installs the new folder's
# screensaver (the example Aurora the tool carries) under Wine.
source "$(dirname "$0")/lib.sh"

# Runs FOLDER/Nightfall-setup.exe, which asks nothing and shows nothing, and
# checks what it installed against the folder's files.
install_nightfall() {
  local folder=$1
  cp "$folder/Nightfall-setup.exe" "$WORK/installer.exe"
  cp "$folder/saver.scr" "$WORK/saver.scr"
  reset_prefix Nightfall
  run_installer "" main quiet:0.5 gone query:Nightfall
  expect_line 'quiet'
  expect_installed Nightfall "Nightfall screensaver"
  check_eq "entries of the installed file" "INFO KMDL MOVIE SAVER STUB ZETT" "$(entry_names "$WINDIR/Nightfall.scr")"
  extract "$WINDIR/Nightfall.scr" MOVIE "$WORK/movie.installed"
  check "MOVIE is the folder's movie.txt" cmp -s "$WORK/movie.installed" "$folder/movie.txt"
}

names_no_tree() { ! grep -qF -e "$SRC" -e "$BUILD" "$1"; }

case_installed_tool() {
  local prefix=$WORK/prefix empty=$WORK/empty f
  if ! cmake --install "$BUILD" --prefix "$prefix" >"$WORK/install.out" 2>&1; then
    fail "cmake --install"
    cat "$WORK/install.out"
    return
  fi
  for f in bin/lumaveil share/man/man1/lumaveil.1 share/doc/lumaveil/README.md share/doc/lumaveil/docs/cli.md \
    share/doc/lumaveil/docs/manifest.md share/doc/lumaveil/examples/aurora/aurora.toml; do
    check "installed: $f" test -f "$prefix/$f"
  done
  check "the installed tool names neither the source nor the build tree" names_no_tree "$prefix/bin/lumaveil"
  mkdir "$empty"
  installed() { (cd "$empty" && env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$empty" lumaveil "$@") >>"$WORK/tool.out" 2>&1; }
  check "lumaveil new" installed new Nightfall
  check "lumaveil build" installed build Nightfall/Nightfall.toml
  check "lumaveil verify" installed verify Nightfall/Nightfall-setup.exe
  [ "$FAILED" -eq 0 ] || { cat "$WORK/tool.out"; return; }
  TOOL=$prefix/bin/lumaveil
  install_nightfall "$empty/Nightfall"
}

case_windows_archive() {
  local zip empty=$WORK/empty exe
  zip=$(find "$BUILD/release" -maxdepth 1 -name 'lumaveil-*-win32.zip' | head -1)
  if [ -z "$zip" ]; then
    fail "no Windows archive in $BUILD/release"
    return
  fi
  check "the archive's sums" sh -c "cd '$BUILD/release' && sha256sum --quiet -c '$(basename "$zip").sha256'"
  python3 -m zipfile -e "$zip" "$WORK/unpacked"
  exe=$(find "$WORK/unpacked" -name lumaveil.exe | head -1)
  mkdir "$empty"
  windows() { (cd "$empty" && LUMAVEIL_EXE=$exe "$SRC/tests/tool/under_wine.sh" "$BUILD" "$@") >>"$WORK/tool.out" 2>&1; }
  check "lumaveil.exe new" windows new Nightfall
  check "lumaveil.exe build" windows build Nightfall/Nightfall.toml
  check "lumaveil.exe verify" windows verify Nightfall/Nightfall-setup.exe
  [ "$FAILED" -eq 0 ] || { cat "$WORK/tool.out"; return; }
  install_nightfall "$empty/Nightfall"
  check "lumaveil.exe verifies the installed file" windows verify 'C:\windows\Nightfall.scr'
}

e2e_main "$@"
