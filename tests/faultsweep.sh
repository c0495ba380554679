#!/usr/bin/env bash
# Fault sweep: every file, mapping and thread call that a clean run makes is
# made to fail in turn, through the fault-injection library (faultinject.c).
#
#   faultsweep.sh --exe PATH --lib PATH [--small]
#
# For each input and each way of giving the report (a new file, an existing
# larger report, the input file itself) a clean run first counts the calls;
# then each call is failed once and from that call on, with EIO and with
# ENOSPC, and the process is killed in place of each call. --small leaves
# out the inputs above the two-thread size.
#
# Every run must end in one of these ways:
#   status 0, no message, the exact report;
#   status 1 with "Input error!", "Output error!" or "Out of memory!", and a
#   report file that is absent or as it was before, or a prefix of the right
#   report (empty included); when the report is the input file, that file
#   holds the input exactly or the whole right report, or, when every write
#   from the failed one on fails too and so the input cannot be written
#   back, a prefix of the input;
#   killed: the report file as it was before, or a prefix of the right report.
# A separate input file is never changed. Anything else is counted as failed.
set -uo pipefail
. "$(dirname "$0")/reportfiles.sh"

exe= lib= small=0
while (($#)); do
  case $1 in
    --exe) exe=$(realpath "$2"); shift 2 ;;
    --lib) lib=$(realpath "$2"); shift 2 ;;
    --small) small=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[[ -n $exe && -n $lib ]] || { echo "usage: $0 --exe PATH --lib PATH [--small]" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/depkeeper-faultsweep.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A sanitizer runtime must come first among the loaded libraries unless told otherwise.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

passed=0 failed=0 runs=0 sites=0 tried=0

# The inputs: NAME.txt and the right report NAME.want.
mkdir "$work/in"
put() { printf "$2" >"$work/in/$1.txt"; printf "$3" >"$work/in/$1.want"; }
# Decided by the engine (the closing dependency needs the chain).
put ring 'A,B\nB,C\nC,D\n\nA->B\nB->C\nC->D\nD->A\n' 'A,B\nB,C\nC,D\n\nA->B\nB->C\nC->D\nD->A\n\nfuggosegorzo\n'
# Not in normal form, so echoed from a buffer; not preserved.
put lost 'B,A,A\nC\n\nA->C\n' 'A,B\nC\n\nA->C\n\nnem fuggosegorzo\n'
# Settled by matching alone.
put matched 'A,B,C\nC,D\n\nA,B->C\nC->D\n' 'A,B,C\nC,D\n\nA,B->C\nC->D\n\nfuggosegorzo\n'
# Empty: read, not mapped.
put empty '' '\n\nfuggosegorzo\n'
if ((!small)); then
  # Above the two-thread size, in normal form, so that the report is the input,
  # an empty line and the verdict. `odd` is a dependency no sub-schema holds:
  # last, it sends the input straight to the engine; in the middle, the match
  # path reads everything before it gives up.
  large() {
    awk -v n=110000 -v odd="$2" 'BEGIN {
      for (i = 0; i < n; i++) printf "a%d,b%d,c%d\n", i, i, i; print ""
      for (i = 0; i < n; i++) { printf "a%d,b%d->c%d\n", i, i, i; if (odd == "middle" && i == n / 2) print "a0->z" }
      if (odd == "last") print "a0->z" }' >"$work/in/$1.txt"
    { cat "$work/in/$1.txt"; printf '\n%s\n' "$3"; } >"$work/in/$1.want"
  }
  large large-matched none fuggosegorzo
  large large-engine last 'nem fuggosegorzo'
  large large-mixed middle 'nem fuggosegorzo'
fi

# Prepares the run folder for input NAME and report kind KIND; sets inpath and outpath.
prepare() {
  local name=$1 kind=$2
  rm -rf "$work/run" && mkdir "$work/run" && cd "$work/run" || exit 2
  cp "$work/in/$name.txt" in.txt
  inpath=in.txt outpath=out.txt
  case $kind in
    old) cp "$work/in/$name.old" out.txt ;;
    same) outpath=in.txt ;;
  esac
}

# Runs the binary with the fault settings given as environment assignments.
# The subshell keeps the shell's note on a killed process out of the log.
run() {
  (
    timeout 120 env LD_PRELOAD="$lib" "$@" "$exe" "$inpath" "$outpath" \
      >"$work/stdout" 2>"$work/stderr"
    exit $?
  ) 2>/dev/null
  rc=$?
  runs=$((runs + 1))
}

# The state of the report after the last run, judged against what is allowed.
# Prints the reason when it is not allowed.
judge() {
  local name=$1 kind=$2 killed=$3 nowrites=$4
  local in=$work/in/$name.txt want=$work/in/$name.want
  local err
  err=$(cat "$work/stderr")
  if [[ -s $work/stdout ]]; then echo "wrote to standard output"; return 1; fi
  if [[ $kind != same ]] && ! cmp -s "$inpath" "$in"; then echo "the input file changed"; return 1; fi
  if ((killed)); then
    if ((rc != 137)); then echo "status $rc, not killed"; return 1; fi
  elif ((rc == 0)); then
    [[ -z $err ]] || { echo "status 0 with message '$err'"; return 1; }
    cmp -s "$outpath" "$want" || { echo "status 0, report differs from the right one$(ending)"; return 1; }
    return 0
  elif ((rc == 1)); then
    case $err in
      "Input error!" | "Output error!" | "Out of memory!") ;;
      *) echo "status 1 with message '$err'"; return 1 ;;
    esac
  else
    echo "status $rc, message '$(head -c 200 "$work/stderr")'"
    return 1
  fi
  # A failed or killed run.
  case $kind in
    new)
      [[ ! -e $outpath ]] || isprefix "$outpath" "$want" ||
        { echo "${err:-killed}, report is not a prefix of the right one$(ending)"; return 1; } ;;
    old)
      cmp -s "$outpath" "$work/in/$name.old" || isprefix "$outpath" "$want" ||
        { echo "${err:-killed}, report is neither the old one nor a prefix of the new$(ending)"; return 1; } ;;
    same)
      if ((killed)); then
        cmp -s "$outpath" "$in" || isprefix "$outpath" "$want" ||
          { echo "killed, file is neither the input nor a prefix of the report$(ending)"; return 1; }
      elif ((nowrites)); then
        isprefix "$outpath" "$in" || cmp -s "$outpath" "$want" ||
          { echo "$err, file is neither a prefix of the input nor the whole report$(ending)"; return 1; }
      else
        cmp -s "$outpath" "$in" || cmp -s "$outpath" "$want" ||
          { echo "$err, file is neither the input nor the whole report$(ending)"; return 1; }
      fi ;;
  esac
  return 0
}

# How the report file looks: its size and last line.
ending() {
  if [[ ! -e $outpath ]]; then echo " (no file)"; return; fi
  printf ' (%s bytes, ends "%s")' "$(stat -c %s "$outpath")" \
    "$(tail -c 40 "$outpath" | tail -n 1 | tr -d '\r' | cut -c1-30)"
}

# case NAME KIND LABEL [ASSIGNMENT...]: one run and its verdict.
onecase() {
  local name=$1 kind=$2 label=$3 killed=0 nowrites=0 why
  shift 3
  [[ " $* " == *" FAULT_ACTION=kill "* ]] && killed=1
  [[ " $* " == *" FAULT_CALL=write "* && " $* " == *" FAULT_MODE=from "* ]] && nowrites=1
  prepare "$name" "$kind"
  run "$@"
  if why=$(judge "$name" "$kind" "$killed" "$nowrites"); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name, $kind report, $label: $why"
  fi
}

# The calls to fail, "NAME NUMBER" lines, from the log of a clean run. A
# small input has each of its calls failed. A large one repeats the same call
# from the same place many times (the report's blocks), so there the first,
# the second and the last call of each call stack stand for the others.
choose() {
  awk -v every="$2" '{
      key = $1 " " $3
      if (every || !(key in seen) || seen[key] == 1) print $1, $2
      seen[key]++; last[key] = $1 " " $2
    }
    END { for (key in last) print last[key] }' "$1" | sort -u -k1,1 -k2,2n
}

for txt in "$work"/in/*.txt; do
  name=$(basename "$txt" .txt)
  every=1
  [[ $name == large-* ]] && every=0
  oldreport "$work/in/$name.want" "$work/in/$name.old"
  for kind in new old same; do
    # The clean run: the right report, and each call made with its call stack.
    rm -f "$work/calls"
    onecase "$name" "$kind" "no fault" FAULT_CALLS="$work/calls"
    [[ -s $work/calls ]] || { echo "FAIL: $name, $kind report: no calls logged"; failed=$((failed + 1)); continue; }
    sites=$((sites + $(awk '{ print $1, $3 }' "$work/calls" | sort -u | wc -l)))
    while read -r call n; do
      tried=$((tried + 1))
      for mode in once from; do
        for errno in EIO ENOSPC; do
          onecase "$name" "$kind" "$call #$n $mode $errno" \
            FAULT_CALL="$call" FAULT_AT="$n" FAULT_MODE="$mode" FAULT_ERRNO="$errno"
        done
      done
      onecase "$name" "$kind" "killed at $call #$n" FAULT_CALL="$call" FAULT_AT="$n" FAULT_ACTION=kill
    done < <(choose "$work/calls" "$every")
  done
done

echo "fault sweep: $runs runs, $tried calls failed over $sites call sites"
echo "$passed passed, $failed failed"
((failed == 0))
