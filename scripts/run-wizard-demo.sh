#!/usr/bin/env bash
# Starts the wizard on a demo set-up that leaves the user's real folders alone: a home of its
# own under <build>/demo (documents folder, configuration folder and registry store), with the
# bundled sample dossiers, if any, in the folder the demo registry names for old dossiers.
#   usage: scripts/run-wizard-demo.sh [build/release]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build/release}"
[[ "$build" = /* ]] || build="$root/$build"
program="$build/bin/ConvTvx2Qztv"
if [[ ! -x "$program" ]]; then
  echo "run-wizard-demo: $program is missing; build it first (cmake --build --preset release)" >&2
  exit 1
fi

demo="$build/demo"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  converter="$build/bin/tvx2tvd"
  sample="$root/samples/Famille.tvx"
  if [[ -x "$converter" && -f "$sample" ]]; then
    # No display: the same conversion run, on the terminal, with the bundled sample.
    result="$demo/Dossiers QZ Tallvik/Famille.tvd"
    mkdir -p "$(dirname "$result")"
    echo "run-wizard-demo: no display; converting $sample with tvx2tvd" >&2
    status=0
    "$converter" "$sample" "$result" --replace || status=$?
    if ((status == 0)); then
      echo "run-wizard-demo: the converted dossier is $result"
      echo "run-wizard-demo: look inside with: $build/bin/zdb dump \"$result\" Dossier Param"
    fi
    echo "run-wizard-demo: for the wizard itself, run with a display (DISPLAY=:0 ./run.sh, or xvfb-run -a ./run.sh)" >&2
    exit "$status"
  fi
  cat >&2 <<'MSG'
run-wizard-demo: no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set).
The wizard is a desktop program and needs one. Either:
  - run it from a graphical session, or set DISPLAY to a running X server, e.g. DISPLAY=:0 ./run.sh
  - or run it on a virtual X server:   xvfb-run -a ./run.sh
MSG
  exit 2
fi

home="$demo/home"
old_dossiers="$demo/Dossiers Tallvik Express"
new_dossiers="$demo/Dossiers QZ Tallvik"
mkdir -p "$home/Documents" "$home/.config/ConvTvx2Qztv" "$old_dossiers" "$new_dossiers"

shopt -s nullglob
samples=("$root"/samples/*.tvx)
if ((${#samples[@]})); then
  cp -f "${samples[@]}" "$old_dossiers/"
  echo "run-wizard-demo: ${#samples[@]} sample dossier(s) in $old_dossiers"
else
  echo "run-wizard-demo: no sample dossier in samples/ yet; the list of old dossiers is empty"
fi

# The demo registry: where the wizard looks for old dossiers and proposes the new one.
cat >"$home/.config/ConvTvx2Qztv/registry.ini" <<INI
; Demo registry of the conversion wizard (written by scripts/run-wizard-demo.sh)
[Software\\Orsenic\\Tallvik Express]
DefaultFolderPath=$old_dossiers

[Software\\Orsenic\\QZ Tallvik]
FolderPath7=$new_dossiers
INI

export HOME="$home"
export XDG_CONFIG_HOME="$home/.config"
unset XDG_DOCUMENTS_DIR
exec "$program"
