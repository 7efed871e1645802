#!/usr/bin/env bash
# The author's identity in the installer: texts in the code page the manifest
# names, shown exactly on a Windows whose ANSI code page it is (Wine takes
# that from the Unix locale); the version information and the icon that
# lumaveil build puts into the program, read back through the system's own
# functions; and what an installer built without those keys carries.
source "$(dirname "$0")/lib.sh"

query_program() { echo "$WIN32/e2e_version_query.exe"; }
VERSION_NAMES=(CompanyName FileDescription FileVersion LegalCopyright OriginalFilename ProductName ProductVersion)
# The centre pixel of Aurora's icon (examples/aurora/icon.txt) at 32 x 32.
AURORA_ICON_CENTRE=604098

# in_locale LOCALE COMMAND...: runs COMMAND, and the Windows programs it
# starts, with the ANSI code page of LOCALE.
in_locale() {
  local locale=$1
  shift
  LANG=$locale LC_ALL=$locale "$@"
}

# The version information and icon of the built installer as the system
# gives them, into $WORK/version.out.
query_version() {
  "$HARNESS" "$BUILD" run "$(query_program)" "$(winpath "$WORK/installer.exe")" "${VERSION_NAMES[@]}" >"$WORK/version.out" 2>&1 ||
    { fail "version query"; sed 's/^/  query: /' "$WORK/version.out"; }
}
expect_version() {
  if grep -Fxq -- "$1" "$WORK/version.out"; then
    pass
  else
    fail "version query did not print: $1"
    sed 's/^/  query: /' "$WORK/version.out"
  fi
}

# Installs NAME whose question, labels and finish text are in the code page
# of LOCALE, pressing YES, and checks that the boxes show exactly the
# manifest's texts, read back as Unicode.
texts_case() {
  local locale=$1 name=$2 question=$3 yes=$4 no=$5 finish=$6
  in_locale "$locale" reset_prefix "$name"
  DRIVER_OPTIONS=--unicode in_locale "$locale" run_installer "" box "hold:question-$locale" "press:$yes" box answer \
    gone "query:$name"
  expect_line "box question caption=\"$name\" text=\"$question\" buttons=\"$yes|$no\" icon=1"
  expect_line "pressed $yes"
  expect_line "box message caption=\"$name\" text=\"$finish\" buttons=\"OK\" icon=1"
}

# A Polish installer on a Polish Windows (code page 1250), with the author's
# icon and every key of the version information.
case_polish() {
  write_manifest 'saver-name="Zorza"' 'codepage=1250' 'question="Zainstalować wygaszacz ekranu Zorza?"' \
    'yes="Zainstaluj"' 'no="Nie teraz"' 'finish="Zorza jest teraz Twoim wygaszaczem ekranu."' \
    "icon=\"$WIN32/examples/aurora/aurora.ico\"" 'publisher="Łukasz Źdźbło"' 'version="2.5.1"' \
    'url="https://example.org/zorza"' 'description="Instalator wygaszacza Zorza"' 'product="Zorza – zorza polarna"' \
    'copyright="© 2024 Łukasz Źdźbło"'
  build_installer
  texts_case pl_PL.UTF-8 Zorza "Zainstalować wygaszacz ekranu Zorza?" Zainstaluj "Nie teraz" \
    "Zorza jest teraz Twoim wygaszaczem ekranu."
  expect_installed Zorza "Zorza screensaver"
  in_locale pl_PL.UTF-8 query_version
  expect_version "translation 0415 04E2"
  expect_version "fixed file=2.5.1.0 product=2.5.1.0"
  expect_version 'string CompanyName "Łukasz Źdźbło"'
  expect_version 'string FileDescription "Instalator wygaszacza Zorza"'
  expect_version 'string FileVersion "2.5.1"'
  expect_version 'string LegalCopyright "© 2024 Łukasz Źdźbło"'
  expect_version 'string OriginalFilename "installer.exe"'
  expect_version 'string ProductName "Zorza – zorza polarna"'
  expect_version 'string ProductVersion "2.5.1"'
  expect_version "icon 32x32 centre=$AURORA_ICON_CENTRE"
}

# A Japanese installer on a Japanese Windows (code page 932, two bytes for
# most characters), the file name itself in Japanese.
case_japanese() {
  local name=オーロラ
  write_manifest "saver-name=\"$name\"" 'codepage=932' 'activate=false' \
    "question=\"${name}のスクリーンセーバーをインストールしますか?\"" 'yes="インストール"' 'no="後で"' \
    "finish=\"${name}がスクリーンセーバーになりました。\"" 'publisher="山田太郎"' 'version="1.0"' \
    "description=\"${name}のセットアップ\""
  build_installer
  texts_case ja_JP.UTF-8 "$name" "${name}のスクリーンセーバーをインストールしますか?" インストール 後で \
    "${name}がスクリーンセーバーになりました。"
  # The uninstall entry's name and value are in the code page too: the
  # registry holds the value's 932 bytes and its NUL.
  local display="$name screensaver"
  check "$name.scr installed" test -f "$WINDIR/$name.scr"
  expect_line "reg $UNINSTALL_KEY\\$name.scr:DisplayName type=1 size=$(($(printf %s "$display" | iconv -t CP932 | wc -c) + 1)) \"$display\""
  in_locale ja_JP.UTF-8 query_version
  expect_version "translation 0411 03A4"
  expect_version 'string CompanyName "山田太郎"'
  expect_version "string FileDescription \"${name}のセットアップ\""
  expect_version "string ProductName \"$name\""
  rm -f "$WINDIR/$name.scr"
}

# Without the new keys: Western European texts, the installer's own icon,
# and version information from saver-name and the file's name alone.
case_without_keys() {
  write_manifest 'saver-name="Plainly"'
  build_installer
  query_version
  expect_version "translation 0409 04E4"
  expect_version "fixed file=0.0.0.0 product=0.0.0.0"
  expect_version 'string FileDescription "Plainly Setup"'
  expect_version 'string ProductName "Plainly"'
  expect_version 'string OriginalFilename "installer.exe"'
  local absent
  for absent in CompanyName FileVersion LegalCopyright ProductVersion; do expect_version "string $absent absent"; done
  check "the installer's own icon" grep -Eq '^icon 32x32 centre=' "$WORK/version.out"
  check "not Aurora's" bash -c '! grep -q "centre=$1" "$2"' _ "$AURORA_ICON_CENTRE" "$WORK/version.out"
}

e2e_main "$@"
