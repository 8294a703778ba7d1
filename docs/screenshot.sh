#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Retakes docs/main-window.png: the program on a private X display under a
# light window manager (for the title bar), after creating a profile "home"
# through the profiles dialog. Runs in a scratch directory; nothing else is kept.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup" xvfb openbox imagemagick xdotool x11-utils
"$here/scripts/build"

display=:97
work="$(mktemp -d)"
xvfb="" wm="" app=""
cleanup() {
  for pid in $app $wm $xvfb; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
(cd "$work" && exec "$here/build/tervalon") >/dev/null 2>&1 &
app=$!

window="$(timeout 10 xdotool search --sync --name '^Tervalon by')"
xdotool windowactivate --sync "$window" key --delay 100 alt+p p
timeout 10 xdotool search --sync --name '^Profil$' >/dev/null
xdotool type --delay 30 home
xdotool key Return
for _ in $(seq 50); do xdotool search --name '^Profil$' >/dev/null 2>&1 || break; sleep 0.1; done
sleep 0.3 # let the main window repaint after the dialog
import -frame -window "$window" "$here/docs/main-window.png"
echo "wrote docs/main-window.png"
