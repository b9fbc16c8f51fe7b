#!/usr/bin/env bash
# Regenerates expected_pass.txt from a full oracle run of the given build
# (default: build/). Review the diff before committing it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
exec /usr/bin/python3 "$here/run_oracle.py" --tessel "$build/tools/tessel" \
  --out "$build/oracle-out" --update
