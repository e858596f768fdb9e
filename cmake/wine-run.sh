#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGS...]
# Runs a Windows program in the given Wine prefix, starting the prefix first
# (see wine-prefix.sh). With RUNKO_NEEDS_DISPLAY=1 the program also gets the
# prefix's private Xvfb display: Wine takes DISPLAY from the Unix environment
# only, so it has to be set here, not from inside a Windows test.
prefix=$1; shift
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
here=$(dirname "$0")
if [ "${RUNKO_NEEDS_DISPLAY:-0}" = 1 ]; then
  DISPLAY=$("$here/wine-prefix.sh" display "$prefix") || exit 1
  export DISPLAY
else
  unset DISPLAY
  "$here/wine-prefix.sh" start "$prefix" || exit 1
fi
exec wine "$@"
