#!/usr/bin/env bash
# End-to-end tests of the built binary: every fixture in the fixtures folder
# (NAME.txt in, NAME.expected the whole report) and the command-line contract.
#
#   e2e.sh --exe PATH --fixtures DIR [--runner CMD] [--crlf]   (see e2elib.sh)
set -uo pipefail

source "$(dirname "$0")/e2elib.sh" "$@"

usage=$'Missing parameters!\nUse the program as: depkeeper input.txt output.txt'
((crlf)) && usage=$'Missing parameters!\r\nUse the program as: depkeeper input.txt output.txt'

# Fixtures: whole reports, byte for byte.
for in in "$fixtures"/*.txt; do
  name=$(basename "$in" .txt)
  dir=$work/fx-$name
  mkdir "$dir" && cd "$dir" || exit 2
  cp "$in" in.txt
  run in.txt out.txt
  if expect "$name" 0 "" && cmp -s out.txt <(lineends <"$fixtures/$name.expected"); then
    ok
  else
    [[ -f out.txt ]] && bad "$name: report differs: $(diff <(lineends <"$fixtures/$name.expected") out.txt | head -10)"
  fi
done

# The command-line contract.
cli() { dir=$work/cli-$1; mkdir "$dir" && cd "$dir" || exit 2; printf 'A\n\nA->A\n' >in.txt; }
nothing_created() { [[ $(ls -A | tr '\n' ' ') == "$1" ]] || { bad "$2: folder holds $(ls -A)"; return 1; }; }

cli noargs
run
expect "no arguments" 1 "$usage" && nothing_created "in.txt " "no arguments" && ok

cli onearg
run out.txt
expect "one argument" 1 "$usage" && nothing_created "in.txt " "one argument" && ok

cli threeargs
run in.txt out.txt extra
expect "three arguments" 1 "$usage" && nothing_created "in.txt " "three arguments" && ok
run missing.txt out.txt extra
expect "three arguments, missing input" 1 "$usage" && ok

cli missing
printf 'keep' >out.txt
run missing.txt out.txt
expect "missing input" 1 "Input error!" && check "missing input: report kept" [ "$(cat out.txt)" == keep ]

cli dirinput
mkdir sub
run sub out.txt
expect "directory input" 1 "Input error!" && nothing_created "in.txt sub " "directory input" && ok

cli nodir
run in.txt nosuch/out.txt
expect "report in a missing folder" 1 "Output error!" && nothing_created "in.txt " "missing folder" && ok

cli dirreport
mkdir out
run in.txt out
expect "report path is a folder" 1 "Output error!" && check "folder untouched" [ -d out -a -z "$(ls -A out)" ]

if [[ -w /dev/full && -z $runner ]]; then
  cli full
  run in.txt /dev/full
  expect "report on /dev/full" 1 "Output error!" && check "input kept" cmp -s in.txt <(printf 'A\n\nA->A\n')
fi

# A device is only written: the null device takes the report and the run succeeds.
cli nulldevice
if [[ -n $runner ]]; then run in.txt NUL; else run in.txt /dev/null; fi
expect "report on the null device" 0 "" && check "null device: input kept" cmp -s in.txt <(printf 'A\n\nA->A\n')

cli samepath
run in.txt in.txt
expect "same path" 0 "" && check "same path: report replaces input" cmp -s in.txt <(printf 'A\n\nA->A\n\nfuggosegorzo\n' | lineends)

cli empty
: >empty.txt
run empty.txt out.txt
expect "empty input" 0 "" && check "empty input: report" cmp -s out.txt <(printf '\n\nfuggosegorzo\n' | lineends)

# Names outside ASCII (and outside any one ANSI code page) must open as typed.
cli nonascii
printf 'A\n\nA->A\n' >'bemenet-ő-λ.txt'
run 'bemenet-ő-λ.txt' 'jelentés-ő-λ.txt'
expect "non-ASCII file names" 0 "" &&
  check "non-ASCII file names: report" cmp -s 'jelentés-ő-λ.txt' <(printf 'A\n\nA->A\n\nfuggosegorzo\n' | lineends)

cli overwrite
printf 'an older and much longer report\n\n\n' >out.txt
run in.txt out.txt
expect "existing report" 0 "" && check "existing report truncated" cmp -s out.txt <(printf 'A\n\nA->A\n\nfuggosegorzo\n' | lineends)

# Hostile input: each must end with a complete report and status 0, never a
# crash or a hang. `hostile NAME EXPECTED-REPORT` runs on the prepared in.txt.
hostile() {
  local name=$1 want=$2
  run in.txt out.txt
  expect "$name" 0 "" && check "$name: report" cmp -s out.txt <(printf '%s' "$want" | lineends)
}

cli huge
head -c 50000000 /dev/zero | tr '\0' a >in.txt
run in.txt out.txt
expect "one 50 MB name" 0 "" && check "one 50 MB name: report" \
  cmp -s out.txt <(cat in.txt; printf '\n\n\nfuggosegorzo\n' | lineends)

cli commas
commas=$(head -c 100000 /dev/zero | tr '\0' ,)
printf '%s\n\n%s->%s\n' "$commas" "$commas" "$commas" >in.txt
hostile "100000 empty names" $'\n\n->\n\nfuggosegorzo\n'

cli nul
printf 'A\0B,\0\n\nA\0B->\0\n' >in.txt
run in.txt out.txt
expect "NUL bytes" 0 "" && check "NUL bytes: report" \
  cmp -s out.txt <(printf '\0,A\0B\n\nA\0B->\0\n\nfuggosegorzo\n' | lineends)

cli lonecr
printf 'A\r,\rB\n\n\r->A\r\n\r' >in.txt
hostile "lone CRs" $'\rB,A\r\n\n\r->A\n->\n\nnem fuggosegorzo\n'

cli ctrlz
printf '\x1a' >in.txt
hostile "only Ctrl-Z" $'\n\nfuggosegorzo\n'

cli binary
cp "$exe" in.txt
run in.txt out.txt
expect "binary input" 0 "" && check "binary input: verdict line" \
  grep -aqE '^(nem )?fuggosegorzo'$'\r''?$' <(tail -c 20 out.txt)

# A large input when the system will not start a second thread: the same
# report, from one thread. Runs as another user whose process limit is one,
# which needs root; LeakSanitizer's own thread is turned off for it.
if [[ -z $runner && $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
  cli nothread
  chmod 711 "$work" && chmod 777 .
  awk 'BEGIN { for (i = 0; i < 200000; i++) printf "a%d,b%d,c%d\n", i, i, i; print ""
               for (i = 0; i < 200000; i++) printf "a%d,b%d->c%d\n", i, i, i }' >in.txt
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 setpriv --reuid=65534 --regid=65534 \
    --clear-groups bash -c 'ulimit -u 1 && exec "$0" in.txt out.txt' "$exe" \
    >"$work/stdout" 2>"$work/stderr"
  rc=$?
  expect "no second thread" 0 "" &&
    check "no second thread: report" cmp -s out.txt <(cat in.txt; printf '\nfuggosegorzo\n')
fi

finish
