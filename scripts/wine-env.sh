# Sourced by scripts/wine-run and by anyone who wants to run the Windows build
# by hand:
#
#   source scripts/wine-env.sh [STATE_DIR]   # default: build/windows/wine
#   wine_env_start                           # prefix, X server, wine server
#   wine build/windows/platform/win32/clickreplay.exe
#   wine_env_stop                            # ends the X server and wine server
#
# STATE_DIR holds the Wine prefix (made once, then reused), HOME, the private
# Xvfb's display number and pid, and a lock. Everything the tests start uses
# these; the user's own DISPLAY is never touched, so windows of test runs
# never show up on a real desktop.

_wine_env_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

WINE_ENV_DIR=${1:-${WINE_ENV_DIR:-$_wine_env_root/build/windows/wine}}
mkdir -p "$WINE_ENV_DIR/home"
export WINE_ENV_DIR=$(cd "$WINE_ENV_DIR" && pwd)
export WINEPREFIX=$WINE_ENV_DIR/prefix
export HOME=$WINE_ENV_DIR/home
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Seconds the wine server outlives its last program: consecutive test
# processes then start in ~70 ms instead of ~2 s, and nothing lingers long.
WINE_ENV_PERSIST=${WINE_ENV_PERSIST:-60}

_wine_env_log() { echo "wine-env: $*" >&2; }

# The prefix, once per state folder: wineboot -i, then the registry values
# that make Wine behave without a window manager and give the Chinese texts a
# font with the glyphs: the faces the program names are replaced, and the
# face Wine picks for fonts without a name (Liberation Sans) and the usual
# defaults link to WenQuanYi. Bump _wine_env_settings when they change: an
# existing prefix then gets them without being made anew.
_wine_env_settings=2
_wine_env_make_prefix() {
  local marker=$WINEPREFIX/.clickreplay-ready
  [[ -f $marker && $(<"$marker") == "$_wine_env_settings" ]] && return 0
  if [[ ! -f $marker ]]; then
    _wine_env_log "creating the Wine prefix in $WINEPREFIX (about 10 s, once)"
    rm -rf "$WINEPREFIX"
    _wine_env_detached wineboot -i || return 1
  fi
  # A UTF-16 .reg file, since some face names are Chinese.
  local reg=$WINE_ENV_DIR/settings.reg face link
  link=$(printf 'wqy-microhei.ttc,WenQuanYi Micro Hei\0\0' | iconv -f UTF-8 -t UTF-16LE |
    od -An -v -tx1 | tr -s ' \n' ',' | sed -e 's/^,//' -e 's/,$//')
  {
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
      '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]' '"Managed"="N"' '"Decorated"="N"' '' \
      '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
      '"SimSun"="WenQuanYi Micro Hei"' '"宋体"="WenQuanYi Micro Hei"' \
      '"Microsoft YaHei"="WenQuanYi Micro Hei"' '"微软雅黑"="WenQuanYi Micro Hei"' '' \
      '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]'
    for face in "Liberation Sans" "Liberation Serif" "Arial" "Times New Roman" "Tahoma"; do
      printf '"%s"=hex(7):%s\r\n' "$face" "$link"
    done
    printf '\r\n'
  } | { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE; } >"$reg"
  _wine_env_detached wine regedit /S 'Z:'"${reg//\//\\}" || return 1
  wineserver -w
  echo "$_wine_env_settings" >"$marker"
}

_wine_env_xvfb_alive() {
  local pid
  [[ -f $WINE_ENV_DIR/xvfb.pid && -f $WINE_ENV_DIR/display ]] || return 1
  pid=$(<"$WINE_ENV_DIR/xvfb.pid")
  kill -0 "$pid" 2>/dev/null && [[ $(cat "/proc/$pid/comm" 2>/dev/null) == Xvfb ]]
}

# A private X server: the display number comes from Xvfb itself (other X
# servers may run on a shared machine, so no fixed number). A watcher ends it
# once the wine server has gone idle and exited, so nothing is left running.
_wine_env_start_xvfb() {
  local fifo=$WINE_ENV_DIR/displayfd display
  rm -f "$fifo" && mkfifo "$fifo"
  (
    _wine_env_close_fds
    exec setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fifo"
  ) </dev/null >"$WINE_ENV_DIR/xvfb.log" 2>&1 &
  echo $! >"$WINE_ENV_DIR/xvfb.pid"
  read -r -t 10 display <"$fifo" || { _wine_env_log "Xvfb did not start"; return 1; }
  rm -f "$fifo"
  echo ":$display" >"$WINE_ENV_DIR/display"
}

# Closes every descriptor above 2 of the current (sub)shell, so that a
# long-lived process started from it holds neither our lock nor a pipe of
# whoever started us (ctest waits for its pipes to close).
_wine_env_close_fds() {
  local fd
  for fd in $(ls /proc/$BASHPID/fd); do
    ((fd > 2)) && eval "exec $fd>&-" 2>/dev/null
  done
  return 0
}

# Runs a command in the background, detached from our descriptors.
_wine_env_detached() {
  ( _wine_env_close_fds; exec "$@" ) </dev/null >/dev/null 2>&1
}

# Makes everything ready and exports DISPLAY; safe to call from parallel
# processes (a lock serialises them) and cheap when all is up.
wine_env_start() {
  local lock=$WINE_ENV_DIR/lock
  (
    flock 9
    if ! _wine_env_xvfb_alive; then
      # A wine server bound to a vanished display is of no use.
      wineserver -k >/dev/null 2>&1 </dev/null && wineserver -w
      _wine_env_start_xvfb || exit 1
    fi
    export DISPLAY=$(<"$WINE_ENV_DIR/display")
    _wine_env_make_prefix || { _wine_env_log "wineboot failed"; exit 1; }
    # A persistent server started outside any output capture, then one
    # wineboot, so that later programs whose output is captured neither wait
    # for the server to exit nor hand it the capturing pipe. wineserver exits
    # with 2 when a server for this prefix runs already.
    _wine_env_detached setsid wineserver -p"$WINE_ENV_PERSIST"
    if [[ $? -eq 0 ]]; then
      _wine_env_detached wineboot
      (
        _wine_env_close_fds
        exec setsid bash -c '
          wineserver -w
          exec 9>"$1/lock"; flock 9
          kill "$2" 2>/dev/null
          if [[ $(<"$1/xvfb.pid") == "$2" ]]; then rm -f "$1/xvfb.pid" "$1/display"; fi
        ' watcher "$WINE_ENV_DIR" "$(<"$WINE_ENV_DIR/xvfb.pid")"
      ) </dev/null >/dev/null 2>&1 &
    fi
    exit 0
  ) 9>"$lock" || return 1
  export DISPLAY=$(<"$WINE_ENV_DIR/display")
}

# Ends the wine server (and with it every Wine process of this prefix) and
# the private X server.
wine_env_stop() {
  wineserver -k >/dev/null 2>&1 </dev/null
  if _wine_env_xvfb_alive; then
    kill "$(<"$WINE_ENV_DIR/xvfb.pid")" 2>/dev/null
  fi
  rm -f "$WINE_ENV_DIR/xvfb.pid" "$WINE_ENV_DIR/display"
}
