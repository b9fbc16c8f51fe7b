#!/usr/bin/env bash
# Installs what is missing, builds Tessel and renders a shipped example.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build viewer
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSEL_TESTS=OFF >/dev/null
cmake --build build
build/tools/tessel --version
