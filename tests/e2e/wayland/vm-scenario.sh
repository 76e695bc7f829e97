#!/bin/bash
# Runs inside the VM (as root, in the host's file system mounted read-only, /tmp and /run
# fresh): the end-to-end checks of kernel mode. Prints "ok ..." / "FAIL ..." lines, the figures
# and a last "VM-STAGE: PASS" or "VM-STAGE: FAIL".
# Usage: vm-scenario.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
echo "vm: up after $(cut -d' ' -f1 /proc/uptime) s"
# shellcheck source=sway-common.sh
source "$here/sway-common.sh"
# What runs as the unprivileged user is copied out of the checkout, which may sit in a
# private folder nobody cannot enter.
stage_copy "$1" /tmp/stage
build=/tmp/stage

# udevd with the rule the program ships, so that the group owns the nodes.
mkdir -p /run/udev/rules.d
cp "$repo/packaging/udev/70-pulsewright-input.rules" /run/udev/rules.d/
/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add
udevadm settle -t 60

# The user's keyboard and mouse, before anything reads input.
mkfifo /tmp/hands
"$build/tests/e2e/wayland/vm_input" serve /tmp/hands &
# Opened for reading and writing: neither the open nor a write waits for the hands.
exec 9<>/tmp/hands
udevadm settle -t 60
hand() { echo "$*" >&9; }
physical_events=0  # key, button and motion events the hands made
tap() { hand "tap $1"; physical_events=$((physical_events + 2)); }
# The hands' devices are there before anything reads input (the FIFO's open no longer waits
# for them).
hands_nodes=()
find_hands() {
  local node
  hands_nodes=()
  for node in /dev/input/event*; do
    [[ $(cat "/sys/class/input/${node##*/}/device/name" 2>/dev/null) == "VM test "* ]] && hands_nodes+=("$node")
  done
  (( ${#hands_nodes[@]} == 2 ))
}
wait_for 20 find_hands || fail "the hands' devices did not appear: ${hands_nodes[*]}"
udevadm settle -t 60
# The shipped rule hands uinput, the keyboards and the mice to the user at the seat (uaccess;
# uinput is a static node, tagged by its own record) and to no group.
uaccess_tagged() { udevadm info -n "$1" | grep -q '^E: CURRENT_TAGS=.*:uaccess:'; }
tagged=0
[[ -L /run/udev/static_node-tags/uaccess/uinput ]] && tagged=1
for node in "${hands_nodes[@]}"; do uaccess_tagged "$node" && tagged=$((tagged + 1)); done
(( ${#hands_nodes[@]} == 2 && tagged == 3 )) &&
  ok "the shipped rule tags uinput, the keyboard and the mouse for the seat's user" ||
  { fail "uaccess on $tagged of /dev/uinput and ${#hands_nodes[@]} test devices"; udevadm info -n "${hands_nodes[0]:-/dev/null}" | sed 's/^/vm: udev: /'; }
[[ $(stat -c '%a' /dev/uinput) == 600 ]] && ok "uinput is no group's" ||
  fail "uinput: $(stat -c '%G %a' /dev/uinput)"

# The unprivileged user: nobody, in no input group. There is no logind here: the test gives
# nobody the tagged nodes as logind's uaccess would give them to the user at the seat.
chown nobody /dev/uinput "${hands_nodes[@]}"
video_gid=$(getent group video | cut -d: -f3)
mkdir -p /tmp/xdg /tmp/home /tmp/data
chown nobody /tmp/xdg /tmp/home /tmp/data
chmod 0700 /tmp/xdg
# As a command prefix, so that "${as_user[@]}" prog & gives the program's own process id.
as_user=(setpriv --reuid=65534 --regid=65534 --groups="$video_gid" --inh-caps=-all
         env -i HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/xdg PATH="$PATH")

# A system and a session bus of the VM's own: the program watches them for the session lock,
# and the test plays logind and the screensaver on them.
start_buses /tmp/bus "$build/tests/e2e/wayland/vm_input" || fail "the buses or the locker did not start"

seatd -g video -l error &
wait_for 20 test -S /run/seatd.sock || fail "seatd did not start"

# Kernel mode follows the pointer by the mice's motion, which the compositor's pointer
# acceleration would scale: the test's user turned it off (as the guide says).
sway_extra='input type:pointer accel_profile flat'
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
         LOCALAPPDATA=/tmp/data XDG_CONFIG_HOME=/tmp/home/.config XDG_SESSION_ID=pw_test
         "${bus_env[@]}")
"${as_user[@]}" "${app_env[@]}" "$build/pulsewright" >/tmp/app.log 2>&1 &
app=$!
pw() { "${as_user[@]}" "${app_env[@]}" timeout "$answer_limit" "$build/pulsewright" "$@"; }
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
check_all "every click at 400,300" '^button 272' /tmp/log.txt ' 400 300$'
injected=$(lines '^button 272')
wait_for 10 status_has '"autoClicking":false' ||
  fail "the auto-clicker did not stop after its clicks"

# The session locked (logind, then the screensaver): the recording stops, what is typed on the
# lock screen is neither recorded nor swallowed, and the hotkeys do nothing until the unlock.
passed_hotkeys=0  # hotkey events that reached the client while the session was locked
since() { tail -n +$(($1 + 1)) /tmp/log.txt; }
clicks_since() { since "$1" | grep -c '^button 272 0'; }
tap 66
wait_for 20 status_has Recording || fail "F8 did not start recording before the lock"
tap 46
sleep 0.5
locker logind lock
wait_for 10 status_has '"state":"Idle"' && ok "logind's Lock stopped the recording" ||
  fail "logind's Lock did not stop the recording"
mark=$(wc -l </tmp/log.txt)
tap 25; tap 30; tap 64
wait_for 10 bash -c "tail -n +$((mark + 1)) /tmp/log.txt | grep -q '^key 64 0'" &&
  ok "locked (logind), the password keys and F6 reach the lock screen" ||
  fail "locked (logind), F6 did not reach the client: $(since "$mark" | grep '^key' | tr '\n' ' ')"
passed_hotkeys=$((passed_hotkeys + 2))
sleep 1
(( $(clicks_since "$mark") == 0 )) && status_has '"autoClicking":false' &&
  ok "locked (logind), F6 started nothing" || fail "locked (logind), F6 started the auto-clicker"
recorded=$(pw --status | sed -n 's/.*"count":\([0-9]*\).*/\1/p')
[[ -n $recorded ]] && (( recorded <= 3 )) && ok "the keys typed while locked were not recorded ($recorded events kept)" ||
  fail "the recording kept ${recorded:-?} events: the lock screen's keys among them"
locker logind unlock
sleep 1
mark=$(wc -l </tmp/log.txt)
tap 64
wait_for 30 bash -c "[[ \$(tail -n +$((mark + 1)) /tmp/log.txt | grep -c '^button 272 0') -ge 20 ]]" &&
  ok "after logind's Unlock F6 starts the auto-clicker again" ||
  fail "after logind's Unlock: $(clicks_since "$mark") clicks"
wait_for 10 status_has '"autoClicking":false' || fail "the auto-clicker did not stop after the unlock's clicks"
locker saver on
sleep 1
mark=$(wc -l </tmp/log.txt)
tap 64
wait_for 10 bash -c "tail -n +$((mark + 1)) /tmp/log.txt | grep -q '^key 64 0'" &&
  ok "with the screensaver active F6 reaches the lock screen" ||
  fail "with the screensaver active F6 was swallowed"
passed_hotkeys=$((passed_hotkeys + 2))
sleep 1
(( $(clicks_since "$mark") == 0 )) && ok "with the screensaver active F6 started nothing" ||
  fail "with the screensaver active F6 started the auto-clicker"
locker saver off
sleep 1
mark=$(wc -l </tmp/log.txt)
tap 64
wait_for 30 bash -c "[[ \$(tail -n +$((mark + 1)) /tmp/log.txt | grep -c '^button 272 0') -ge 20 ]]" &&
  ok "once the screensaver ends F6 works again" || fail "after the screensaver: $(clicks_since "$mark") clicks"
wait_for 10 status_has '"autoClicking":false' || fail "the auto-clicker did not stop after the screensaver's test"
injected=$((injected + 40))
# Whatever the lock's checks left running ends before the recording's own checks.
pw --stop >/dev/null
wait_for 10 status_has '"state":"Idle"' || fail "the program is not idle after the lock's checks"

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
# Where the click happened, and where the move went, as the client saw them.
recorded_click=$(since "$mark" | grep -m1 '^button 272 1' | cut -d' ' -f4,5)
moved_to=$(since "$mark" | grep '^motion' | tail -1 | cut -d' ' -f2,3)
echo "vm: recorded the click at ${recorded_click:-nothing}, the move to ${moved_to:-nowhere}"

# F7 plays them to the client, in order.
mark=$(wc -l </tmp/log.txt)
tap 65
sleep 1
wait_for 30 status_has '"state":"Idle"' ||
  fail "the playback did not end"
played=$(tail -n +$((mark + 1)) /tmp/log.txt | grep '^\(key\|button\)' | cut -d' ' -f1-3 | tr '\n' ' ')
[[ $played == "key 46 1 key 46 0 button 272 1 button 272 0 key 32 1 key 32 0 " ]] &&
  ok "F7 played keys and the click in order" || fail "played: $played"
# The click lands within 2 px of where it was recorded.
played_click=$(since "$mark" | grep -m1 '^button 272 1' | cut -d' ' -f4,5)
near() {  # near "X1 Y1" "X2 Y2"
  [[ -n $1 && -n $2 ]] || return 1
  local a=($1) b=($2)
  (( ${a[0]} - ${b[0]} <= 2 && ${b[0]} - ${a[0]} <= 2 && ${a[1]} - ${b[1]} <= 2 && ${b[1]} - ${a[1]} <= 2 ))
}
near "$recorded_click" "$played_click" &&
  ok "the played click landed where it was recorded ($played_click)" ||
  fail "the click was recorded at ${recorded_click:-nothing} and played at ${played_click:-nothing}"
# The move keeps its place in time: the pointer reaches the move's end only after the key
# recorded ahead of it, and no later than the click.
before_key=$(since "$mark" | sed -n '1,/^key 46 0/p' | grep -c "^motion $moved_to\$")
until_click=$(since "$mark" | sed -n '1,/^button 272 1/p' | grep -c "^motion $moved_to\$\|^button 272 1 $moved_to\$")
[[ -n $moved_to ]] && (( before_key == 0 && until_click > 0 )) &&
  ok "the move played after the key recorded ahead of it and before the click" ||
  fail "the move to ${moved_to:-nowhere}: $before_key times before the key, $until_click up to the click"
injected=$((injected + $(tail -n +$((mark + 1)) /tmp/log.txt | grep -c '^\(key\|motion\|button\)')))

# No hotkey ever reached the client.
hotkeys=$(grep -c '^key \(64\|65\|66\) ' /tmp/log.txt)
[[ $hotkeys == "$passed_hotkeys" ]] && ok "F6, F7 and F8 were swallowed while the session was unlocked" ||
  fail "$hotkeys hotkey events reached the client ($passed_hotkeys while the session was locked)"

# --toggle and --stop work here too.
pw --toggle=keyspam >/dev/null && ok "--toggle=keyspam answered" || fail "--toggle=keyspam"
pw --stop >/dev/null && ok "--stop answered" || fail "--stop"

# Idle, the relay sleeps on the devices' descriptors: nothing wakes the input thread.
sleep 1
wakes=$(thread_wakes "$app" pw-input 3)
[[ $wakes =~ ^[0-9]+$ ]] && (( wakes <= 3 )) && ok "the idle input thread slept: $wakes wake-ups in 3 s" ||
  fail "the idle input thread woke: $wakes wake-ups in 3 s"

# After the end nothing is grabbed and nothing held, even when the end is a crash.
stop_pid "$app" 20
"$build/tests/e2e/wayland/vm_input" check && ok "after SIGTERM nothing is grabbed or held" ||
  fail "after SIGTERM"
"${as_user[@]}" "${app_env[@]}" "$build/pulsewright" >/tmp/app2.log 2>&1 &
app=$!
wait_for 60 grabbed || fail "the second run grabbed nothing"
# A fresh run has not placed the pointer yet: what it records must still play where it
# happened.
wait_for 60 pw --status >/dev/null 2>&1 || fail "the second run does not answer --status"
sleep 2  # its devices reach the compositor
mark=$(wc -l </tmp/log.txt)
tap 66
wait_for 20 status_has Recording || fail "F8 did not start the second run's recording"
hand "move -35 -22"; hand "click 272"
sleep 0.5
tap 66
wait_for 20 status_has '"state":"Idle"' || fail "F8 did not stop the second run's recording"
recorded_click=$(since "$mark" | grep -m1 '^button 272 1' | cut -d' ' -f4,5)
mark=$(wc -l </tmp/log.txt)
tap 65
sleep 1
wait_for 30 status_has '"state":"Idle"' || fail "the second run's playback did not end"
played_click=$(since "$mark" | grep -m1 '^button 272 1' | cut -d' ' -f4,5)
near "$recorded_click" "$played_click" &&
  ok "a fresh run's played click landed where it was recorded ($played_click)" ||
  fail "a fresh run's click was recorded at ${recorded_click:-nothing} and played at ${played_click:-nothing}"
injected=$((injected + 2))
hand "key 42 1"; sleep 0.5  # Shift held on the physical keyboard while the program dies
kill -KILL "$app"; stop_pid "$app"
hand "key 42 0"; sleep 0.5
"$build/tests/e2e/wayland/vm_input" check && ok "after SIGKILL nothing is grabbed or held" ||
  fail "after SIGKILL"
# Every key the client saw pressed it also saw released.
stuck=$(awk '$1=="key"{d[$2]+=($3==1?1:-1)} END{n=0; for(k in d) if(d[k]>0) n++; print n}' /tmp/log.txt)
[[ $stuck == 0 ]] && ok "the client holds no key" || fail "$stuck keys stayed down for the client"

swallowed=16  # F6 three times, F8 four times, F7: press and release each
echo "figures: events typed on the physical devices $((physical_events + swallowed)), swallowed $swallowed, relayed to the client $relayed, injected and received $injected; VM uptime $(cut -d' ' -f1 /proc/uptime) s"
hand quit
locker quit
if (( failures == 0 && checks > 0 )); then echo "VM-STAGE: PASS ($checks checks)"; else echo "VM-STAGE: FAIL ($failures of $checks checks)"; fi
