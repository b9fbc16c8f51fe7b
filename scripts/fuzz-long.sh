#!/usr/bin/env bash
# Runs one libFuzzer target for a long time, at low priority, from a copy of
# its committed seeds (the seeds themselves are never written), with its
# dictionary, and prints the figures of the run when it ends.
#
#   scripts/fuzz-long.sh TARGET [SECONDS] [BUILD_DIR]
#
# TARGET is a fuzz/fuzz_*.cpp name without extension (fuzz_xml, ...) or "all"
# to run every target at once, one process each. SECONDS defaults to 1800.
# BUILD_DIR defaults to build-fuzz (the "fuzz" preset); it is configured and
# built when it has no fuzz targets yet. Work goes under $FUZZ_WORK
# (default /tmp/fuzzlong): <target>.log, corpus/<target>/ and <target>/ for
# any crash, timeout or out-of-memory input.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: scripts/fuzz-long.sh TARGET|all [SECONDS] [BUILD_DIR]}
seconds=${2:-1800}
build=${3:-build-fuzz}
work=${FUZZ_WORK:-/tmp/fuzzlong}

if [ ! -d "$build/fuzz" ] || ! ls "$build"/fuzz/fuzz_* >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$(nproc)"
fi

if [ "$target" = all ]; then
  targets=$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
else
  targets=$target
fi

run() {
  local t=$1
  [ -x "$build/fuzz/$t" ] || { echo "no fuzz target $t in $build/fuzz" >&2; return 2; }
  mkdir -p "$work/$t" "$work/corpus/$t"
  cp -r "fuzz/corpus/$t/." "$work/corpus/$t/"
  local start=$SECONDS rc=0
  # UBSan findings stop the run like ASan ones, so they leave an input.
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    nice -n 10 "$build/fuzz/$t" -max_total_time="$seconds" -dict="fuzz/$t.dict" \
      -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$t/" "$work/corpus/$t" >"$work/$t.log" 2>&1 || rc=$?
  echo $((SECONDS - start)) >"$work/$t.seconds"
  return $rc
}

# One line per target: wall seconds, executions, edges, features, corpus entries
# and the inputs it left (crash-, timeout-, oom-, leak-, slow-unit-).
report() {
  local t=$1 log=$work/$1.log last
  last=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: ' | tail -1 || true)
  printf '%-18s %6s %12s %6s %7s %7s  %s\n' "$t" \
    "$(cat "$work/$t.seconds" 2>/dev/null || true)" \
    "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)" \
    "$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")" \
    "$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$last")" \
    "$(find "$work/corpus/$t" -type f | wc -l)" \
    "$(ls "$work/$t" 2>/dev/null | tr '\n' ' ' || true)"
}

status=0
pids=()
for t in $targets; do
  run "$t" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || status=1; done

printf '%-18s %6s %12s %6s %7s %7s  %s\n' target seconds runs edges ft corpus findings
for t in $targets; do report "$t"; done
exit $status
