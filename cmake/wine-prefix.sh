#!/bin/sh
# wine-prefix.sh start|display|stop PREFIX
# start:   creates the prefix when missing (reporting Windows 10) and makes sure its
#          wineserver and services run, detached from the caller's pipes: a Wine
#          daemon that inherits them makes ctest or the build wait for ever.
# display: the same, and prints the name (":N") of the prefix's private Xvfb, for
#          message-box and window tests.
# stop:    ends every process of the prefix and its Xvfb.
#
# Why every start brings up the display: all processes of a prefix share one
# desktop, whose owner (explorer.exe /desktop) is started by the first process
# that needs it, with that process's Unix environment. Started without DISPLAY,
# the desktop has no graphics driver and MessageBoxW fails (error 1400) even in
# processes that have DISPLAY; started with it, processes with DISPLAY show
# windows and processes without still fail at once. The desktop closes one
# second after its last user process ends, so a keeper process (Wine's Notepad,
# started with DISPLAY; its window sits unseen on the Xvfb screen) holds it open
# until stop.
action=$1 prefix=$2
# Raised whenever the settings below change, so existing prefixes get them.
settings_version=2
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Whether the process whose id a file holds still runs. A process that ended
# but was not reaped (no init reaps in some containers) does not count.
alive() {
  pid=$(cat "$1" 2>/dev/null) && [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null) && [ "${state#Z}" = "$state" ]
}

start_display() {
  (
    flock 9
    if ! alive "$prefix.xvfb.pid" || [ ! -s "$prefix.display" ]; then
      rm -f "$prefix.display"
      Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$prefix.display" </dev/null >/dev/null 2>&1 9>&- &
      echo $! >"$prefix.xvfb.pid"
      i=0
      while [ ! -s "$prefix.display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    fi
  ) 9>"$prefix.xvfb.lock"
  [ -s "$prefix.display" ] || { echo "wine-prefix.sh: Xvfb did not start" >&2; return 1; }
  DISPLAY=":$(tr -d '\n' <"$prefix.display")"
  export DISPLAY
}

start_wine() {
  # Without Xvfb the prefix still runs programs; only windows fail.
  start_display || unset DISPLAY
  mkdir -p "$prefix"
  (
    flock 9
    if [ "$(cat "$prefix/.runko-ready" 2>/dev/null)" != "$settings_version" ]; then
      [ -f "$prefix/system.reg" ] || { wineboot --init </dev/null >/dev/null 2>&1 9>&-; wineserver -w 9>&-; }
      wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f </dev/null >/dev/null 2>&1 9>&-
      # Windows not managed by a window manager: Xvfb runs none, and Wine
      # waits two seconds for one whenever a managed window (a message box)
      # closes.
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 9>&-
      echo "$settings_version" >"$prefix/.runko-ready"
    fi
    # A desktop made for another Xvfb than the current one (the old one died
    # and was started anew) cannot be mended: the prefix starts afresh.
    xvfb=$(cat "$prefix.xvfb.pid" 2>/dev/null)
    if [ -f "$prefix.keeper.pid" ] && [ "$(cat "$prefix.keeper.xvfb" 2>/dev/null)" != "$xvfb" ]; then
      wineserver -k </dev/null >/dev/null 2>&1 9>&-
      wineserver -w 9>&-
      rm -f "$prefix.keeper.pid"
    fi
    # A persistent server; when one already runs this returns at once.
    wineserver -p </dev/null >/dev/null 2>&1 9>&-
    if [ -n "${DISPLAY:-}" ] && ! alive "$prefix.keeper.pid"; then
      wine notepad.exe </dev/null >/dev/null 2>&1 9>&- &
      echo $! >"$prefix.keeper.pid"
      echo "$xvfb" >"$prefix.keeper.xvfb"
    fi
    wine wineboot </dev/null >/dev/null 2>&1 9>&-
  ) 9>"$prefix.lock"
}

case "$action" in
start) start_wine ;;
display) start_wine; [ -n "${DISPLAY:-}" ] || exit 1; echo "$DISPLAY" ;;
stop)
  wineserver -k </dev/null >/dev/null 2>&1
  alive "$prefix.xvfb.pid" && kill "$pid" 2>/dev/null
  rm -f "$prefix.xvfb.pid" "$prefix.display" "$prefix.keeper.pid" "$prefix.keeper.xvfb"
  ;;
*) echo "usage: $0 start|display|stop PREFIX" >&2; exit 2 ;;
esac
exit 0
