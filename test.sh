#!/usr/bin/env bash
# Installs what is missing, checks the direction of includes, builds the debug preset
# (AddressSanitizer + UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/check-layers.sh
cmake --preset debug >/dev/null
cmake --build --preset debug -- -k 0 >build/debug-build.log 2>&1 || { tail -n 60 build/debug-build.log; exit 1; }
export QT_QPA_PLATFORM=offscreen
ctest --preset debug -j "$(nproc)"
