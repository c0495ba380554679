#!/usr/bin/env bash
# The Windows build writing its report onto a full disk: a small tmpfs, filled
# up before or part way. Every write, flush and close failure must end in
# "Output error!" and status 1, never in status 0 with a short report.
#
#   tests/wine-fulldisk.sh EXE
#
# Run by wine-e2e.sh, which sets up Wine (WINE, WINEPREFIX and a running
# server). Mounting needs root; where the mount is refused the test is skipped.
set -uo pipefail

exe=$(realpath "$1")
wine=${WINE:-/usr/lib/wine/wine64}
work=$(mktemp -d "${TMPDIR:-/tmp}/depkeeper-fulldisk.XXXXXX")
disk=$work/disk
mkdir "$disk"
cleanup() {
  mountpoint -q "$disk" && umount "$disk"
  rm -rf "$work"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=64k tmpfs "$disk" 2>/dev/null; then
  echo "skipped: the Windows report on a full disk (mount refused)"
  exit 0
fi

passed=0 failed=0
ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $*"; }

# Two inputs: one whose report (CR LF line ends) is a few bytes, which the C
# runtime holds in its buffer until the file is closed, and one of about 200 KB.
printf 'A\n\nA->A\n' >"$work/tiny.txt"
awk 'BEGIN { for (i = 0; i < 5000; i++) printf "a%d,b%d,c%d\n", i, i, i; print ""
             for (i = 0; i < 5000; i++) printf "a%d,b%d->c%d\n", i, i, i }' >"$work/large.txt"
for input in tiny large; do
  { cat "$work/$input.txt"; printf '\nfuggosegorzo\n'; } | sed 's/$/\r/' >"$work/$input.want"
done

# fill BYTES: leaves BYTES free on the disk.
fill() {
  rm -f "$disk"/*
  head -c $((64 * 1024 - $1)) /dev/zero >"$disk/filler" 2>/dev/null
}

# A report that does not fit ends with "Output error!" and leaves a prefix of
# the right report at most, never one that looks complete and is not; one
# that fits is written whole.
for input in tiny large; do
  want=$work/$input.want
  for free in 0 4096 32768; do
    name="$input report, $free bytes free"
    fill "$free"
    "$wine" "$exe" "$work/$input.txt" "$disk/out.txt" >"$work/stdout" 2>"$work/stderr"
    rc=$?
    err=$(cat "$work/stderr")
    if (($(stat -c %s "$want") <= free)); then
      if [[ $rc == 0 && -z $err ]] && cmp -s "$disk/out.txt" "$want"; then ok; else bad "$name: status $rc '$err'"; fi
      continue
    fi
    if [[ $rc == 1 && $err == "Output error!" ]]; then ok; else bad "$name: status $rc '$err'"; fi
    if [[ ! -e $disk/out.txt ]] ||
      cmp -s -n "$(stat -c %s "$disk/out.txt")" "$disk/out.txt" "$want"; then
      ok
    else
      bad "$name: the report is not a prefix of the right one"
    fi
  done
done

# The report is the input file itself, on a full disk, and longer than the
# input: dependency lines without a separator echo longer ("xa1" as "->a1"),
# and every line end as CR LF. The file must hold the input again.
{ printf 'a0\n\n'; for ((i = 0; i < 3000; i++)); do printf 'xa%d\n' "$i"; done; } >"$work/same.txt"
rm -f "$disk"/*
cp "$work/same.txt" "$disk/same.txt"
head -c $((64 * 1024)) /dev/zero >"$disk/filler" 2>/dev/null
"$wine" "$exe" "$disk/same.txt" "$disk/same.txt" >"$work/stdout" 2>"$work/stderr"
rc=$?
err=$(cat "$work/stderr")
if [[ $rc == 1 && $err == "Output error!" ]]; then ok; else bad "same file on a full disk: status $rc '$err'"; fi
if cmp -s "$disk/same.txt" "$work/same.txt"; then ok; else bad "same file on a full disk: the input is not as it was"; fi

echo "$passed passed, $failed failed"
((failed == 0))
