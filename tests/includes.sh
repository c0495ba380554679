#!/usr/bin/env bash
# Checks the dependency rule between the modules of src/: the includes form no
# cycle, and the base modules (the data, the input grammar, the straightforward
# reader and writer, the file I/O, the closure and the engine) include nothing
# of the report path.
#
#   tests/includes.sh [SRC]     SRC defaults to the src/ folder beside tests/
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}
cd "$src"

base='attrset bits lines files fileio fileio_posix fileio_win32 deps pages pages_linux pages_other uninitialised parallel flatinput idlists depsets waitlists closure components descent keptsets hubschemas localorder zsearch engine hash'

# "file header" for every quoted include of the product and test sources.
edges=$(grep -H '^#include "' -- *.h *.cpp | sed -E 's/^([^:]+):#include "([^"]+)".*/\1 \2/')

status=0
# Only headers are included, so a cycle can only run through headers.
headeredges=$(grep -E '^[^ ]+\.h ' <<<"$edges" || true)
if ! tsort <<<"$headeredges" >/dev/null 2>"${TMPDIR:-/tmp}/includes.$$"; then
  echo "include cycle:"; cat "${TMPDIR:-/tmp}/includes.$$"; status=1
fi
rm -f "${TMPDIR:-/tmp}/includes.$$"

for module in $base; do
  for file in $module.h $module.cpp; do
    [[ -f $file ]] || continue
    while read -r _ header; do
      name=${header%.h}
      [[ " $base " == *" $name "* ]] || { echo "$file includes $header, which is not a base module"; status=1; }
    done < <(grep -E "^$file " <<<"$edges" || true)
  done
done

((status == 0)) && echo "includes: no cycle; the base modules include only base modules"
exit $status
