#!/usr/bin/env bash
# fuzz/run_fuzzer.sh TARGET SECONDS [WORK]: runs a target of the fuzz build (cmake --preset fuzz)
# for SECONDS under memory limits, so that an input making the engine ask for absurd amounts of
# memory is a finding, on a working copy of its kept corpus; crashes, leaks, time-outs and
# out-of-memory inputs are collected in WORK/findings/ and the run goes on. Afterwards what the
# run found that the kept corpus lacks is merged into fuzz/corpus/TARGET/ (minimised).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${FUZZ_BIN:-$here/../build/fuzz/bin}
target=$1
seconds=$2
work=${3:-$(mktemp -d)}
case $target in
  fuzz_database_*) max_len=262144 ;;  # compact dossiers; raw files up to a few pages
  fuzz_btree_pages) max_len=66000 ;;  # header and 64 pages of at most 1 KiB
  fuzz_table_metadata) max_len=8192 ;;
  *) max_len=4096 ;;
esac
limits=(-rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=30 -max_len=$max_len)
mkdir -p "$work/corpus" "$work/findings"
cp -n "$here/corpus/$target/"* "$work/corpus/" 2>/dev/null || true
# Exits non-zero after findings; they are in WORK/findings, and the corpus is kept all the same.
"$bin/$target" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
  -max_total_time="$seconds" "${limits[@]}" -artifact_prefix="$work/findings/" "$work/corpus" ||
  echo "$target: findings in $work/findings" >&2
# Only inputs that reach code the kept ones do not join them: the corpus stays small enough to
# be replayed by every test run.
"$bin/$target" -merge=1 -use_counters=0 "${limits[@]}" "$here/corpus/$target" "$work/corpus"
