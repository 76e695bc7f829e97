# shellcheck shell=bash
# What the two sway stages share, sourced by sway-stage.sh (headless sway on this machine) and
# vm-scenario.sh (sway on the VM's kernel devices): the check counters, polling, a thread's
# wake-ups, the sway configuration and sway's start.

failures=0
ok() { echo "ok $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# wait_for SECONDS COMMAND...: polls every 0.2 s; false when the time ran out.
wait_for() {
  local limit=$(( $(date +%s) + $1 )); shift
  until "$@"; do
    (( $(date +%s) >= limit )) && return 1
    sleep 0.2
  done
}

# The context switches of the program's thread NAME over SECONDS: each wake-up is one.
# Usage: thread_wakes PID NAME SECONDS; prints "missing" when the thread is not there.
thread_wakes() {
  local task switches
  switches() { awk '/ctxt_switches/ {n += $2} END {print n}' "$1/status"; }
  for task in /proc/"$1"/task/*; do
    [[ $(cat "$task/comm" 2>/dev/null) == "$2" ]] || continue
    local before; before=$(switches "$task")
    sleep "$3"
    echo $(( $(switches "$task") - before ))
    return
  done
  echo missing
}

# One 1280x720 output, no XWayland; the program's windows on a workspace of their own so that
# the logging client keeps the keyboard, and the client fullscreen so that clicks land on it.
write_sway_config() {
  cat >"$1" <<'CONF'
xwayland disable
output HEADLESS-1 mode 1280x720
default_border none
assign [app_id="pulsewright"] workspace 2
assign [title="^Pulsewright"] workspace 2
for_window [app_id="pw-wl-logger"] fullscreen enable
CONF
}

# start_sway RUNTIME_DIR LOG SECONDS COMMAND...: writes the configuration into RUNTIME_DIR's
# parent's sway.conf, starts COMMAND (the user and environment prefix, ending in the
# variables for sway) followed by sway in the background, and waits up to SECONDS for its
# Wayland and IPC sockets in RUNTIME_DIR. Sets sway_pid, and on success wayland_display (the
# socket's name) and sway_socket (the IPC socket's path). False when sway did not come up.
start_sway() {
  local xdg=$1 log=$2 limit=$3
  shift 3
  local conf
  conf=$(dirname "$xdg")/sway.conf
  write_sway_config "$conf"
  "$@" sway -c "$conf" >"$log" 2>&1 &
  sway_pid=$!
  sway_up() { ls "$xdg"/sway-ipc.*.sock >/dev/null 2>&1 && ls "$xdg"/wayland-? >/dev/null 2>&1; }
  wait_for "$limit" sway_up || return 1
  wayland_display=$(basename "$(ls "$xdg"/wayland-? | head -1)")
  sway_socket=$(ls "$xdg"/sway-ipc.*.sock | head -1)
}
