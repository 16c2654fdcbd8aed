# Sourced by the scripts: the Wine session of a build tree.
#   pk_wine_session_start BUILD  - virtual display of its own when none is set, fresh prefix,
#                                  persistent wineserver; PK_WINE_SESSION names the prefix while it
#                                  runs, so that a CTest run inside it leaves it alone
#                                  (cmake/wine-session.sh)
#   pk_wine_session_stop BUILD   - stops that prefix's wineserver (and the display it started)
#   pk_jobs                      - the parallel jobs of builds and test runs: PK_JOBS, else the
#                                  number of processors

# PK_JOBS caps the parallel jobs of every script; it must be a whole number from 1 up.
pk_jobs() {
  local jobs=${PK_JOBS:-$(nproc)}
  if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "PK_JOBS must be a whole number of jobs from 1 up, not \"$jobs\"" >&2
    return 1
  fi
  echo "$jobs"
}

# Configures the tree at ROOT with its preset NAME (CMakePresets.json) into BUILD/NAME.
pk_configure() {
  local root build
  root=$(realpath -m "$1") build=$(realpath -m "$2")
  (cd "$root" && cmake --preset "$3" -B "$build/$3" "${@:4}") >/dev/null
}

# Configures and builds the win32 configuration of the tree at ROOT into BUILD/win32: the
# TARGETs given, or everything. The build's progress (one line per step) goes to standard
# error, so that what a program run afterwards prints stays alone on standard output.
pk_build_win32() {
  local root=$1 build=$2
  shift 2
  pk_configure "$root" "$build" win32
  cmake --build "$(realpath -m "$build")/win32" -j"$(pk_jobs)" ${1:+--target "$@"} >&2
}

# A virtual display has no window manager: without this, Wine waits for one for two seconds
# whenever a window of the program goes away.
pk_wine_unmanaged() {
  wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$1\\X11 Driver" /v Managed /d N /f \
    </dev/null >/dev/null 2>&1 || true
}

# The session's virtual display: DISPLAY when it is set; display :PK_XVFB_DISPLAY when that is
# given (started unless it runs already); otherwise a display of this session's own, on a number
# that Xvfb finds free itself (-displayfd writes it once the server accepts connections), so that
# sessions running at once, in other trees, never share one and stopping one never takes
# another's away.
pk_display_start() {
  if [ -n "${DISPLAY:-}" ]; then return; fi
  local n=${PK_XVFB_DISPLAY:-}
  if [ -n "$n" ]; then
    if ! xdpyinfo -display ":$n" >/dev/null 2>&1; then
      # A server that died left its lock behind; a new one would refuse to start.
      rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      PK_XVFB_PID=$!
      for _ in $(seq 50); do xdpyinfo -display ":$n" >/dev/null 2>&1 && break; sleep 0.1; done
    fi
  else
    local number
    number=$(mktemp "${TMPDIR:-/tmp}/pk-display.XXXXXX")
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
    PK_XVFB_PID=$!
    for _ in $(seq 100); do
      [ "$(wc -l <"$number")" -ge 1 ] && break
      kill -0 "$PK_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    n=$(tr -dc 0-9 <"$number")
    rm -f "$number"
    if [ -z "$n" ]; then
      echo "pk_display_start: Xvfb started no display" >&2
      kill "$PK_XVFB_PID" 2>/dev/null || true
      unset PK_XVFB_PID
      return 1
    fi
  fi
  export DISPLAY=":$n"
}

# Wine takes only an absolute WINEPREFIX, so a build directory given relative to the current
# one is made absolute first.
pk_wine_session_start() {
  local build
  build=$(realpath -m "$1")
  pk_display_start
  export WINEPREFIX="$build/wineprefix"
  export WINEDEBUG=-all
  # A fresh prefix each run: no state carries over from one test run to the next.
  rm -rf "$WINEPREFIX"
  # 32-bit, as the programs are: with Wine's 64-bit half installed, a new prefix would be 64-bit.
  WINEARCH=win32 LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  # Keep one wineserver for the whole run: each test program then starts in about a second.
  wineserver -p
  # Start Wine's own background processes (services, device drivers) now, detached from any
  # output: started by the first test instead, they would inherit its output pipe and keep
  # CTest waiting for them.
  LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  export PK_WINE_SESSION=$WINEPREFIX
}

pk_wine_session_stop() {
  local build
  build=$(realpath -m "$1")
  WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true
  WINEPREFIX="$build/wineprefix" wineserver -w 2>/dev/null || true
  unset PK_WINE_SESSION
  # Wait for the display to be gone, so that the next session can start its own on the same
  # number.
  if [ -n "${PK_XVFB_PID:-}" ]; then
    kill "$PK_XVFB_PID" 2>/dev/null || true
    wait "$PK_XVFB_PID" 2>/dev/null || true
    unset PK_XVFB_PID DISPLAY
  fi
}
