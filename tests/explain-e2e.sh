#!/usr/bin/env bash
# End-to-end tests of the built depkeeper-explain: whole expected outputs of the
# fixtures in DIR (NAME.txt in, NAME.text and NAME.json out) and the
# command-line table.
#
#   explain-e2e.sh --exe PATH --fixtures DIR [--runner CMD] [--crlf]
#
# --runner runs the binary through another program (e.g. wine); --crlf expects
# CR LF line ends in the output and in --help and --version.
set -uo pipefail

exe= fixtures= runner= crlf=0
while (($#)); do
  case $1 in
    --exe) exe=$(realpath "$2"); shift 2 ;;
    --fixtures) fixtures=$(realpath "$2"); shift 2 ;;
    --runner) runner=$2; shift 2 ;;
    --crlf) crlf=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[[ -n $exe && -n $fixtures ]] || { echo "usage: $0 --exe PATH --fixtures DIR" >&2; exit 2; }

passed=0 failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

# Runs the binary; sets rc and leaves stdout/stderr in files.
run() {
  $runner "$exe" "$@" >"$work/stdout" 2>"$work/stderr"
  rc=$?
}

lineends() {
  if ((crlf)); then sed 's/$/\r/'; else cat; fi
}

ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $*"; }

# expect NAME RC STDERR-TEXT [STDOUT-FILE]: the status, the exact standard
# error, and standard output: empty, or the given file's bytes.
expect() {
  local name=$1 want_rc=$2 want_err=$3 want_out=${4:-/dev/null}
  if [[ $rc != "$want_rc" ]]; then bad "$name: status $rc, expected $want_rc"; return; fi
  if ! cmp -s "$work/stderr" <(printf '%s' "$want_err"); then
    bad "$name: stderr was $(od -c "$work/stderr" | head -5)"; return
  fi
  if ! cmp -s "$work/stdout" "$want_out"; then
    bad "$name: stdout differs: $(diff "$want_out" "$work/stdout" | head -10)"; return
  fi
  ok
}

usage='Use the program as: depkeeper-explain [--json] input.txt'

# Fixtures: whole outputs, byte for byte, from a file and from standard input.
for in in "$fixtures"/*.txt; do
  name=$(basename "$in" .txt)
  cp "$in" in.txt
  lineends <"$fixtures/$name.text" >want.text
  lineends <"$fixtures/$name.json" >want.json
  run in.txt
  expect "$name text" 0 "" want.text
  run --json in.txt
  expect "$name json" 0 "" want.json
  $runner "$exe" - <in.txt >"$work/stdout" 2>"$work/stderr"
  rc=$?
  expect "$name text from standard input" 0 "" want.text
  $runner "$exe" - --json <in.txt >"$work/stdout" 2>"$work/stderr"
  rc=$?
  expect "$name json from standard input, option last" 0 "" want.json
done

# The command line.
printf 'A\n\nA->A\n' >in.txt
run
expect "no arguments" 1 "$usage"
run --json
expect "--json alone" 1 "$usage"
run in.txt in.txt
expect "two inputs" 1 "$usage"
run --json --json in.txt
expect "--json twice" 1 "$usage"
run --yaml in.txt
expect "an unknown option" 1 "$usage"
run missing.txt
expect "missing input" 1 "Input error!"
mkdir -p sub
run sub
expect "directory input" 1 "Input error!"
printf 'depkeeper-explain 1.0.0\n' | lineends >want.version
run --version
expect "--version" 0 "" want.version
run --help
if [[ $rc == 0 && ! -s $work/stderr ]] && head -1 "$work/stdout" | grep -qxF "$usage"$([[ $crlf == 1 ]] && printf '\r'); then
  ok
else
  bad "--help: status $rc, $(head -2 "$work/stdout")"
fi
: >empty.txt
printf '\n\nfuggosegorzo\n' | lineends >want.empty
run empty.txt
expect "empty input" 0 "" want.empty
cp in.txt ./-
run -- -
printf 'sub-schema 1: {A}\n\nA->A\n  dependency 1 is trivial\n\nfuggosegorzo\n' | lineends >want.dash
expect "a file named - after --" 0 "" want.dash

if [[ -w /dev/full && -z $runner ]]; then
  $runner "$exe" in.txt >/dev/full 2>"$work/stderr"
  rc=$?
  : >"$work/stdout"
  expect "standard output on /dev/full" 1 "Output error!"
fi

echo "$passed passed, $failed failed"
((failed == 0))
