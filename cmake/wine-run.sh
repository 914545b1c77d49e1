#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's own prefix.
# Used as CMAKE_CROSSCOMPILING_EMULATOR; also `wine-run.sh --start` / `--stop`
# bring the prefix's persistent wineserver up and down around a test run.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${VORLIX_WINEPREFIX:?VORLIX_WINEPREFIX must name the build tree prefix}"
export WINEPREFIX="$VORLIX_WINEPREFIX"
export WINEDEBUG=-all
# No mono or gecko installers: nothing here needs them and they would try to download.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# The 32-bit Windows DLLs for Wine's new WoW64 mode, set up by the bootstrap script (Debian's
# wine64 runs 32-bit programs with them; it has no 32-bit DLLs of its own). Every prefix is made
# and run with them, so that its syswow64 works for the 32-bit programs.
wow64="${VORLIX_WOW64_DIR:-$(cd "$here/.." && pwd)/build/wow64}"
if [ -d "$wow64/i386-windows" ]; then
  export WINEDLLPATH="$wow64${WINEDLLPATH:+:$WINEDLLPATH}"
fi

if [ -x /usr/lib/wine/wine64 ]; then
  WINE=/usr/lib/wine/wine64
  export WINELOADER=/usr/lib/wine/wine64
else
  WINE=wine
fi
WINESERVER=wineserver
command -v wineserver >/dev/null 2>&1 || WINESERVER=/usr/lib/wine/wineserver64

case "${1:-}" in
  --start)
    # A prefix made before the 32-bit DLLs were there lacks a working syswow64: make it again.
    ready="$WINEPREFIX/.vorlix-ready"
    if [ -f "$ready" ] && [ -n "${WINEDLLPATH:-}" ] && ! grep -qx wow64 "$ready"; then
      "$WINESERVER" -k 2>/dev/null || true
      rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$WINEPREFIX"
    # Answers 2 when this prefix's server already runs; that server is the one we want.
    "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true
    # Boot the prefix (created on first use) here, with the standard streams closed: the
    # session's service processes live as long as the server and must not hold a caller's pipes.
    if [ ! -f "$ready" ]; then
      "$WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
      if [ -n "${WINEDLLPATH:-}" ]; then echo wow64 >"$ready"; else touch "$ready"; fi
    else
      "$WINE" wineboot </dev/null >/dev/null 2>&1 || true
    fi
    exit 0
    ;;
  --stop)
    if [ -d "$WINEPREFIX" ]; then "$WINESERVER" -k 2>/dev/null || true; fi
    exit 0
    ;;
esac

# Without the 32-bit DLLs, Wine cannot load a 32-bit program, yet the run ends with 0 and a test
# program that ran nothing would pass: refuse it here instead.
program="${1:-}"
if [ "$WINE" = /usr/lib/wine/wine64 ] && [ -f "$program" ] && [ ! -d "$wow64/i386-windows" ]; then
  header=$(od -An -tu4 -j60 -N4 "$program" 2>/dev/null | tr -d ' ')
  machine=$(od -An -tx2 -j$((${header:-0} + 4)) -N2 "$program" 2>/dev/null | tr -d ' ')
  if [ "$machine" = "014c" ]; then
    echo "wine-run.sh: $program is a 32-bit program, but the 32-bit Windows DLLs are not in $wow64" \
         "(scripts/bootstrap.sh sets them up; VORLIX_WOW64_DIR names another place)" >&2
    exit 1
  fi
fi

exec "$WINE" "$@"
