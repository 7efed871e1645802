#!/usr/bin/env bash
# The release archives hold exactly the files listed here, their sums check,
# the programs in them are the ones the build made (the Linux one needing no
# C++ library of the system), and making them again gives the same bytes.
# Prints their sizes and the oldest glibc the Linux tool runs on.
#   archives.sh BUILD VERSION WINDOWS(ON|OFF)
set -u
build=$(cd "$1" && pwd) version=$2 windows=$3
source=$(cd "$(dirname "$0")/../.." && pwd)
release=$build/release
work=$(mktemp -d "${TMPDIR:-/tmp}/lumaveil-release-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

linux=lumaveil-$version-linux-x86_64.tar.gz
deb=lumaveil_${version}_amd64.deb
zip=lumaveil-$version-win32.zip
archives=("$linux" "$deb")
[ "$windows" = ON ] && archives+=("$zip")

# What share/doc/lumaveil holds, in every archive.
docs="README.md
docs/cli.md
docs/format.md
docs/images/finish.png
docs/images/question.png
docs/images/readme.png
docs/images/saver.jpg
docs/images/settings.png
docs/installer.md
docs/manifest.md
docs/performance.md
docs/signing.md
examples/README.md
examples/aurora/aurora.toml
examples/aurora/credits.txt
examples/aurora/defaults.txt
examples/aurora/palette.txt
examples/aurora/readme.txt
examples/aurora/stub.txt"
# The example's program comes with the Windows build.
[ "$windows" = ON ] && docs+=$'\nexamples/aurora/aurora.scr'
prefixed() { sed "s|^|$1|" <<<"$docs"; }

# expect_files ARCHIVE EXPECTED ACTUAL: the same files, in any order.
expect_files() {
  local missing extra
  missing=$(comm -23 <(sort <<<"$2") <(sort <<<"$3"))
  extra=$(comm -13 <(sort <<<"$2") <(sort <<<"$3"))
  [ -z "$missing" ] || fail "$1 lacks: $(tr '\n' ' ' <<<"$missing")"
  [ -z "$extra" ] || fail "$1 holds more: $(tr '\n' ' ' <<<"$extra")"
}

for archive in "${archives[@]}"; do
  if [ ! -f "$release/$archive" ] || [ ! -f "$release/$archive.sha256" ]; then
    fail "$archive or its sums are not in $release"
    continue
  fi
  (cd "$release" && sha256sum --quiet -c "$archive.sha256") || fail "$archive: the sums do not check"
  printf '%-40s %9d bytes\n' "$archive" "$(stat -c %s "$release/$archive")"
done
[ "$failed" -eq 0 ] || exit 1

top=lumaveil-$version-linux-x86_64
expect_files "$linux" "$(printf '%s\n%s\n' "$top/bin/lumaveil" "$top/share/man/man1/lumaveil.1"; prefixed "$top/share/doc/lumaveil/")" \
  "$(tar -tzf "$release/$linux" | grep -v '/$')"
tar -xzf "$release/$linux" -C "$work"
cmp -s "$work/$top/bin/lumaveil" "$build/lumaveil" || fail "$linux: bin/lumaveil is not the tool the build made"
needed=$(readelf -d "$work/$top/bin/lumaveil" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
case "$needed" in
*libstdc++* | *libfmt* | *libtomlplusplus*) fail "$linux: bin/lumaveil needs $needed" ;;
esac
echo "bin/lumaveil needs $needed; the newest glibc symbol it uses: $(objdump -T "$work/$top/bin/lumaveil" |
  grep -o 'GLIBC_[0-9.]*[0-9]' | sort -uV | tail -1)"

expect_files "$deb" "$(printf '%s\n%s\n' ./usr/bin/lumaveil ./usr/share/man/man1/lumaveil.1.gz; prefixed ./usr/share/doc/lumaveil/)" \
  "$(dpkg-deb -c "$release/$deb" | awk '$6 !~ /\/$/ { print $6 }')"
dpkg-deb -f "$release/$deb" Depends | grep -q '^libc6 (>= 2\.[0-9]*), libgcc-s1$' || fail "$deb: its Depends"

if [ "$windows" = ON ]; then
  top=lumaveil-$version-win32
  listing=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$release/$zip")
  expect_files "$zip" "$(echo "$top/lumaveil.exe"; prefixed "$top/")" "$listing"
  python3 -m zipfile -e "$release/$zip" "$work"
  cmp -s "$work/$top/lumaveil.exe" "$build/win32/lumaveil.exe" || fail "$zip: lumaveil.exe is not the one the build made"
fi

# The same build makes the same bytes.
windows_tool=()
[ "$windows" = ON ] && windows_tool=(--windows-tool "$build/win32/lumaveil.exe")
python3 "$source/packaging/release.py" "$build" "$version" "$work/again" "${windows_tool[@]}" || fail "release.py"
for archive in "${archives[@]}"; do
  cmp -s "$release/$archive" "$work/again/$archive" || fail "$archive: made again, it differs"
done
[ "$failed" -eq 0 ]
