#!/usr/bin/env bash
# Kills tvx2tvd (SIGKILL) at random moments of whole conversions, publishing included, on the
# release build: by default 200 kills of the conversion of a 20,000-operation dossier (the debug
# build's sanitizers make one such conversion take minutes; ctest runs a small configuration).
#   usage: scripts/tvx2tvd-kills.sh [OPERATIONS [KILLS [SEED]]]
# Builds with -j2 unless JOBS says otherwise; prints the test's summary line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake --preset release "${launcher[@]}" >/dev/null
cmake --build build/release --target test_tvx2tvd_kills -- -j"${JOBS:-2}"
export TVX_KILL_OPERATIONS="${1:-20000}" TVX_KILL_COUNT="${2:-200}"
[[ -n "${3:-}" ]] && export TVX_KILL_SEED="$3"
exec build/release/bin/test_tvx2tvd_kills
