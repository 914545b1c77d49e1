#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some are missing.
# Quiet when everything is present; runs `apt-get update` only when it has to install. Also sets
# up the 32-bit Windows DLLs that Wine needs to run the 32-bit programs (below).
set -euo pipefail

packages=(
  cmake
  ninja-build
  g++-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-posix
  binutils-mingw-w64-i686 # windres and objdump: the package test reads the 32-bit resources
  wine
  wixl # the Windows Installer packages of both trees (Debian has it apart from msitools)
  msitools # msiinfo: the package test reads the packages back
  wine64
  googletest
  clang
  libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ "${#missing[@]}" -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  echo "bootstrap: done"
fi

# The 32-bit programs (the release build) run in the new WoW64 mode of Debian's wine64, which needs
# only the 32-bit Windows DLLs: the i386-windows folder of libwine:i386 of the same version. The
# package is downloaded and unpacked into the build tree, never installed (with wine32 installed,
# Wine would use its old 32-bit loader instead). cmake/wine-run.sh points WINEDLLPATH at it; Wine
# finds each DLL's Unix half through the x86_64-unix link beside it.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
wow64="${VORLIX_WOW64_DIR:-$root/build/wow64}"
version="$(dpkg-query -W -f='${Version}' wine64)"
if [ "$(cat "$wow64/.version" 2>/dev/null || true)" != "$version" ]; then
  echo "bootstrap: the 32-bit Wine DLLs (libwine:i386 $version)"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    $SUDO apt-get update -qq
  fi
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  download() { (cd "$work" && apt-get download -qq -o APT::Sandbox::User=root "libwine:i386=$version" 2>/dev/null); }
  if ! download; then
    # The i386 lists are missing or older than the installed wine64.
    $SUDO apt-get update -qq
    if ! download; then
      echo "bootstrap: cannot download libwine:i386=$version (is the i386 architecture's list there?)" >&2
      exit 1
    fi
  fi
  dpkg-deb -x "$work"/libwine_*_i386.deb "$work/unpacked"
  rm -rf "$wow64"
  mkdir -p "$wow64"
  mv "$work/unpacked/usr/lib/i386-linux-gnu/wine/i386-windows" "$wow64/"
  ln -s /usr/lib/x86_64-linux-gnu/wine/x86_64-unix "$wow64/x86_64-unix"
  echo "$version" > "$wow64/.version"
  echo "bootstrap: done"
fi
