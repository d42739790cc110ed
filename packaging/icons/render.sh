#!/bin/sh
# Renders the icon's PNG sizes from the SVG (needs rsvg-convert, Debian package librsvg2-bin).
# The PNGs are committed, so that building needs no SVG renderer: run this after editing the SVG.
set -eu
cd "$(dirname "$0")"
for size in 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "net.creellog.Creel-$size.png" net.creellog.Creel.svg
done
