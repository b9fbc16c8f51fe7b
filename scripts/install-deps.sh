#!/usr/bin/env bash
# Installs the Debian packages Tessel needs, only those that are missing.
# Usage: scripts/install-deps.sh [build|test|bench|fuzz|viewer|package|format]...
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config zlib1g-dev libpng-dev
          libjpeg62-turbo-dev libfreetype-dev libfontconfig-dev libharfbuzz-dev
          fonts-dejavu-core)
for what in "$@"; do
  case "$what" in
    build) ;;
    test) packages+=(libgtest-dev libgmock-dev python3 python3-numpy python3-pil librsvg2-bin) ;;
    bench) packages+=(libbenchmark-dev libcairo2-dev librsvg2-dev) ;;
    fuzz) packages+=(clang libclang-rt-dev) ;;
    viewer) packages+=(libsdl2-dev xvfb xdotool) ;;
    package) packages+=(dpkg-dev man-db desktop-file-utils binutils) ;;
    format) packages+=(clang-format) ;;
    *) echo "install-deps: unknown group '$what'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
