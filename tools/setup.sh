#!/usr/bin/env bash
# Installs what is needed on Debian 12, when it is missing.
#   tools/setup.sh               everything the build, the tests and the
#                                oracles need: the i386 multiarch toolchain
#                                and libraries, the mingw-w64 cross compiler,
#                                clang with libFuzzer's runtimes for the fuzz
#                                targets, and the independent tools the tests
#                                compare against and the fuzz seeds are made
#                                with
#   tools/setup.sh --quick-start only what the module, the host kit and the
#                                command-line host need to be built and run
#                                (tools/demo.sh)
set -euo pipefail

# The module, the kit and the CLI: the 32-bit toolchain, Ghostscript's
# library (which brings its fonts), and the image libraries of the kit.
quick_packages=(
  cmake make gcc-multilib g++-multilib
  libgs-dev:i386 libjpeg62-turbo-dev:i386 libpng-dev:i386 zlib1g-dev:i386 libtiff-dev:i386
)
packages=(
  "${quick_packages[@]}"
  clang-format libgtest-dev:i386 libbenchmark-dev:i386 libssl-dev:i386
  libgs-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev libtiff-dev libgtest-dev libbenchmark-dev libssl-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  g++-mingw-w64-i686-posix libz-mingw-w64-dev wine wine32:i386 locales
  ghostscript qpdf mupdf-tools libtiff-tools libjpeg-turbo-progs fonts-urw-base35 img2pdf openssl imagemagick
  clang-14 libclang-rt-14-dev groff-base enscript
)
quick=false
if [ "${1:-}" = "--quick-start" ]; then
  quick=true
  packages=("${quick_packages[@]}")
fi

# Wine takes the Windows code page from the locale and maps file names
# through the C library's charset: the Windows tests need both locales.
need_locales() {
  for l in en_US.utf8 ru_RU.utf8; do locale -a 2>/dev/null | grep -qx "$l" || return 0; done
  return 1
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
make_locales() {
  if need_locales; then
    printf 'en_US.UTF-8 UTF-8\nru_RU.UTF-8 UTF-8\n' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
  fi
}
if [ ${#missing[@]} -eq 0 ]; then
  $quick || make_locales
  exit 0
fi

echo "installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
$quick || make_locales
