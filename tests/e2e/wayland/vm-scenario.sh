#!/bin/bash
# Runs inside the VM (as root, in the host's file system mounted read-only, /tmp and /run
# fresh): the end-to-end checks of kernel mode. Prints "ok ..." / "FAIL ..." lines, the figures
# and a last "VM-STAGE: PASS" or "VM-STAGE: FAIL".
# Usage: vm-scenario.sh BUILD_DIR
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
echo "vm: up after $(cut -d' ' -f1 /proc/uptime) s"
# shellcheck source=sway-common.sh
source "$here/sway-common.sh"

# udevd with the rule the program ships, so that the group owns the nodes.
mkdir -p /run/udev/rules.d
cp "$repo/packaging/udev/70-pulsewright-input.rules" /run/udev/rules.d/
/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add
udevadm settle -t 60

# The user's keyboard and mouse, before anything reads input.
mkfifo /tmp/hands
"$build/tests/e2e/wayland/vm_input" serve /tmp/hands &
exec 9>/tmp/hands
udevadm settle -t 60
hand() { echo "$*" >&9; }
physical_events=0  # key, button and motion events the hands made
tap() { hand "tap $1"; physical_events=$((physical_events + 2)); }
[[ $(stat -c %G /dev/uinput) == input ]] && ok "the shipped rule gives uinput to the input group" ||
  fail "uinput is not the input group's: $(stat -c '%G %a' /dev/uinput)"

# The unprivileged user: nobody, with the input group (the choice a user makes) and no more.
input_gid=$(getent group input | cut -d: -f3)
video_gid=$(getent group video | cut -d: -f3)
mkdir -p /tmp/xdg /tmp/home /tmp/data
chown nobody /tmp/xdg /tmp/home /tmp/data
chmod 0700 /tmp/xdg
# As a command prefix, so that "${as_user[@]}" prog & gives the program's own process id.
as_user=(setpriv --reuid=65534 --regid=65534 --groups="$input_gid,$video_gid" --inh-caps=-all
         env -i HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/xdg PATH="$PATH")

seatd -g video -l error &
wait_for 20 test -S /run/seatd.sock || fail "seatd did not start"

start_sway /tmp/xdg /tmp/sway.log 60 "${as_user[@]}" env WLR_BACKENDS=headless,libinput \
  WLR_RENDERER=pixman LIBSEAT_BACKEND=seatd || { fail "sway did not start"; tail -5 /tmp/sway.log; }
wayland=${wayland_display:-}
echo "vm: sway up at $(cut -d' ' -f1 /proc/uptime) s on $wayland"

# The program in kernel mode, its auto-clicker set to 20 clicks at 400,300, 5 ms apart (its
# default interval, faster than the compositor takes from a single device).
mkdir -p /tmp/data/Pulsewright
"$build/tests/e2e/wayland/vm_input" session /tmp/data/Pulsewright/session.dat 400 300 20 5
# The fast starts of the default profile were confirmed before (the question is tested on X11).
printf 'seenWarnings=fast-click:Default Tracking Profile,fast-keys:Default Tracking Profile\r\n' \
  >/tmp/data/Pulsewright/appsettings.txt
chown -R nobody /tmp/data
app_env=(env WAYLAND_DISPLAY="$wayland" XDG_SESSION_TYPE=wayland PULSEWRIGHT_DESKTOP=wayland
         LOCALAPPDATA=/tmp/data XDG_CONFIG_HOME=/tmp/home/.config)
"${as_user[@]}" "${app_env[@]}" "$build/pulsewright" >/tmp/app.log 2>&1 &
app=$!
pw() { "${as_user[@]}" "${app_env[@]}" "$build/pulsewright" "$@"; }
status_has() { pw --status 2>/dev/null | grep -q "$1"; }
clicks_done() { [[ $(grep -c '^button 272 0' /tmp/log.txt) -ge 20 ]]; }
wait_for 90 pw --status >/dev/null 2>&1 && ok "the program answers --status" ||
  { fail "no answer to --status"; sed 's/^/vm: app: /' /tmp/app.log | tail -20; }
pw --status | grep -q '"state":"Idle"' && ok "--status prints the status object" || fail "--status: $(pw --status 2>&1)"
# The relay takes the devices once it runs: the keyboard shows up grabbed.
grabbed() { ! "$build/tests/e2e/wayland/vm_input" check >/dev/null; }
wait_for 30 grabbed && ok "the physical devices are grabbed" || fail "nothing was grabbed"
wait_for 90 test -s /tmp/data/Pulsewright/status.txt && echo "vm: page up at $(cut -d' ' -f1 /proc/uptime) s" ||
  echo "vm: the page did not come up within 90 s (the input checks go on)"

"${as_user[@]}" env WAYLAND_DISPLAY="$wayland" "$build/tests/e2e/wayland/wl_logger" /tmp/log.txt &
wait_for 60 grep -q '^ready' /tmp/log.txt 2>/dev/null && ok "the logging client has the keyboard" ||
  fail "the logging client did not get the keyboard"
lines() { grep -c "$1" /tmp/log.txt; }

# Keys that are no hotkeys pass through unchanged.
tap 30; tap 48
wait_for 20 grep -q '^key 48 0' /tmp/log.txt && ok "ordinary keys pass through" || fail "A and B did not arrive"
[[ $(grep '^key' /tmp/log.txt | tr '\n' ' ') == "key 30 1 key 30 0 key 48 1 key 48 0 " ]] &&
  ok "in order and unchanged" || fail "keys arrived as: $(grep '^key' /tmp/log.txt | tr '\n' ' ')"
hand "move 40 25"; physical_events=$((physical_events + 2))
wait_for 10 grep -q '^motion' /tmp/log.txt && ok "mouse motion passes through" || fail "no motion arrived"
relayed=$(grep -c '^\(key\|motion\|button\)' /tmp/log.txt)

# F6 starts the auto-clicker and is swallowed; its 20 clicks land at 400,300.
tap 64
wait_for 30 clicks_done &&
  ok "F6 started the auto-clicker: 20 clicks arrived" ||
  { fail "clicks arrived: $(lines '^button 272 0')"; pw --status | sed 's/^/vm: status: /'; grep -n button /tmp/log.txt | head -8 | sed 's/^/vm: log: /'; }
[[ $(grep '^button 272' /tmp/log.txt | grep -vc ' 400 300$') == 0 ]] && ok "every click at 400,300" ||
  fail "clicks elsewhere: $(grep '^button 272' /tmp/log.txt | grep -v ' 400 300$' | head -3 | tr '\n' ' ')"
injected=$(lines '^button 272')
wait_for 10 status_has '"autoClicking":false' ||
  fail "the auto-clicker did not stop after its clicks"

# F8 records keys, a move and a click typed on the physical devices; F8 again stops.
mark=$(wc -l </tmp/log.txt)
tap 66
wait_for 20 status_has Recording &&
  ok "F8 started recording" || fail "F8 did not start recording"
tap 46; hand "move 30 20"; hand "click 272"; tap 32
physical_events=$((physical_events + 4))
sleep 1
tap 66
wait_for 20 status_has '"state":"Idle"' ||
  fail "F8 did not stop recording"
recorded=$(pw --status | sed -n 's/.*"count":\([0-9]*\).*/\1/p')
[[ ${recorded:-0} -ge 5 ]] && ok "recorded $recorded events" || fail "recorded ${recorded:-0} events"
relayed=$((relayed + $(tail -n +$((mark + 1)) /tmp/log.txt | grep -c '^\(key\|motion\|button\)')))

# F7 plays them to the client, in order.
mark=$(wc -l </tmp/log.txt)
tap 65
sleep 1
wait_for 30 status_has '"state":"Idle"' ||
  fail "the playback did not end"
played=$(tail -n +$((mark + 1)) /tmp/log.txt | grep '^\(key\|button\)' | cut -d' ' -f1-3 | tr '\n' ' ')
[[ $played == "key 46 1 key 46 0 button 272 1 button 272 0 key 32 1 key 32 0 " ]] &&
  ok "F7 played keys and the click in order" || fail "played: $played"
injected=$((injected + $(tail -n +$((mark + 1)) /tmp/log.txt | grep -c '^\(key\|motion\|button\)')))

# No hotkey ever reached the client.
hotkeys=$(grep -c '^key \(64\|65\|66\) ' /tmp/log.txt)
[[ $hotkeys == 0 ]] && ok "F6, F7 and F8 were swallowed" || fail "$hotkeys hotkey events reached the client"

# --toggle and --stop work here too.
pw --toggle=keyspam >/dev/null && ok "--toggle=keyspam answered" || fail "--toggle=keyspam"
pw --stop >/dev/null && ok "--stop answered" || fail "--stop"

# Idle, the relay sleeps on the devices' descriptors: nothing wakes the input thread.
sleep 1
wakes=$(thread_wakes "$app" pw-input 3)
[[ $wakes =~ ^[0-9]+$ ]] && (( wakes <= 3 )) && ok "the idle input thread slept: $wakes wake-ups in 3 s" ||
  fail "the idle input thread woke: $wakes wake-ups in 3 s"

# After the end nothing is grabbed and nothing held, even when the end is a crash.
kill -TERM "$app"; wait "$app" 2>/dev/null
"$build/tests/e2e/wayland/vm_input" check && ok "after SIGTERM nothing is grabbed or held" ||
  fail "after SIGTERM"
"${as_user[@]}" "${app_env[@]}" "$build/pulsewright" >/tmp/app2.log 2>&1 &
app=$!
wait_for 60 grabbed || fail "the second run grabbed nothing"
hand "key 42 1"; sleep 0.5  # Shift held on the physical keyboard while the program dies
kill -KILL "$app"; wait "$app" 2>/dev/null
hand "key 42 0"; sleep 0.5
"$build/tests/e2e/wayland/vm_input" check && ok "after SIGKILL nothing is grabbed or held" ||
  fail "after SIGKILL"
# Every key the client saw pressed it also saw released.
stuck=$(awk '$1=="key"{d[$2]+=($3==1?1:-1)} END{n=0; for(k in d) if(d[k]>0) n++; print n}' /tmp/log.txt)
[[ $stuck == 0 ]] && ok "the client holds no key" || fail "$stuck keys stayed down for the client"

swallowed=8  # F6, F8 twice, F7: press and release each
echo "figures: events typed on the physical devices $((physical_events + swallowed)), swallowed $swallowed, relayed to the client $relayed, injected and received $injected; VM uptime $(cut -d' ' -f1 /proc/uptime) s"
hand quit
if (( failures == 0 )); then echo "VM-STAGE: PASS"; else echo "VM-STAGE: FAIL ($failures checks)"; fi
