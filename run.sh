#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release >build/release-build.log 2>&1 || { tail -n 60 build/release-build.log; exit 1; }
if [[ -x build/release/bin/ConvTvx2Qztv ]]; then
  exec ./scripts/run-wizard-demo.sh build/release "$@"
fi
echo "Built (release) in build/release/bin:"
ls -1 build/release/bin
