#!/usr/bin/env bash
# The one list of Debian packages rastavo needs to build, test and run.
# Installs only what is missing and says nothing when everything is present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev qpdf
  # created fonts and signatures are read back by outside readers: pdffonts,
  # pdftotext and pdfsig, fontTools for the font programs, openssl cms -verify
  poppler-utils python3-fonttools openssl
  # the places of an edited page's glyphs are read back with mutool's text device
  mupdf-tools
  # the flow pagination benchmark runs groff on the same words as a peer
  groff-base
  # template QR codes drawn on a page are decoded by zbarimg
  zbar-tools
  # ZIP tests compare against python3's zipfile and Info-ZIP
  python3 zip unzip
  # compound-file tests compare against olefile, on files xlwt writes
  python3-olefile python3-xlwt
  # the binary workbook fixtures' expectations are what xlrd reads of them
  python3-xlrd
  # package tests compare against zipfile and lxml, on files python-docx and
  # openpyxl write
  python3-lxml python3-docx python3-openpyxl
  # the encrypted package fixtures are made with python3-cryptography and
  # checked with msoffcrypto-tool (tests/OOXML/scripts/encrypted_fixtures.py)
  python3-cryptography python3-msoffcrypto-tool
  # Embedded OpenType tests check against libeot and mkeot
  libeot-dev eot-utils
  # common foundation and services
  libboost-dev libboost-program-options-dev libboost-filesystem-dev
  libboost-thread-dev libboost-regex-dev libboost-date-time-dev
  libstb-dev libxxhash-dev rapidjson-dev libexpat1-dev libicu-dev
  libcurl4-openssl-dev
  # streams and codecs
  zlib1g-dev libdeflate-dev libjpeg62-turbo-dev libpng-dev libtiff-dev libopenjp2-7-dev
  libjbig2dec0-dev libbrotli-dev lzma-dev libgif-dev libjxr-dev
  # security
  libssl-dev
  # fonts
  libfreetype-dev
  # glyph names: the Adobe Glyph List and the ZapfDingbats list (PDF fonts)
  aglfn
  # font support: shaping, system fonts, and the runtime substitution fonts
  # (metric-compatible Arial/Times/Courier, a broad Unicode face, a CJK face)
  libharfbuzz-dev libfontconfig-dev fonts-liberation2 fonts-dejavu-core fonts-noto-cjk
  # built-in resources: standard fonts, CMaps, default CMYK profile
  fonts-urw-base35 poppler-data libgs-common
  # the spelling checker and its English word list: they decide whether a
  # line-end hyphen is the author's or the layout's
  libhunspell-dev hunspell-en-us
  # metric twins of the common Office document fonts, for Office conversions
  fonts-crosextra-carlito fonts-crosextra-caladea
  # the stand-in for Wingdings, Webdings and the other symbol fonts
  fonts-opensymbol
  # form scripts: the Duktape sources, compiled with our configuration
  duktape-dev
  # colour management
  liblcms2-dev
  # rasteriser and page export
  libagg-dev libimagequant-dev libleptonica-dev
  # SVG pictures of flow documents
  librsvg2-dev libcairo2-dev
  # clipping polygons of metafile paths
  libpolyclipping-dev
  # binary Office translator: XML trees of the parts it writes
  libtinyxml2-dev
  # XMP toolkit: PDF dates as XMP date-time records
  libexempi-dev
  # threads for image slice decoding
  libtbb-dev
  # QR code symbols of flow images
  libqrcodegencpp-dev
  # Markdown of flow templates and the Markdown provider
  libcmark-gfm-dev libcmark-gfm-extensions-dev
  # the Markdown tests compare block structure against python3-markdown
  python3-markdown
)

# One dpkg-query for the whole list: a package it does not know is missing.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
  awk '$NF == "installed" && $(NF-1) == "ok" {print $1}' || true)"
missing=()
for p in "${PACKAGES[@]}"; do
  if ! grep -qxF "$p" <<<"$installed"; then missing+=("$p"); fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  run=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo env DEBIAN_FRONTEND=noninteractive)
else
  echo "Cannot install them: run this script as root, or install sudo." >&2
  exit 1
fi
"${run[@]}" apt-get update -qq
# apt's own progress lines, so that a long install is not minutes of silence.
"${run[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
