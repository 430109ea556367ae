#!/bin/sh
# SPDX-License-Identifier: MIT
# Renders the program's icon, dso-scope.svg, at every size the desktop asks for. Needs
# rsvg-convert (Debian's librsvg2-bin); the PNGs it writes are committed, so a build never
# runs this. Edit the SVG, then run this script.
set -e
cd "$(dirname "$0")"
for s in 16 24 32 48 64 128 256; do
  rsvg-convert --width "$s" --height "$s" --format png dso-scope.svg --output "dso-scope-$s.png"
done
