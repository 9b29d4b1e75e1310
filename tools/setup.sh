#!/usr/bin/env bash
# Installs what the build, the tests and the oracles need on Debian 12, when
# it is missing: the i386 multiarch toolchain and libraries, the mingw-w64
# cross compiler, and the independent tools the tests compare against.
set -euo pipefail

packages=(
  cmake make gcc-multilib g++-multilib clang-format
  libgs-dev:i386 libjpeg62-turbo-dev:i386 libpng-dev:i386 zlib1g-dev:i386 libgtest-dev:i386 libbenchmark-dev:i386
  libgs-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  ghostscript qpdf mupdf-tools libtiff-tools libjpeg-turbo-progs fonts-urw-base35 img2pdf
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
