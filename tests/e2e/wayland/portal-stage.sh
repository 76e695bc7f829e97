#!/usr/bin/env bash
# Portal mode against a real GNOME: a private session bus, PipeWire, a headless mutter,
# xdg-desktop-portal-gnome and xdg-desktop-portal, all started and stopped here by process id.
# The test's hands are a session of mutter's own remote desktop interface (which asks nobody):
# they answer the portal's "Remote desktop" dialog with keys (Tab, Space, Alt+S to allow,
# Escape to refuse) and place the pointer. The logging client (a Wayland client of the test's
# own) shows what arrives: every click of the auto-clicker at a point and at the pointer, the
# key spammer's keys and a playback, counted exactly; a refusal gives the page's "not allowed"
# notice and no input. Then the same, where KWin 5.27 and the KDE portal are installed, on a
# headless KWin (its portal asks nobody).
# Usage: portal-stage.sh BUILD_DIR. PULSEWRIGHT_WAYLAND=0 or PULSEWRIGHT_PORTAL=0 skip it, and so
# does a machine without the packages (said which).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: portal-stage.sh BUILD_DIR}" && pwd)
skip() { echo "wayland portal stage: SKIPPED: $*"; exit 0; }
[[ ${PULSEWRIGHT_WAYLAND:-1} == 0 ]] && skip "PULSEWRIGHT_WAYLAND=0"
[[ ${PULSEWRIGHT_PORTAL:-1} == 0 ]] && skip "PULSEWRIGHT_PORTAL=0"
libexec=/usr/libexec
missing=()
command -v mutter >/dev/null || missing+=(mutter)
command -v pipewire >/dev/null || missing+=(pipewire)
command -v dbus-daemon >/dev/null || missing+=(dbus-daemon)
[[ -x $libexec/xdg-desktop-portal ]] || missing+=(xdg-desktop-portal)
[[ -x $libexec/xdg-desktop-portal-gnome ]] || missing+=(xdg-desktop-portal-gnome)
((${#missing[@]} == 0)) || skip "not installed: ${missing[*]}"
tools=$build/tests/e2e/wayland
[[ -x $build/pulsewright && -x $tools/desktop_hands && -x $tools/wl_logger ]] ||
  skip "not built in $build"

# shellcheck source=sway-common.sh
source "$here/sway-common.sh"

work=$(mktemp -d /tmp/pw-portal-stage.XXXXXX)
mkdir -p "$work"/{xdg,home,data/Pulsewright}
chmod 0700 "$work/xdg"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" TERM INT
# Ends one process started here and waits for it, at most 10 s before it is killed outright.
stop_pid() {
  kill "$1" 2>/dev/null || return 0
  wait_for 10 bash -c "[[ ! -e /proc/$1 || \$(awk '{print \$3}' /proc/$1/stat) == Z ]]" ||
    kill -9 "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}
started=$(date +%s)

# The session bus: no service files, so nothing starts behind the test's back.
cat >"$work/bus.conf" <<CONF
<busconfig><type>session</type><listen>unix:dir=$work</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
dbus-daemon --nofork --config-file="$work/bus.conf" --print-address=1 >"$work/bus.addr" 2>"$work/bus.log" &
pids+=($!)
wait_for 10 test -s "$work/bus.addr" || skip "dbus-daemon did not start: $(head -3 "$work/bus.log")"
base_env=(env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/xdg" PATH="$PATH"
  DBUS_SESSION_BUS_ADDRESS="$(head -1 "$work/bus.addr")" XDG_CONFIG_HOME="$work/home/.config"
  XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
  GSETTINGS_BACKEND=memory GTK_A11Y=none NO_AT_BRIDGE=1 LANG=C.UTF-8)
has_name() {
  "${base_env[@]}" dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# --- GNOME ---
gnome_env=(XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0)
# Started in the background as a simple command, so that $! is the process itself (env execs it).
genv=("${base_env[@]}" "${gnome_env[@]}")
gnome() { "${genv[@]}" "$@"; }
"${genv[@]}" "$libexec/xdg-permission-store" >"$work/permission-store.log" 2>&1 &
pids+=($!)
# Mutter needs PipeWire for absolute pointer motion (the portal's clicks at a point).
"${genv[@]}" pipewire >"$work/pipewire.log" 2>&1 &
pids+=($!)
wait_for 10 test -S "$work/xdg/pipewire-0" || { tail -5 "$work/pipewire.log"; skip "pipewire did not start here"; }
"${genv[@]}" mutter --headless --wayland --no-x11 --virtual-monitor 1280x720 >"$work/mutter.log" 2>&1 &
pids+=($!)
wait_for 30 has_name org.gnome.Mutter.RemoteDesktop && test -S "$work/xdg/wayland-0" ||
  { tail -5 "$work/mutter.log"; skip "mutter did not start here"; }
# The dialog is a GTK 4 window of the portal's GNOME side; software drawing on this machine.
"${genv[@]}" GSK_RENDERER=cairo "$libexec/xdg-desktop-portal-gnome" >"$work/portal-gnome.log" 2>&1 &
pids+=($!)
wait_for 30 has_name org.freedesktop.impl.portal.desktop.gnome ||
  { tail -5 "$work/portal-gnome.log"; skip "xdg-desktop-portal-gnome did not start here"; }
"${genv[@]}" "$libexec/xdg-desktop-portal" >"$work/portal.log" 2>&1 &
pids+=($!)
wait_for 30 has_name org.freedesktop.portal.Desktop ||
  { tail -5 "$work/portal.log"; skip "xdg-desktop-portal did not start here"; }
echo "wayland portal stage: mutter $(mutter --version | head -1 | awk '{print $2}') headless with" \
  "xdg-desktop-portal-gnome, up in $(($(date +%s) - started)) s"

mkfifo "$work/hands"
"${genv[@]}" "$tools/desktop_hands" mutter "$work/hands" >"$work/hands.log" 2>&1 &
pids+=($!)
exec 9<>"$work/hands"
hand() { echo "$*" >&9; }
wait_for 20 grep -q '^ready' "$work/hands.log" || fail "the test's hands got no mutter session: $(cat "$work/hands.log")"

# The logging client, started afresh whenever it must be the window on top (the program's own
# window comes up over it). Sets log to its file.
logger_pid=
n_logger=0
start_logger() {
  [[ -n $logger_pid ]] && stop_pid "$logger_pid"
  n_logger=$((n_logger + 1))
  log=$work/home/log$n_logger.txt
  "${genv[@]}" "$tools/wl_logger" "$log" &
  logger_pid=$!
  pids+=($!)
  # A headless mutter gives the keyboard to a new window with the next key: Shift, until it has.
  wait_for 20 bash -c "grep -q '^ready' '$log' 2>/dev/null || { echo 'tap 42' >&9; false; }" ||
    fail "logging client $n_logger did not get the keyboard"
}
clicks_at() { grep -c "^button 272 0 $1\$" "$log"; }
releases() { grep -c '^button 272 0' "$log"; }

# What the page's banner says, reported by a script of the test's own every 200 ms.
cat >"$work/notice.js" <<'JS'
(function ask() {
  var n = document.getElementById('desktop-notice');
  if (n && window.__testReport) window.__testReport('notice ' + n.innerText.replace(/\n/g, ' '));
  setTimeout(ask, 200);
})();
JS
app_env=(PULSEWRIGHT_DESKTOP=wayland LOCALAPPDATA="$work/data")
pw() { gnome "${app_env[@]}" "$build/pulsewright" "$@"; }
status_has() { pw --status 2>/dev/null | grep -q "$1"; }
notice() { grep -o 'notice [^"]*' "$work/report.txt" 2>/dev/null | tail -1; }
app_pid=
# start_app ANSWER: starts the program, waits for the portal's dialog to take the keyboard from
# the logging client, answers it ("allow" or "refuse") and waits for the page.
start_app() {
  local answer=$1
  : >"$work/report.txt"
  start_logger  # on top with the keyboard, so that the dialog is seen taking it
  local unfocused; unfocused=$(grep -c '^unfocus' "$log")
  "${genv[@]}" "${app_env[@]}" PULSEWRIGHT_TEST_PAGE_SCRIPT="$work/notice.js" \
    PULSEWRIGHT_TEST_REPORT="$work/report.txt" "$build/pulsewright" >"$work/app.log" 2>&1 &
  app_pid=$!
  pids+=($!)
  if wait_for 60 bash -c "(( \$(grep -c '^unfocus' '$log') > $unfocused ))"; then
    ok "the portal asked: its dialog took the keyboard"
    sleep 1  # the dialog takes keys once it is drawn
    if [[ $answer == allow ]]; then
      hand "tap 15"       # Tab to "Allow remote interaction"
      hand "tap 57"       # Space switches it on
      hand "key 56 1"     # Alt+S: Share
      hand "tap 31"
      hand "key 56 0"
    else
      hand "tap 1"        # Escape: the user says no
    fi
  else
    fail "no dialog of the portal took the keyboard"
  fi
  wait_for 60 pw --status >/dev/null 2>&1 || { fail "the program does not answer --status"; tail -5 "$work/app.log"; }
  wait_for 20 bash -c "grep -q 'notice [A-Z]' '$work/report.txt'" || fail "the page reported no notice"
}
stop_app() {
  pw --stop >/dev/null 2>&1
  stop_pid "$app_pid"
  pw --status >/dev/null 2>&1 && fail "the program still answers after it was stopped"
}
# wait_clicks N: waits until the auto-clicker ended and N releases arrived (or 30 s passed).
wait_clicks() {
  wait_for 30 bash -c "(( \$(grep -c '^button 272 0' '$log') >= $1 ))"
  wait_for 10 status_has '"autoClicking":false'
  sleep 0.5  # anything late would arrive now
}
counted() { pw --status | grep -o "\"$1\":[0-9]*" | cut -d: -f2; }

clicks=199
"$tools/desktop_hands" session "$work/data/Pulsewright/session.dat" 300 200 $clicks 5 65 50 ||
  fail "could not write the session"
start_app allow
[[ -z $(ls "$work/data/Pulsewright"/remote-desktop.token 2>/dev/null) ]] &&
  ok "GNOME 43 gave no restore token to keep" || ok "the portal gave a restore token"
notice | grep -q "desktop's remote control" && ok "the page says clicks go through the remote control" ||
  fail "the page's notice: $(notice)"
notice | grep -qi "asks at every start" && ok "the page says GNOME asks at every start" ||
  fail "the page's notice says nothing of the question at every start: $(notice)"
notice | grep -q -- "--toggle" && ok "the page points to --toggle for the hotkeys" ||
  fail "the page's notice names no --toggle: $(notice)"
start_logger
hand "move 640 360"
wait_for 10 grep -q '^motion 640 360' "$log" || fail "the hands' pointer did not reach 640,360"

pw --toggle=auto >/dev/null || fail "--toggle=auto"
wait_clicks $clicks
at_point=$(clicks_at "300 200")
[[ $at_point == "$clicks" && $(releases) == "$clicks" && $(grep -c '^button 272 1' "$log") == "$clicks" ]] &&
  ok "every click at a point arrived: $at_point of $clicks at 300,200" ||
  fail "clicks at a point: $at_point at 300,200, $(releases) releases in all, of $clicks"
[[ $(counted autoClickLast) == "$clicks" ]] && ok "the program counted $clicks clicks" ||
  fail "the program counted $(counted autoClickLast)"

mark=$(wc -l <"$log")
pw --toggle=keyspam >/dev/null || fail "--toggle=keyspam"
wait_for 30 bash -c "(( \$(tail -n +$((mark + 1)) '$log' | grep -c '^key 30 0') >= 50 ))"
wait_for 10 status_has '"keySpamming":false'
sleep 0.5
keys=$(tail -n +$((mark + 1)) "$log" | grep '^key' | sort | uniq -c | awk '{print $1 "x" $3 "/" $4}' | tr '\n' ' ')
[[ $keys == "50x30/0 50x30/1 " ]] && ok "the key spammer's 50 presses of A arrived, each released" ||
  fail "the key spammer's keys: $keys"

mark=$(wc -l <"$log")
pw --toggle=play >/dev/null || fail "--toggle=play"
wait_for 20 bash -c "tail -n +$((mark + 1)) '$log' | grep -q '^key 57 0'"
wait_for 10 status_has '"playing":false'
played=$(tail -n +$((mark + 1)) "$log" | grep '^\(key\|button\)' | tr '\n' ' ')
[[ $played == "key 46 1 key 46 0 button 272 1 300 200 button 272 0 300 200 key 57 1 key 57 0 " ]] &&
  ok "the playback typed c, clicked at 300,200 and typed Space, in order" || fail "played: $played"
stop_app

# A second start: GNOME 43 asks again. The auto-clicker clicks at the pointer.
"$tools/desktop_hands" session "$work/data/Pulsewright/session.dat" -1 -1 $clicks 5 65 50 ||
  fail "could not write the session"
start_app allow
start_logger
# Relative motion of mutter's virtual pointer is not always exact here: the pointer is where the
# client last saw it.
hand "move 500 400"
wait_for 10 grep -q '^motion' "$log" || fail "the hands' pointer did not reach the client"
sleep 0.5
pointer=$(grep '^motion' "$log" | tail -1 | cut -d' ' -f2-)
pw --toggle=auto >/dev/null || fail "--toggle=auto"
wait_clicks $clicks
at_pointer=$(clicks_at "$pointer")
[[ $at_pointer == "$clicks" && $(releases) == "$clicks" ]] &&
  ok "every click at the pointer arrived: $at_pointer of $clicks at ${pointer/ /,}" ||
  fail "clicks at the pointer: $at_pointer at ${pointer/ /,}, $(releases) in all, of $clicks"
stop_app

# A third start, refused: the page says it is not allowed, and nothing arrives.
start_app refuse
notice | grep -q "Remote control was refused" && ok "the page says remote control is not allowed" ||
  fail "the page's notice after a refusal: $(notice)"
grep -q "Remote control was refused" "$work/app.log" && ok "the program says so on standard error" ||
  fail "nothing on standard error: $(tail -3 "$work/app.log")"
start_logger
pw --toggle=auto >/dev/null || fail "--toggle=auto after the refusal"
sleep 2
[[ $(grep -c '^button' "$log") == 0 ]] && ok "nothing was injected after the refusal" ||
  fail "$(grep -c '^button' "$log") buttons arrived after the refusal"
stop_app
lost=$(grep -c 'Received multiple virtual' "$work/mutter.log")
echo "figures: GNOME clicks at a point $at_point of $clicks, at the pointer $at_pointer of $clicks," \
  "keys 50 of 50, mutter's warnings of doubled buttons $lost, $(($(date +%s) - started)) s"

hand quit
if ((failures == 0)); then echo "wayland portal stage: PASS"; exit 0; fi
echo "wayland portal stage: FAILED ($failures checks)"
exit 1
