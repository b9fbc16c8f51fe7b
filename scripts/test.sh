#!/usr/bin/env bash
# Installs what is missing, builds Tessel and runs every test: the unit,
# conformance and animation oracle tests in a Release build (every label), the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, the
# concurrency tests under ThreadSanitizer, and each fuzz target for 30 seconds
# in a clang build. The installer's output goes to build-logs/ (shown only
# when it fails), as do each run's test logs; the last line sums up every
# run, the conformance areas included.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
logs=build-logs
mkdir -p "$logs"

# One line at the end names every run and how it went, also when a stage
# fails (set -e still ends the script at the first failure, with its status).
summary=""
current=""
note() { summary="${summary:+$summary; }$1"; }
# "N/M passed" from a ctest log, when it got as far as its count.
counts() {
  sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$1" 2>/dev/null |
    tail -n 1 | awk '{printf "%d/%d passed", $2 - $1, $2}'
}
finish() {
  local status=$?
  if [ -n "$current" ]; then
    local c=""
    [ -f "$logs/$current.log" ] && c=$(counts "$logs/$current.log")
    note "$current FAILED${c:+ ($c)}"
  fi
  echo "== Summary: ${summary:-nothing ran}"
  exit "$status"
}
trap finish EXIT

echo "== Installing dependencies (log in $logs/install-deps.log)"
current=install-deps
if ! scripts/install-deps.sh build test fuzz bench viewer package format >"$logs/install-deps.log" 2>&1; then
  cat "$logs/install-deps.log"
  exit 1
fi
current=""

echo "== Includes against the layer graph"
current=layers
python3 scripts/check-layers.py
note "layers ok"
current=""

echo "== Source format (clang-format)"
current=format
scripts/check-format.sh
note "format ok"
current=""

# Each stage is a preset of CMakePresets.json (configure, build, test), so
# that a contributor can run any one of them alone; warnings are errors in all.
stage() {
  current="$2"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs" 2>&1 | tee "$logs/$2.log"
  note "$2 $(counts "$logs/$2.log")"
  current=""
}

# The conformance runner's per-area table from the Release run's log:
# "area passed/cases".
conformance_areas() {
  awk '/^area +passed/ {f = 1; next} f && NF != 6 {f = 0} f && $1 != "all" {printf "%s%s %d/%d", sep, $1, $2, $5; sep = ", "}' \
    build/Testing/Temporary/LastTest.log 2>/dev/null
}

echo "== Release build"
stage release Release
areas=$(conformance_areas)
note "conformance ${areas:-not run}"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
stage asan-ubsan "ASan+UBSan"

echo "== ThreadSanitizer build"
stage tsan TSan

echo "== Fuzz targets, 30 seconds each (clang)"
stage fuzz fuzz
