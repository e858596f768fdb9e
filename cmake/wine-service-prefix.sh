#!/bin/sh
# wine-service-prefix.sh start|stop PREFIX
# The Wine prefix of the service tests. Service processes do not get the
# environment of the program that starts them: they inherit the environment of
# the prefix's services.exe, which Wine builds from the registry when the
# server starts. The diagnostic log of service processes is switched on by
# RUNKO_LOG=yes in the machine environment (HKLM\...\Session Manager
# \Environment); when that value is new, the prefix is restarted so that
# services.exe picks it up. Restarting a prefix ends every process in it,
# which is why the service tests have a prefix of their own.
# start: wine-prefix.sh start, then the environment value as above.
# stop:  wine-prefix.sh stop.
action=$1 prefix=$2
here=$(dirname "$0")
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'

case "$action" in
start)
  "$here/wine-prefix.sh" start "$prefix" || exit 1
  if ! wine reg query "$key" /v RUNKO_LOG </dev/null 2>/dev/null | grep -q 'RUNKO_LOG.*yes'; then
    wine reg add "$key" /v RUNKO_LOG /d yes /f </dev/null >/dev/null 2>&1 || exit 1
    wineserver -k </dev/null >/dev/null 2>&1
    wineserver -w
    "$here/wine-prefix.sh" start "$prefix" || exit 1
  fi
  ;;
stop) "$here/wine-prefix.sh" stop "$prefix" ;;
*) echo "usage: $0 start|stop PREFIX" >&2; exit 2 ;;
esac
exit 0
