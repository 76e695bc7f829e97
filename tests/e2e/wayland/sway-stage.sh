#!/usr/bin/env bash
# Protocol mode on this machine: a headless sway run as an unprivileged user (nobody when run as
# root), the logging client, the test's own hands typing through the compositor's virtual
# keyboard, and the real program without kernel input: its clicks reach the client through the
# virtual pointer, a sway key binding toggles the auto-clicker (and is swallowed), and
# --toggle, --status and --stop answer.
# Usage: sway-stage.sh BUILD_DIR. PULSEWRIGHT_WAYLAND=0 skips it, and so does a machine without
# sway (said why).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: sway-stage.sh BUILD_DIR}" && pwd)
skip() { echo "wayland sway stage: SKIPPED: $*"; exit 0; }
[[ ${PULSEWRIGHT_WAYLAND:-1} == 0 ]] && skip "PULSEWRIGHT_WAYLAND=0"
command -v sway >/dev/null || skip "sway is not installed"
tools=$build/tests/e2e/wayland
[[ -x $build/pulsewright && -x $tools/vm_input && -x $tools/wl_logger ]] || skip "not built in $build"

# shellcheck source=sway-common.sh
source "$here/sway-common.sh"

# sway refuses to run as root: root runs everything as nobody, in folders of the stage's own.
work=$(mktemp -d /tmp/pw-sway-stage.XXXXXX)
chmod 0755 "$work"
mkdir -p "$work"/{xdg,home,data/Pulsewright}
if [[ $(id -u) == 0 ]]; then
  chown -R nobody "$work"/{xdg,home,data}
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all)
else
  as_user=()
fi
chmod 0700 "$work/xdg"
base_env=(env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/xdg" PATH="$PATH")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

started=0
start_sway "$work/xdg" "$work/sway.log" 30 "${as_user[@]}" "${base_env[@]}" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman && started=1
pids+=("$sway_pid")
(( started )) || { tail -5 "$work/sway.log"; skip "sway did not start here"; }
session_env=(WAYLAND_DISPLAY="$wayland_display" SWAYSOCK="$sway_socket" XDG_SESSION_TYPE=wayland)
run() { "${as_user[@]}" "${base_env[@]}" "${session_env[@]}" "$@"; }
echo "wayland sway stage: sway $(sway --version | cut -d' ' -f3) up headless as $(run id -un)"

"$tools/vm_input" session "$work/data/Pulsewright/session.dat" 300 200 10 100
[[ $(id -u) == 0 ]] && chown -R nobody "$work/data"
app_env=(PULSEWRIGHT_DESKTOP=wayland LOCALAPPDATA="$work/data" XDG_CONFIG_HOME="$work/home/.config")
run "${app_env[@]}" "$build/pulsewright" >"$work/app.log" 2>&1 &
pids+=($!)
launcher=$!
# The program's own process id: the launcher's or one of its children's.
program_pid() {
  local p
  for p in "$launcher" $(pgrep -P "$launcher"); do
    [[ $(readlink -f /proc/"$p"/exe) == "$(readlink -f "$build/pulsewright")" ]] && { echo "$p"; return; }
  done
}
pw() { run "${app_env[@]}" "$build/pulsewright" "$@"; }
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
exec 9>"$work/hands"
hand() { echo "$*" >&9; }

hand "tap 30"
wait_for 10 grep -q '^key 30 0' "$work/home/log.txt" && ok "virtual keyboard input reaches the client" ||
  fail "the test's own key did not arrive"

# The sway binding for F6 toggles the auto-clicker; its clicks land at 300,200.
clicks() { grep -c '^button 272 0' "$work/home/log.txt"; }
hand "tap 64"
wait_for 30 bash -c "[[ \$(grep -c '^button 272 0' '$work/home/log.txt') -ge 10 ]]" &&
  ok "the F6 binding started the auto-clicker: $(clicks) clicks arrived" ||
  fail "clicks after F6: $(clicks)"
[[ $(grep '^button 272' "$work/home/log.txt" | grep -vc ' 300 200$') == 0 ]] &&
  ok "every click at 300,200" || fail "clicks elsewhere"
[[ $(grep -c '^key 64 ' "$work/home/log.txt") == 0 ]] && ok "F6 was swallowed" || fail "F6 reached the client"

wait_for 10 status_has '"autoClicking":false' || fail "the auto-clicker did not end after its clicks"
pw --toggle=auto >/dev/null && ok "--toggle=auto answered" || fail "--toggle=auto"
wait_for 30 bash -c "[[ \$(grep -c '^button 272 0' '$work/home/log.txt') -ge 20 ]]" &&
  ok "--toggle=auto clicked again: $(clicks) clicks in all" || fail "clicks after --toggle: $(clicks)"
pw --status | grep -q '"state":"Idle"' && ok "--status prints the status object" || fail "--status"
pw --stop >/dev/null && ok "--stop answered" || fail "--stop"
grep -q "For the full mode, once: sudo install -m 0644 $build/70-pulsewright-input.rules" "$work/app.log" &&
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
echo "figures: clicks injected and received $(clicks), hotkey presses swallowed by the binding 1, keys typed through the virtual keyboard $(grep -c '^key .* 1$' "$work/home/log.txt")"

hand quit
if (( failures == 0 )); then echo "wayland sway stage: PASS"; exit 0; fi
echo "wayland sway stage: FAILED ($failures checks)"
exit 1
