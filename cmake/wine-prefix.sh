#!/bin/sh
# wine-prefix.sh start|display|stop PREFIX
# start:   creates the prefix when missing (reporting Windows 10) and makes sure its
#          wineserver and services run, detached from the caller's pipes: a Wine
#          daemon that inherits them makes ctest or the build wait for ever.
# display: also starts a private Xvfb for message-box and window tests and prints
#          its display name (":N").
# stop:    ends every process of the prefix and its Xvfb.
action=$1 prefix=$2
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

start_wine() {
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -f "$prefix/.runko-ready" ]; then
      wineboot --init </dev/null >/dev/null 2>&1 9>&-
      wineserver -w 9>&-
      wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f </dev/null >/dev/null 2>&1 9>&-
      touch "$prefix/.runko-ready"
    fi
    # A persistent server; when one already runs this returns at once.
    wineserver -p </dev/null >/dev/null 2>&1 9>&-
    wine wineboot </dev/null >/dev/null 2>&1 9>&-
  ) 9>"$prefix.lock"
}

start_display() {
  (
    flock 9
    pid=$(cat "$prefix.xvfb.pid" 2>/dev/null)
    if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null || [ ! -s "$prefix.display" ]; then
      rm -f "$prefix.display"
      Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$prefix.display" </dev/null >/dev/null 2>&1 9>&- &
      echo $! >"$prefix.xvfb.pid"
      i=0
      while [ ! -s "$prefix.display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    fi
  ) 9>"$prefix.xvfb.lock"
  [ -s "$prefix.display" ] || { echo "wine-prefix.sh: Xvfb did not start" >&2; exit 1; }
  echo ":$(tr -d '\n' <"$prefix.display")"
}

case "$action" in
start) start_wine ;;
display) start_wine; start_display ;;
stop)
  wineserver -k </dev/null >/dev/null 2>&1
  pid=$(cat "$prefix.xvfb.pid" 2>/dev/null) && [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -f "$prefix.xvfb.pid" "$prefix.display"
  ;;
*) echo "usage: $0 start|display|stop PREFIX" >&2; exit 2 ;;
esac
exit 0
