#!/usr/bin/env bash
# Runs a command inside a private test desktop and tears the desktop down afterwards.
#
#   scripts/test-env.sh CMD [ARGS...]
#
# Brings up: Xvfb on a free display (with openbox and the xcompmgr compositor), a D-Bus session bus, an unlocked gnome-keyring
# (Secret Service), dunst for notifications, and PulseAudio with
#   - null sink "speaker" (the default output),
#   - null sink "micfeed", whose monitor is remapped into the source "vmic" (the default input):
#     `paplay --device=micfeed file.wav` is heard by anything recording from the microphone.
# All state lives in a temporary folder (XDG folders included), so the user's own keyring, audio
# server and settings are never touched. Every process started here is stopped by its PID.
# Exits with CMD's status.
set -uo pipefail

[ $# -gt 0 ] || { echo "usage: $0 CMD [ARGS...]" >&2; exit 2; }

ENV_DIR=$(mktemp -d /tmp/tamberly-test-env.XXXXXX)
PIDS=()

log() { [ -n "${TEST_ENV_QUIET:-}" ] || printf '[test-env] %s\n' "$*" >&2; }

teardown() {
  local i pid
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    pid=${PIDS[$i]}
    kill "$pid" 2>/dev/null || true
  done
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    pid=${PIDS[$i]}
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$ENV_DIR"
}
trap teardown EXIT
trap 'exit 130' INT TERM

fail() { echo "[test-env] error: $*" >&2; exit 1; }

# wait_for SECONDS CMD...: polls CMD every 50 ms until it succeeds. A probe that hangs (a server
# that took the connection but does not answer yet) is ended after 10 s and tried again.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until timeout 10 "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

export XDG_RUNTIME_DIR="$ENV_DIR/runtime" XDG_DATA_HOME="$ENV_DIR/data" XDG_CONFIG_HOME="$ENV_DIR/config"
export XDG_CACHE_HOME="$ENV_DIR/cache"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER GNOME_KEYRING_CONTROL WAYLAND_DISPLAY

# --- X server -------------------------------------------------------------------------------
# Many test desktops start at once (each desktop test has its own), and Xvfb's own choice of a free
# display races with the others': take a random display number instead, and another when it is
# taken.
start_xvfb() {
  local attempt display_fd display_number ready xvfb_pid
  for attempt in 1 2 3 4 5 6 7 8; do
    display_number=$((100 + RANDOM % 30000))
    rm -f "$ENV_DIR/display.fifo"
    mkfifo "$ENV_DIR/display.fifo"
    exec {display_fd}<>"$ENV_DIR/display.fifo"
    Xvfb ":$display_number" -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp -noreset \
      >"$ENV_DIR/xvfb.log" 2>&1 &
    xvfb_pid=$!
    # Ready when it writes its display number; gone at once when the number was taken. What it
    # writes only says it is ready: a read that times out on a busy machine keeps the bytes it got,
    # so the next read returns the number's tail.
    while ! read -r -t 1 -u "$display_fd" ready; do
      kill -0 "$xvfb_pid" 2>/dev/null || break
    done
    exec {display_fd}>&-
    if kill -0 "$xvfb_pid" 2>/dev/null; then
      PIDS+=("$xvfb_pid")
      export DISPLAY=":$display_number"
      return 0
    fi
    wait "$xvfb_pid" 2>/dev/null
  done
  fail "Xvfb did not start ($(tail -n 3 "$ENV_DIR/xvfb.log"))"
}
start_xvfb
wait_for 60 xdpyinfo || fail "display $DISPLAY does not answer"

# --- D-Bus session --------------------------------------------------------------------------
bus_info=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || fail "dbus-daemon did not start"
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus_info")
PIDS+=("$(sed -n 2p <<<"$bus_info")")

# --- window manager -------------------------------------------------------------------------
openbox --sm-disable >"$ENV_DIR/openbox.log" 2>&1 &
PIDS+=($!)
wait_for 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"

# --- compositor: a transparent window (the widget) shows what lies below it only under one -----
xcompmgr >"$ENV_DIR/xcompmgr.log" 2>&1 &
PIDS+=($!)
sleep 0.1
kill -0 "${PIDS[-1]}" 2>/dev/null || fail "xcompmgr did not start ($(tail -n 3 "$ENV_DIR/xcompmgr.log"))"

# --- Secret Service: an unlocked login keyring ----------------------------------------------
printf 'tamberly-test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$ENV_DIR/keyring.log" 2>&1 &
PIDS+=($!)
wait_for 60 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets || fail "gnome-keyring did not start"

# --- notifications --------------------------------------------------------------------------
dunst >"$ENV_DIR/dunst.log" 2>&1 &
PIDS+=($!)
wait_for 60 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetNameOwner string:org.freedesktop.Notifications || fail "dunst did not start"

# --- audio ----------------------------------------------------------------------------------
cat >"$ENV_DIR/pulse.pa" <<'EOF'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=speaker
load-module module-null-sink sink_name=micfeed
load-module module-remap-source source_name=vmic master=micfeed.monitor
set-default-sink speaker
set-default-source vmic
EOF
pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n -F "$ENV_DIR/pulse.pa" \
  >"$ENV_DIR/pulse.log" 2>&1 &
PIDS+=($!)
wait_for 60 pactl info || fail "PulseAudio did not start ($(tail -n 3 "$ENV_DIR/pulse.log"))"

export TAMBERLY_TEST_ENV=1
log "desktop ready: DISPLAY=$DISPLAY"
"$@"
status=$?
exit $status
