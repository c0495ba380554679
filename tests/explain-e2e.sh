#!/usr/bin/env bash
# End-to-end tests of the built depkeeper-explain: whole expected outputs of the
# fixtures in DIR (NAME.txt in, NAME.text and NAME.json out) and the
# command-line table.
#
#   explain-e2e.sh --exe PATH --fixtures DIR [--runner CMD] [--crlf]   (see e2elib.sh)
set -uo pipefail

source "$(dirname "$0")/e2elib.sh" "$@"
cd "$work" || exit 2

usage='Use the program as: depkeeper-explain [--json] input.txt'

# Fixtures: whole outputs, byte for byte, from a file and from standard input.
for in in "$fixtures"/*.txt; do
  name=$(basename "$in" .txt)
  cp "$in" in.txt
  lineends <"$fixtures/$name.text" >want.text
  lineends <"$fixtures/$name.json" >want.json
  run in.txt
  expect "$name text" 0 "" want.text && ok
  run --json in.txt
  expect "$name json" 0 "" want.json && ok
  $runner "$exe" - <in.txt >"$work/stdout" 2>"$work/stderr"
  rc=$?
  expect "$name text from standard input" 0 "" want.text && ok
  $runner "$exe" - --json <in.txt >"$work/stdout" 2>"$work/stderr"
  rc=$?
  expect "$name json from standard input, option last" 0 "" want.json && ok
done

# The command line.
printf 'A\n\nA->A\n' >in.txt
run
expect "no arguments" 1 "$usage" && ok
run --json
expect "--json alone" 1 "$usage" && ok
run in.txt in.txt
expect "two inputs" 1 "$usage" && ok
run --json --json in.txt
expect "--json twice" 1 "$usage" && ok
run --yaml in.txt
expect "an unknown option" 1 "$usage" && ok
run missing.txt
expect "missing input" 1 "Input error!" && ok
mkdir -p sub
run sub
expect "directory input" 1 "Input error!" && ok
printf 'depkeeper-explain 1.0.0\n' | lineends >want.version
run --version
expect "--version" 0 "" want.version && ok
run --help
if [[ $rc == 0 && ! -s $work/stderr ]] && head -1 "$work/stdout" | grep -qxF "$usage"$([[ $crlf == 1 ]] && printf '\r'); then
  ok
else
  bad "--help: status $rc, $(head -2 "$work/stdout")"
fi
: >empty.txt
printf '\n\nfuggosegorzo\n' | lineends >want.empty
run empty.txt
expect "empty input" 0 "" want.empty && ok
cp in.txt ./-
run -- -
printf 'sub-schema 1: {A}\n\nA->A\n  dependency 1 is trivial\n\nfuggosegorzo\n' | lineends >want.dash
expect "a file named - after --" 0 "" want.dash && ok

if [[ -w /dev/full && -z $runner ]]; then
  $runner "$exe" in.txt >/dev/full 2>"$work/stderr"
  rc=$?
  : >"$work/stdout"
  expect "standard output on /dev/full" 1 "Output error!" && ok
fi

finish
