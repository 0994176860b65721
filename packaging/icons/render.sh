#!/usr/bin/env bash
# Renders the application icon's PNG sizes from the SVG into hicolor/NxN/apps/. The PNGs are committed,
# so building needs no SVG renderer; run this again after changing the SVG (needs rsvg-convert, from
# Debian's librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
name=org.datesort.Datesort
for size in 16 32 48 64 128 256; do
    mkdir -p "hicolor/${size}x${size}/apps"
    rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio "$name.svg" \
        --output "hicolor/${size}x${size}/apps/$name.png"
done
