#!/usr/bin/env bash
# Checks that the C and C++ sources follow .clang-format: lists each file
# clang-format would change and fails when there is one. With --fix it
# rewrites them instead.
# Usage: scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
want=14
tool=clang-format
if command -v "clang-format-$want" >/dev/null; then tool="clang-format-$want"; fi
version=$("$tool" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != "$want" ]; then
  echo "check-format: needs clang-format $want (found: $("$tool" --version))" >&2
  exit 2
fi
mapfile -t files < <(find src include tools tests bench fuzz -type f \
  \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -not -path 'tests/conformance/corpus/*' | sort)
if [ "${1:-}" = "--fix" ]; then
  "$tool" -i --style=file "${files[@]}"
  exit 0
fi
bad=0
for f in "${files[@]}"; do
  if ! "$tool" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f"
    bad=1
  fi
done
exit $bad
