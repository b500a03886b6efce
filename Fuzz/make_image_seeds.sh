#!/usr/bin/env bash
# Makes the image seeds of the fuzz targets: tiny JPEG, TIFF, WebP, HEIF,
# AVIF and PNG files (8 x 8 pixels) that carry EXIF, IPTC, XMP and GPS
# metadata, and cut-short copies of some. Written into
# Fuzz/corpus/image_metadata/ (the registry target's scratch tree copies
# them from there). Needs ImageMagick's convert, exiv2 and exiftool, which
# ./dev installs. Run it again to remake them; each stays under a few KB.
set -euo pipefail
cd "$(dirname "$0")"
out=corpus/image_metadata
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Metadata that every reader's branches meet: text, one number, several
# numbers, fractions, repeatable IPTC fields, GPS in every reference.
tags=(
  -EXIF:Make=Quorlane -EXIF:Model="Seed 8x8" -EXIF:Orientation=6 -n
  -EXIF:DateTimeOriginal="2024:05:01 12:30:00" -EXIF:ExposureTime=0.004 -EXIF:FNumber=2.8
  -EXIF:ISO=200 -EXIF:FocalLength=35 -EXIF:XResolution=300 -EXIF:YResolution=300
  -EXIF:Artist="Ann Ætherley" -EXIF:ImageDescription=$'caf\xc3\xa9 "quoted"'
  -GPS:GPSLatitude=48.8584 -GPS:GPSLatitudeRef=N -GPS:GPSLongitude=2.2945 -GPS:GPSLongitudeRef=E
  -GPS:GPSAltitude=35.5 -GPS:GPSAltitudeRef=0 -GPS:GPSTimeStamp="12:30:15"
  -XMP:Title="A seed" -XMP:Creator=Ann -XMP:Subject=one -XMP:Subject=two -XMP:Rating=4
)
iptc=(-IPTC:Keywords=alpha -IPTC:Keywords=beta -IPTC:Keywords=gamma -IPTC:City=Paris -IPTC:ObjectName=Seed
  -IPTC:By-line=Ann -IPTC:Caption-Abstract="Three keywords")

make() { # format extension [convert options]
  local name=$1 ext=$2
  shift 2
  convert -size 8x8 gradient:red-blue -strip -quality 40 "$@" "$work/$name.$ext"
}

make rich jpg
make rich tif -compress zip
make rich webp
make rich heic
make rich avif
make rich png
make gray jpg -colorspace Gray
make cmyk tif -colorspace CMYK
make alpha png -alpha on -channel A -evaluate set 50%

for f in "$work"/rich.jpg "$work"/rich.tif; do
  exiftool -q -overwrite_original "${tags[@]}" "${iptc[@]}" "$f"
done
for f in "$work"/rich.webp "$work"/rich.heic "$work"/rich.avif "$work"/rich.png; do
  exiftool -q -overwrite_original "${tags[@]}" "$f" || true
done
# exiv2 writes its own way: a second set of tags on the gray JPEG, and an
# ICC profile name through a comment.
exiv2 -q -M"set Exif.Image.Software Quorlane seeds" -M"set Exif.Photo.UserComment charset=Ascii exiv2 seed" \
  -M"set Iptc.Application2.Keywords solo" -M"set Xmp.dc.description lang=x-default exiv2" \
  -M"set Exif.GPSInfo.GPSLatitudeRef S" -M"set Exif.GPSInfo.GPSLatitude 33/1 51/1 5400/100" \
  mo "$work/gray.jpg"

for f in "$work"/*; do
  cp "$f" "$out/$(basename "$f")"
done
# Cut short in the middle of the metadata.
for f in rich.jpg rich.heic rich.tif; do
  size=$(stat -c %s "$out/$f")
  head -c $((size * 2 / 3)) "$out/$f" >"$out/cut-$f"
done
ls -l "$out"
