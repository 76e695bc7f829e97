# shellcheck shell=bash
# What the two sway stages share, sourced by sway-stage.sh (headless sway on this machine) and
# vm-scenario.sh (sway on the VM's kernel devices): the check counters, polling, a thread's
# wake-ups, the sway configuration and sway's start.

failures=0 checks=0
ok() { echo "ok $*"; checks=$((checks + 1)); }
fail() { echo "FAIL $*"; failures=$((failures + 1)); checks=$((checks + 1)); }
# check_all NAME PATTERN FILE LINE_PATTERN: every line of FILE matching PATTERN also matches
# LINE_PATTERN, and there is at least one (a check over nothing proves nothing).
check_all() {
  local name=$1 pattern=$2 file=$3 wanted=$4 n bad
  n=$(grep -c "$pattern" "$file")
  bad=$(grep "$pattern" "$file" | grep -vc "$wanted")
  if (( n == 0 )); then fail "$name: none at all"
  elif (( bad == 0 )); then ok "$name ($n)"
  else fail "$name: $(grep "$pattern" "$file" | grep -v "$wanted" | head -3 | tr '\n' ' ')"; fi
}
# stage_copy BUILD_DIR TO: what the unprivileged user runs, copied out of the build folder
# into TO (the checkout may sit in a private folder the user cannot enter): the program with
# the files it reads beside itself, and the stage's helpers.
stage_copy() {
  local from=$1 to=$2
  mkdir -p "$to/tests/e2e/wayland"
  cp -a "$from/pulsewright" "$to/"
  local extra
  for extra in pulsewright-ui.so ui data 70-pulsewright-input.rules; do
    [[ -e $from/$extra ]] && cp -a "$from/$extra" "$to/"
  done
  cp -a "$from/tests/e2e/wayland/vm_input" "$from/tests/e2e/wayland/wl_logger" "$to/tests/e2e/wayland/"
  chmod -R a+rX "$to"
  chmod 0755 "$to"
}
# stop_pid PID [SECONDS]: SIGTERM, then SIGKILL when it is still there after SECONDS (5); never
# waits longer.
stop_pid() {
  local pid=$1 limit=$(( $(date +%s) + ${2:-5} ))
  kill "$pid" 2>/dev/null || return 0
  # A child that ended stays a zombie (state Z) until it is waited for.
  while kill -0 "$pid" 2>/dev/null && [[ $(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null) != Z ]]; do
    if (( $(date +%s) >= limit )); then kill -KILL "$pid" 2>/dev/null; break; fi
    sleep 0.1
  done
  wait "$pid" 2>/dev/null
  return 0
}
# The program's command-line answers, bounded: a program that no longer answers fails.
answer_limit=20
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
  # A stage's own lines (the user's bindings, input settings), when it sets sway_extra.
  [[ -n ${sway_extra:-} ]] && printf '%s\n' "$sway_extra" >>"$conf"
  "$@" sway -c "$conf" >"$log" 2>&1 &
  sway_pid=$!
  sway_up() { ls "$xdg"/sway-ipc.*.sock >/dev/null 2>&1 && ls "$xdg"/wayland-? >/dev/null 2>&1; }
  wait_for "$limit" sway_up || return 1
  wayland_display=$(basename "$(ls "$xdg"/wayland-? | head -1)")
  sway_socket=$(ls "$xdg"/sway-ipc.*.sock | head -1)
}

# start_buses DIR VM_INPUT: a system and a session bus of the test's own (sockets in DIR, open
# to every user) and the locker on them, playing logind and the screensaver. Sets bus_env (the
# program's variables for them), bus_pids, and locker() (writes a locker command). False when
# something did not come up.
start_buses() {
  local dir=$1 tool=$2 bus
  mkdir -p "$dir"
  bus_pids=()
  for bus in system session; do
    cat >"$dir/$bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$bus</type>
  <listen>unix:path=$dir/$bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
    (umask 0; exec dbus-daemon --config-file="$dir/$bus.conf" --nofork --nopidfile) &
    bus_pids+=($!)
  done
  bus_env=(DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/system" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/session")
  wait_for 20 test -S "$dir/system" -a -S "$dir/session" || return 1
  mkfifo "$dir/locker"
  env "${bus_env[@]}" "$tool" locker "$dir/locker" >"$dir/locker.log" 2>&1 &
  bus_pids+=($!)
  # Opened for reading and writing: neither the open nor a write waits for the locker.
  exec 8<>"$dir/locker"
  locker() { echo "$*" >&8; }
  wait_for 20 grep -q '^locker: ready' "$dir/locker.log" || { cat "$dir/locker.log"; return 1; }
}
