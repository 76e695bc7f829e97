#!/usr/bin/env bash
# Protocol mode on this machine: a headless sway run as an unprivileged user (nobody when run as
# root), the logging client, the test's own hands typing through the compositor's virtual
# keyboard, and the real program without kernel input: its clicks reach the client through the
# virtual pointer, a sway key binding toggles the auto-clicker (and is swallowed), the user's
# own bindings are kept and reported as conflicts, the bindings go when the program is killed,
# and --toggle, --status and --stop answer.
# Usage: sway-stage.sh BUILD_DIR. PULSEWRIGHT_WAYLAND=0 skips it, and so does a machine without
# sway (said on the closing line). Anything else that goes wrong fails the stage.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: sway-stage.sh BUILD_DIR}" && pwd)
skip() { echo "wayland sway stage: SKIPPED: $*"; exit 0; }
broken() { echo "wayland sway stage: FAILED: $*"; exit 1; }
[[ ${PULSEWRIGHT_WAYLAND:-1} == 0 ]] && skip "PULSEWRIGHT_WAYLAND=0"
command -v sway >/dev/null || skip "sway is not installed"
[[ -x $build/pulsewright && -x $build/tests/e2e/wayland/vm_input && -x $build/tests/e2e/wayland/wl_logger ]] ||
  broken "the program or the stage's helpers are not built in $build"

# shellcheck source=sway-common.sh
source "$here/sway-common.sh"

# sway refuses to run as root: root runs everything as nobody, in folders of the stage's own,
# with its own copy of what runs (the checkout may be in a folder nobody cannot enter).
work=$(mktemp -d /tmp/pw-sway-stage.XXXXXX)
chmod 0755 "$work"
mkdir -p "$work"/{xdg,home,data/Pulsewright}
stage_copy "$build" "$work/bin"
bin=$work/bin
tools=$bin/tests/e2e/wayland
if [[ $(id -u) == 0 ]]; then
  chown -R nobody "$work"/{xdg,home,data}
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all)
else
  as_user=()
fi
chmod 0700 "$work/xdg"
base_env=(env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/xdg" PATH="$PATH")
pids=()
bus_pids=()
cleanup() {
  exec 9>&- 8>&- 2>/dev/null
  for p in "${pids[@]}" "${bus_pids[@]}"; do stop_pid "$p"; done
  rm -rf "$work"
}
trap cleanup EXIT

# The user's own bindings: F9 by name, F10 by keycode (76 = evdev 68 + 8). Both are hotkeys of
# the program (key spammer and lock), which must leave them alone and say so.
sway_extra="bindsym F9 exec touch $work/home/user-f9
bindcode 76 exec touch $work/home/user-f10"
started=0
start_sway "$work/xdg" "$work/sway.log" 30 "${as_user[@]}" "${base_env[@]}" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman && started=1
pids+=("$sway_pid")
(( started )) || { tail -5 "$work/sway.log"; broken "sway did not start"; }
session_env=(WAYLAND_DISPLAY="$wayland_display" SWAYSOCK="$sway_socket" XDG_SESSION_TYPE=wayland)
run() { "${as_user[@]}" "${base_env[@]}" "${session_env[@]}" "$@"; }
echo "wayland sway stage: sway $(sway --version | cut -d' ' -f3) up headless as $(run id -un)"

# Buses of the stage's own, on which the test plays logind and the screensaver.
start_buses "$work/bus" "$tools/vm_input" || broken "the buses or the locker did not start"

"$tools/vm_input" session "$work/data/Pulsewright/session.dat" 300 200 10 100
[[ $(id -u) == 0 ]] && chown -R nobody "$work/data"
app_env=(PULSEWRIGHT_DESKTOP=wayland LOCALAPPDATA="$work/data" XDG_CONFIG_HOME="$work/home/.config"
         XDG_SESSION_ID=pw_test "${bus_env[@]}")
start_program() {
  run "${app_env[@]}" "$bin/pulsewright" >>"$work/app.log" 2>&1 &
  launcher=$!
  pids+=("$launcher")
}
start_program
# The program's own process id: the launcher's or one of its children's.
program_pid() {
  local p
  for p in "$launcher" $(pgrep -P "$launcher"); do
    [[ $(readlink -f /proc/"$p"/exe) == "$(readlink -f "$bin/pulsewright")" ]] && { echo "$p"; return; }
  done
}
pw() { run "${app_env[@]}" timeout "$answer_limit" "$bin/pulsewright" "$@"; }
status_has() { pw --status 2>/dev/null | grep -q "$1"; }
wait_for 60 pw --status >/dev/null 2>&1 && ok "the program answers --status in protocol mode" ||
  { fail "no answer to --status"; tail -5 "$work/app.log"; }

run "$tools/wl_logger" "$work/home/log.txt" &
pids+=($!)
wait_for 30 grep -q '^ready' "$work/home/log.txt" 2>/dev/null && ok "the logging client has the keyboard" ||
  fail "the logging client did not get the keyboard"
mkfifo "$work/hands"
[[ $(id -u) == 0 ]] && chown nobody "$work/hands"
run "$tools/vm_input" wlserve "$work/hands" &
pids+=($!)
# Opened for reading and writing: neither the open nor a write waits for the hands.
exec 9<>"$work/hands"
hand() { echo "$*" >&9; }
log=$work/home/log.txt

hand "tap 30"
wait_for 10 grep -q '^key 30 0' "$log" && ok "virtual keyboard input reaches the client" ||
  fail "the test's own key did not arrive"

# The sway binding for F6 toggles the auto-clicker; its clicks land at 300,200.
clicks() { grep -c '^button 272 0' "$log"; }
hand "tap 64"
wait_for 30 bash -c "[[ \$(grep -c '^button 272 0' '$log') -ge 10 ]]" &&
  ok "the F6 binding started the auto-clicker: $(clicks) clicks arrived" ||
  fail "clicks after F6: $(clicks)"
check_all "every click at 300,200" '^button 272' "$log" ' 300 200$'
[[ $(grep -c '^key 64 ' "$log") == 0 ]] && ok "F6 was swallowed" || fail "F6 reached the client"

wait_for 10 status_has '"autoClicking":false' || fail "the auto-clicker did not end after its clicks"
pw --toggle=auto >/dev/null && ok "--toggle=auto answered" || fail "--toggle=auto"
wait_for 30 bash -c "[[ \$(grep -c '^button 272 0' '$log') -ge 20 ]]" &&
  ok "--toggle=auto clicked again: $(clicks) clicks in all" || fail "clicks after --toggle: $(clicks)"
pw --status | grep -q '"state":"Idle"' && ok "--status prints the status object" || fail "--status"

# Locked (logind, then the screensaver), the bindings go: F6 reaches the lock screen and
# starts nothing; unlocked, F6 is the program's again.
for how in "logind lock/logind unlock" "saver on/saver off"; do
  locker "${how%/*}"
  sleep 1
  mark=$(wc -l <"$log")
  before=$(clicks)
  f6_passes() {
    hand "tap 64"
    sleep 0.5
    tail -n +$((mark + 1)) "$log" | grep -q '^key 64 0'
  }
  wait_for 10 f6_passes && (( $(clicks) == before )) &&
    ok "locked ($how): F6 reaches the lock screen and starts nothing" ||
    fail "locked ($how): F6 was swallowed or clicked ($(( $(clicks) - before )) clicks)"
  locker "${how#*/}"
  sleep 1
  mark=$(wc -l <"$log")
  hand "tap 64"
  wait_for 30 bash -c "[[ \$(grep -c '^button 272 0' '$log') -ge $((before + 10)) ]]" &&
    ! tail -n +$((mark + 1)) "$log" | grep -q '^key 64 ' &&
    ok "unlocked ($how): F6 starts the auto-clicker again" ||
    fail "unlocked ($how): $(( $(clicks) - before )) clicks"
  wait_for 10 status_has '"autoClicking":false' || fail "the auto-clicker did not end after the unlock"
done

# The user's F9 and F10 stay theirs: reported as taken, and their commands still run.
status_has '"hotkeyConflicts":\[120,121\]' && ok "the user's F9 and F10 are reported as conflicts" ||
  fail "conflicts: $(pw --status | grep -o '"hotkeyConflicts":[^]]*]')"
hand "tap 67"; hand "tap 68"
wait_for 10 test -e "$work/home/user-f9" && ok "the user's bindsym F9 still runs its command" ||
  fail "the user's F9 binding was taken"
wait_for 10 test -e "$work/home/user-f10" && ok "the user's bindcode 76 (F10) still runs its command" ||
  fail "the user's F10 binding was taken"
pw --stop >/dev/null && ok "--stop answered" || fail "--stop"
grep -q "For the full mode, once: sudo install -m 0644 $bin/70-pulsewright-input.rules" "$work/app.log" &&
  ok "the program says how to enable the full mode" || fail "no word on the full mode: $(head -3 "$work/app.log")"
# Idle, the hotkey loop sleeps until sway reports a binding or a change is announced.
sleep 1
wakes=$(thread_wakes "$(program_pid)" pw-input 3)
[[ $wakes =~ ^[0-9]+$ ]] && (( wakes <= 3 )) && ok "the idle input thread slept: $wakes wake-ups in 3 s" ||
  fail "the idle input thread woke: $wakes wake-ups in 3 s"
# A stop releases only what the auto-clicker holds: stopped between two of its clicks, it sends
# nothing; every left press has its release, and no other button was ever pressed or released.
before=$(clicks)
pw --toggle=auto >/dev/null
wait_for 30 bash -c "[[ \$(grep -c '^button 272 0' '$work/home/log.txt') -ge $((before + 2)) ]]"
pw --stop >/dev/null
wait_for 10 status_has '"autoClicking":false' || fail "--stop did not stop the auto-clicker"
sleep 0.5
presses=$(grep -c '^button 272 1' "$work/home/log.txt")
others=$(grep -c '^button 27[3-9] ' "$work/home/log.txt")
[[ $presses == "$(clicks)" && $others == 0 ]] &&
  ok "the stops sent no release without its press ($presses presses, $(clicks) releases)" ||
  fail "unmatched button events: $presses left presses, $(clicks) releases, $others of other buttons"
swallowed=1

# F6 arrives at the client: pressed again until it does, for a binding that goes a moment
# after the program.
f6_arrives() {
  local mark
  mark=$(wc -l <"$log")
  arrived() {
    hand "tap 64"
    sleep 0.5
    tail -n +$((mark + 1)) "$log" | grep -q '^key 64 0'
  }
  wait_for 10 arrived
}
user_f9_runs() {
  rm -f "$work/home/user-f9"
  hand "tap 67"
  wait_for 10 test -e "$work/home/user-f9"
}
# The program and every process of its own (the binding watcher among them) are gone. (A key
# pressed while sway removes its binding can crash sway 1.7, so the test waits for that first.)
program_ends() {
  alive() {
    local p
    for p in /proc/[0-9]*; do
      [[ $(readlink "$p/exe" 2>/dev/null) == "$bin/pulsewright" ]] && return 0
    done
    return 1
  }
  wait_for 10 bash -c "! kill -0 $1 2>/dev/null || grep -q '^State:.*Z' /proc/$1/status" &&
    wait_for 10 eval '! alive'
}

# Closed in the ordinary way, the program takes its bindings along and leaves the user's.
victim=$(program_pid)
[[ -n $victim ]] && kill -TERM "$victim"
[[ -n $victim ]] && program_ends "$victim" || fail "the program did not end on SIGTERM"
f6_arrives && ok "after SIGTERM the F6 binding is gone: F6 reaches the client" ||
  fail "after SIGTERM F6 is still swallowed by a binding"
user_f9_runs && ok "after SIGTERM the user's F9 still runs its command" ||
  fail "after SIGTERM the user's F9 binding is gone"
rm -f "$work/home/user-f10"
hand "tap 68"
wait_for 10 test -e "$work/home/user-f10" && ok "after SIGTERM the user's F10 still runs its command" ||
  fail "after SIGTERM the user's F10 binding is gone"

# Killed outright, the program leaves no binding behind either.
start_program
wait_for 60 pw --status >/dev/null 2>&1 || fail "the second run does not answer --status"
before=$(clicks)
mark=$(wc -l <"$log")
hand "tap 64"
wait_for 30 bash -c "[[ \$(grep -c '^button 272 0' '$log') -ge $((before + 10)) ]]" &&
  ! tail -n +$((mark + 1)) "$log" | grep -q '^key 64 ' &&
  ok "the second run binds F6 again: swallowed, and $(( $(clicks) - before )) clicks" ||
  fail "the second run: F6 not bound ($(( $(clicks) - before )) clicks)"
swallowed=$((swallowed + 1))
wait_for 10 status_has '"autoClicking":false' || fail "the second run's auto-clicker did not end"
victim=$(program_pid)
[[ -n $victim ]] && kill -KILL "$victim"
[[ -n $victim ]] && program_ends "$victim" || fail "the program outlived SIGKILL"
f6_arrives && ok "after SIGKILL the F6 binding is gone: F6 reaches the client" ||
  fail "after SIGKILL F6 is still swallowed by a binding"
user_f9_runs && ok "after SIGKILL the user's F9 still runs its command" ||
  fail "after SIGKILL the user's F9 binding is gone"
echo "figures: clicks injected and received $(clicks), hotkey presses swallowed by the binding $swallowed, keys typed through the virtual keyboard $(grep -c '^key .* 1$' "$log")"

hand quit
if (( failures == 0 && checks > 0 )); then echo "wayland sway stage: PASS ($checks checks)"; exit 0; fi
tail -15 "$work/sway.log" | sed 's/^/sway: /'
echo "wayland sway stage: FAILED ($failures of $checks checks)"
exit 1
