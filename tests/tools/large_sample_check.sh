#!/usr/bin/env bash
# A dossier of 100,000 operations written by tvx-sample must pass zdb check.
# Usage: large_sample_check.sh TVX_SAMPLE ZDB WORK_DIR
set -euo pipefail
sample="$1" zdb="$2" dir="$3"
mkdir -p "$dir"
file="$dir/sample_100000.tvx"
trap 'rm -f "$file"' EXIT
"$sample" "$file" --seed 100000 --operations 100000
"$zdb" check "$file"
