#!/usr/bin/env bash
# Tries lumaveil the way a user would, from the shell, on the cases where it
# once lost a file or called an installer good that the installer refuses:
# outputs over inputs, extract --all over the user's files, names the
# installer refuses, and streams whose offsets it misreported.
#   user_cases.sh LUMAVEIL
# Prints one line per case and exits 1 when any of them fails.
set -u
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/lumaveil-user-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

passed=0 failed=0
verdict() {  # name problems
  if [ -z "$2" ]; then
    passed=$((passed + 1))
    printf 'ok    %s\n' "$1"
  else
    failed=$((failed + 1))
    printf 'FAIL  %s:%s\n' "$1" "$2"
  fi
}

# A checksum of every file below the current folder, links as where they point.
state() {
  find . -type f -print0 | sort -z | xargs -0 -r sha1sum
  find . -type l -printf '%p -> %l\n' | sort
}

# expect NAME STATUS FRAGMENT COMMAND...: runs lumaveil with the arguments;
# the status and a fragment of its messages must be as given and, when it
# fails, every file must be as it was.
expect() {
  local name=$1 want=$2 fragment=$3 problems="" before after
  shift 3
  before=$(state)
  "$tool" "$@" >"$work/.out" 2>&1
  local status=$?
  after=$(state)
  [ "$status" = "$want" ] || problems+=" status $status, not $want"
  [ -z "$fragment" ] || grep -qF -- "$fragment" "$work/.out" || problems+=" said: $(head -3 "$work/.out" | tr '\n' ' ')"
  [ "$want" = 0 ] || [ "$before" = "$after" ] || problems+=" files changed"
  verdict "$name" "$problems"
}

# --- A small installer of a user's own ---
mkdir mine && cd mine || exit 2
head -c 4000 /dev/zero | tr '\0' 'M' >stub.exe
head -c 3000 /dev/zero | tr '\0' 'S' >mystub.exe
seq 1 20000 >saver.scr
seq 5 9 >note.txt
seq 100 400 >palette.txt
seq 7 70 >defaults.txt
printf 'Made by me.\nThanks to all.\n' >credits.txt
cat >ok.toml <<'EOF'
stub = "stub.exe"
[installer]
saver-name = "Mine"
[entry.SAVER]
file = "saver.scr"
[entry.STUB]
file = "note.txt"
[entry.MOVIE]
file = "palette.txt"
[entry.ZETT]
file = "defaults.txt"
[entry.KMDL]
file = "credits.txt"
EOF
expect "build makes an installer" 0 "self.exe: " build ok.toml -o self.exe
here=$(basename "$PWD")

# --- 1. No output is one of its inputs ---
ln -s credits.txt link-to-credits
ln credits.txt hard-credits
same="is the same file as the input"
expect "build over an entry's file" 1 "credits.txt: $same credits.txt" build ok.toml -o credits.txt
expect "build over the manifest" 1 "$same ok.toml" build ok.toml -o ok.toml
expect "build over --stub" 1 "$same mystub.exe" build ok.toml --stub mystub.exe -o mystub.exe
expect "build over the manifest's stub" 1 "$same stub.exe" build ok.toml -o stub.exe
expect "build over ../dir/credits.txt" 1 "$same" build ok.toml -o "../$here/credits.txt"
expect "build over a full path" 1 "$same" build ok.toml -o "$PWD/credits.txt"
expect "build over a symbolic link" 1 "$same" build ok.toml -o link-to-credits
expect "build over a hard link" 1 "$same" build ok.toml -o hard-credits
expect "extract over the installer" 1 "$same self.exe" extract self.exe SAVER -o self.exe
expect "extract over ./installer" 1 "$same" extract self.exe SAVER -o ./self.exe
expect "compress over its input" 1 "$same" compress credits.txt credits.txt
expect "compress made a stream" 0 "" compress credits.txt credits.rc
expect "expand over its input" 1 "$same" expand credits.rc "../$here/credits.rc"

# --- 2. extract --all leaves what the user had ---
mkdir out
echo "my notes" >out/INFO
cp self.exe damaged.exe
# A byte of SAVER's second block, where list says SAVER's bytes start.
saver_at=$("$tool" list self.exe | awk '$2 == "SAVER" { print $5 }')
printf 'U' | dd of=damaged.exe bs=1 seek=$((saver_at + 500)) conv=notrunc 2>/dev/null
# (The tool for Windows names it out\INFO.)
expect "extract --all next to the user's INFO" 1 "INFO: already exists; give --force" \
  extract self.exe --all -o out
expect "extract --all --force, SAVER damaged" 1 "entry SAVER cannot be extracted: bad block" \
  extract damaged.exe --all -o out --force
expect "extract --all, SAVER damaged, new folder" 1 "bad block" extract damaged.exe --all -o fresh
problems=""
[ -d fresh ] && problems+=" the folder was left"
[ "$(cat out/INFO)" = "my notes" ] || problems+=" the notes are gone"
[ "$(ls -A out)" = INFO ] || problems+=" out holds $(ls -A out | tr '\n' ' ')"
verdict "the user's notes and nothing else" "$problems"
expect "extract --all --force" 0 "" extract self.exe --all -o out --force
problems=""
cmp -s out/SAVER saver.scr || problems+=" SAVER is not the program"
[ "$(wc -c <out/INFO)" = 5640 ] || problems+=" INFO is not the settings record"
verdict "--force replaced what was asked" "$problems"
cd out || exit 2
expect "extract without -o next to a file of that name" 1 "KMDL: already exists" extract ../self.exe kmdl
cd .. || exit 2

# --- 3. Names the installer refuses, refused by build and reported by verify ---
name_case() {  # what saver-name fragment
  sed "s/^saver-name = .*/saver-name = \"$2\"/" ok.toml >named.toml
  expect "build refuses $1" 1 "named.toml:3: installer.saver-name: the installed file name \"$3" build named.toml -o named.exe
}
name_case "a name with .. inside" "Aur..ora" 'Aur..ora.scr" contains ".."'
name_case "a name ending in a dot" "Aurora." 'Aurora..scr" contains ".."'
name_case "COM0" "COM0" 'COM0.scr" is the reserved device name COM0'
name_case "lpt1 in lower case" "lpt1" 'lpt1.scr" is the reserved device name LPT1'
name_case "a superscript device" "LPT³" 'LPT\xB3.scr" is the reserved device name LPT\xB3'
name_case "a question mark" "Why?" "Why?.scr\" contains '?'"
expect "verify agrees with build" 0 "self.exe: 6 entries, all good" verify self.exe

# --- 4. Streams: where the problem lies ---
# "abc" compressed, with block 1's length (and checksum) changed.
printf 'RC\xb5\x68\x0a\x00\x10\x00\x00\x00RC\x33\x6c\x0a\x00\xf6\xfb\xbd\xe0' >outrun.rc
printf 'RC\x25\x69\x0a\x00\x00\x00\x00\x80RC\x33\x6c\x0a\x00\xf6\xfb\xbd\xe0' >impossible.rc
expect "a length beyond the code" 1 "damaged stream: it ends at offset 20 before the content is complete" \
  expand outrun.rc abc.txt
expect "an impossible length" 1 "damaged stream: impossible length: the first block (offset 0)" \
  expand impossible.rc abc.txt

echo "user cases: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
