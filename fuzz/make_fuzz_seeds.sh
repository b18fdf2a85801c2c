#!/usr/bin/env bash
# Writes the seeds of the file-level fuzz targets into fuzz/corpus/ from an empty and a small
# sample dossier and from the template, all made by the repository's own tools.
# Usage: fuzz/make_fuzz_seeds.sh [BUILD_DIR]   (default build/debug; needs tvx-sample,
# qzt-template and make_fuzz_seeds built there)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build/debug}" && pwd)/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/tvx-sample" "$work/dossier_vide.tvx" --operations 0 --currencies eur
"$bin/tvx-sample" "$work/dossier_petit.tvx" --operations 12 --seed 7
"$bin/qzt-template" "$work/modele.qzt"
"$bin/make_fuzz_seeds" "$here/corpus" "$work/dossier_vide.tvx" "$work/dossier_petit.tvx" \
  "$work/modele.qzt"
