#!/bin/sh
# The shared library exports the eighteen QV_ functions and the tessel_
# extensions declared in tessel.h, and nothing else.
set -eu
lib="$1"
expected="QV_CloseFile QV_CreatePlayer QV_GetFirstFrame QV_GetSVGInfo QV_InvalidateRect
QV_OpenFile QV_Pack QV_Pan QV_Pause QV_Play QV_ReleasePlayer QV_SelectFile QV_SetCallback
QV_SetDisplayParam QV_SetEvent QV_Stop QV_ZoomByPoint QV_ZoomByRect
tessel_GetFocusRect tessel_GetLoadError tessel_GetTime tessel_SetTextCallback tessel_SetTime"
# Symbols carry their version (QV_Play@@TESSEL_0); the version node itself is
# listed as an absolute symbol.
symbols=$(nm -D --defined-only "$lib" | awk '$2 != "A"')
actual=$(echo "$symbols" | awk '{sub(/@.*/, "", $3); print $3}' | sort | tr '\n' ' ')
wanted=$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')
if [ "$actual" != "$wanted" ]; then
  echo "exported: $actual"
  echo "expected: $wanted"
  exit 1
fi
# Every one of them is a function.
types=$(echo "$symbols" | awk '{print $2}' | sort -u | tr -d '\n')
[ "$types" = "T" ] || { echo "symbol types: $types"; exit 1; }
