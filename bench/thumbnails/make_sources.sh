#!/bin/sh
# Makes the thumbnail benchmark's sources in $1: 16 distinct 4000 x 3000 camera-like JPEGs
# (plasma and noise, quality 90, Exif Model and date) as plain/NN.jpg, and the same files with a
# 160 x 120 Exif thumbnail as exif/NN.jpg. Files already there are kept.
set -e
out=$1
mkdir -p "$out/plain" "$out/exif"
i=0
while [ $i -lt 16 ]; do
  n=$(printf %02d $i)
  if [ ! -s "$out/exif/$n.jpg" ]; then
    convert -size 4000x3000 -seed $((i + 1)) plasma:fractal -attenuate 0.4 +noise Gaussian -depth 8 ppm:- |
      cjpeg -quality 90 > "$out/plain/$n.jpg"
    exiftool -q -overwrite_original -Model="Bench Camera $i" -DateTimeOriginal="2020:01:$(printf %02d $((i + 1))) 12:00:00" "$out/plain/$n.jpg"
    convert "$out/plain/$n.jpg" -resize '160x120!' -quality 80 "$out/t$n.jpg"
    cp "$out/plain/$n.jpg" "$out/exif/$n.jpg"
    exiftool -q -overwrite_original "-ThumbnailImage<=$out/t$n.jpg" "$out/exif/$n.jpg"
    rm -f "$out/t$n.jpg"
  fi
  i=$((i + 1))
done
