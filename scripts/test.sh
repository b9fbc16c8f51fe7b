#!/usr/bin/env bash
# Installs what is missing, builds Tessel and runs every test: the unit,
# conformance and animation oracle tests in a Release build (every label), the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, the
# concurrency tests under ThreadSanitizer, and each fuzz target for 30 seconds
# in a clang build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test fuzz bench viewer package
jobs=$(nproc)

echo "== Includes against the layer graph"
python3 scripts/check-layers.py

# Each stage is a preset of CMakePresets.json (configure, build, test), so
# that a contributor can run any one of them alone; warnings are errors in all.
stage() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

echo "== Release build"
stage release

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
stage asan-ubsan

echo "== ThreadSanitizer build"
stage tsan

echo "== Fuzz targets, 30 seconds each (clang)"
stage fuzz
