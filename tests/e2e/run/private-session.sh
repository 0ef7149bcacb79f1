#!/bin/sh
# Runs a command in a session of its own: a D-Bus session with an unlocked gnome-keyring, a
# temporary home and, where Xvfb is installed, a display nobody else draws on (what a program shows
# there is all a grab of the screen sees). Programs started by one test share these and nothing
# else.
set -eu
home=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home"
export XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/.run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if command -v Xvfb >/dev/null 2>&1; then
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$home/display" 2>/dev/null &
  xvfb_pid=$!
  # (Up to 10 s, times the test command's KORVI_TEST_TIME_SCALE, while Xvfb runs.)
  for _ in $(seq 1 $((100 * ${KORVI_TEST_TIME_SCALE:-1}))); do
    { [ -s "$home/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; } && break
    sleep 0.1
  done
  [ -s "$home/display" ] && export DISPLAY=":$(head -n1 "$home/display")"
fi
dbus-run-session -- sh -c '
  eval "$(printf "korvi-e2e\n" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
  "$@"
' sh "$@"
