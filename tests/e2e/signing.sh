#!/usr/bin/env bash
# Signed installers: signed with osslsigncode and a throw-away self-signed
# certificate, they verify with the signing tool and with lumaveil, and
# install under Wine exactly like unsigned ones; damage is still told apart;
# an installer whose signature was removed again, or that another writer
# left unpadded, installs too.
source "$(dirname "$0")/lib.sh"

# A certificate made for this run only.
make_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$WORK/key.pem" -out "$WORK/cert.pem" -days 2 \
    -subj "/CN=Lumaveil test" >/dev/null 2>&1 || fail "openssl could not make a certificate"
}

# sign IN OUT
sign() {
  rm -f "$2"
  osslsigncode sign -certs "$WORK/cert.pem" -key "$WORK/key.pem" -n "Lumaveil test" -in "$1" -out "$2" \
    >"$WORK/sign.out" 2>&1 || { fail "osslsigncode sign"; cat "$WORK/sign.out"; }
}

# signature_verifies FILE: osslsigncode accepts the signature.
signature_verifies() { osslsigncode verify -CAfile "$WORK/cert.pem" -in "$1" >"$WORK/verify.out" 2>&1; }

signed_case_setup() {
  local name=$1
  command -v osslsigncode >/dev/null || { echo "signing: osslsigncode is not installed (scripts/bootstrap)"; exit 1; }
  write_manifest "saver-name=\"$name\"" "finish=\"$name is now your screensaver.\"" \
    "failure=\"$name could not be installed.\""
  build_installer
  make_certificate
  check "lumaveil writes installers whose length is a multiple of 8" \
    test $(($(stat -c %s "$WORK/installer.exe") % 8)) -eq 0
  sign "$WORK/installer.exe" "$WORK/signed.exe"
}

# install_file FILE NAME: runs FILE as the installer, answering its box.
install_file() {
  cp "$1" "$WORK/installer.exe"
  reset_prefix "$2"
  run_installer "" box answer gone "query:$2"
}

# Signed: both tools accept it, info tells where the signature begins, and it
# installs like the unsigned installer.
case_signed_installs() {
  signed_case_setup Signed
  check "osslsigncode verify accepts the signature" signature_verifies "$WORK/signed.exe"
  check "lumaveil verify reads the signed installer" "$TOOL" verify "$WORK/signed.exe"
  check_eq "lumaveil list reads the same entries" "$("$TOOL" list "$WORK/installer.exe")" \
    "$(cd "$WORK" && "$TOOL" list "$WORK/signed.exe" | sed 's/signed\.exe/installer.exe/')"
  local unsigned_size
  unsigned_size=$(stat -c %s "$WORK/installer.exe")
  "$TOOL" info --json "$WORK/signed.exe" >"$WORK/info.json" || fail "lumaveil info"
  check_eq "info: signed, the signed region ends where the unsigned file ended" "True $unsigned_size" \
    "$(python3 -c 'import json,sys; s=json.load(open(sys.argv[1]))["Signature"]; print(s["Signed"], s["SignedRegionEnd"])' "$WORK/info.json")"
  install_file "$WORK/signed.exe" Signed
  expect_line 'box message caption="Signed" text="Signed is now your screensaver." buttons="OK" icon=1'
  expect_installed Signed "Signed screensaver"
}

# A payload byte flipped after signing: the signing tool refuses the file; a
# flipped byte in an entry's block fails the installation with the failure
# text, and one in the directory gives the damaged-file text, as in an
# unsigned installer.
case_signed_damaged() {
  signed_case_setup SignedBad
  "$BUILD/lv_damage" "$WORK/signed.exe" "$WORK/block.exe" flip=KMDL.mid || fail "damage a block"
  check "osslsigncode verify refuses a flipped payload byte" bash -c '! osslsigncode verify -CAfile "$1" -in "$2" >/dev/null 2>&1' \
    _ "$WORK/cert.pem" "$WORK/block.exe"
  EXPECT_EXIT=1 install_file "$WORK/block.exe" SignedBad
  expect_line 'box message caption="SignedBad" text="SignedBad could not be installed." buttons="OK" icon=1'
  expect_not_installed SignedBad
  # The directory's last record ends where the certificate table begins.
  local end
  end=$("$TOOL" info --json "$WORK/signed.exe" | python3 -c 'import json,sys; print(json.load(sys.stdin)["Signature"]["SignedRegionEnd"])')
  python3 - "$WORK/signed.exe" "$WORK/directory.exe" "$end" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[int(sys.argv[3]) - 3] ^= 0x10
open(sys.argv[2], "wb").write(data)
PY
  check "lumaveil verify refuses the damaged directory" bash -c '! "$1" verify "$2" >/dev/null 2>&1' _ "$TOOL" "$WORK/directory.exe"
  EXPECT_EXIT=2 install_file "$WORK/directory.exe" SignedBad
  expect_line "box message caption=\"\" text=\"$DAMAGED_TEXT\" buttons=\"OK\" icon=1"
  expect_not_installed SignedBad
}

# The signature removed again: the signing tool's padding stays behind, and
# the installer still opens.
case_signature_removed() {
  signed_case_setup Unsigned
  osslsigncode remove-signature -in "$WORK/signed.exe" -out "$WORK/removed.exe" >/dev/null 2>&1 ||
    fail "osslsigncode remove-signature"
  check "lumaveil verify reads it" "$TOOL" verify "$WORK/removed.exe"
  install_file "$WORK/removed.exe" Unsigned
  expect_installed Unsigned "Unsigned screensaver"
}

# An installer of another writer, whose length is no multiple of 8: the
# signing tool pads it before its certificate table, and the reader steps
# over the padding.
case_signed_unpadded() {
  signed_case_setup Unpadded
  # A 3-byte entry appended with a directory of its own: the length is 3
  # past a multiple of 8.
  printf 'abc' >"$WORK/three.bin"
  "$BUILD/e2e_archive_edit" "$WORK/installer.exe" append EXTRA "$WORK/three.bin" 0 3 || fail "append"
  check "the installer is not padded" test $(($(stat -c %s "$WORK/installer.exe") % 8)) -ne 0
  sign "$WORK/installer.exe" "$WORK/signed.exe"
  check "osslsigncode verify accepts the signature" signature_verifies "$WORK/signed.exe"
  check "lumaveil verify reads it" "$TOOL" verify "$WORK/signed.exe"
  install_file "$WORK/signed.exe" Unpadded
  expect_installed Unpadded "Unpadded screensaver"
}

e2e_main "$@"
