#!/usr/bin/env bash
# Installs what is missing, builds the tessel command and renders a shipped
# example to a PNG.
# Usage: scripts/run-example.sh [EXAMPLE.svg [OUT.png]]
set -euo pipefail
cd "$(dirname "$0")/.."
example="${1:-examples/sunset.svg}"
out="${2:-build/example.png}"
scripts/install-deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target tessel_cli
mkdir -p "$(dirname "$out")"
build/tools/tessel info "$example"
build/tools/tessel render "$example" -o "$out"
echo "rendered $example to $out"
