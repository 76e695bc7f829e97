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
build=$(cd "${1:?usage: portal-stage.sh BUILD_DIR}" && pwd)
skip() { echo "wayland portal stage: SKIPPED: $*"; exit 0; }
# A desktop that is installed but does not come up is a failure, not a reason to skip.
broken() { echo "wayland portal stage: FAILED: $*"; exit 1; }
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
  broken "the program or the stage's helpers are not built in $build"

failures=0
ok() { echo "ok $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# wait_for SECONDS COMMAND...: polls every 0.2 s; false when the time ran out.
wait_for() {
  local limit=$(($(date +%s) + $1))
  shift
  until "$@"; do
    (($(date +%s) >= limit)) && return 1
    sleep 0.2
  done
}

work=$(mktemp -d /tmp/pw-portal-stage.XXXXXX)
mkdir -p "$work"/{home,data/Pulsewright}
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
  wait_for 10 bash -c "[[ ! -e /proc/$1 || \$(awk '{print \$3}' /proc/$1/stat 2>/dev/null) == Z ]]" ||
    kill -9 "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}
started=$(date +%s)

# start_desktop_bus NAME: a session bus of its own in $work/NAME (no service files, so nothing
# starts behind the test's back) and a runtime folder $work/NAME/xdg; sets base_env, the
# environment every process of that desktop starts with.
start_desktop_bus() {
  local dir=$work/$1
  mkdir -p "$dir/xdg"
  chmod 0700 "$dir/xdg"
  cat >"$dir/bus.conf" <<CONF
<busconfig><type>session</type><listen>unix:dir=$dir</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
  dbus-daemon --nofork --config-file="$dir/bus.conf" --print-address=1 >"$dir/bus.addr" 2>"$dir/bus.log" &
  pids+=($!)
  wait_for 10 test -s "$dir/bus.addr" || return 1
  xdg=$dir/xdg
  base_env=(env -i HOME="$work/home" XDG_RUNTIME_DIR="$xdg" PATH="$PATH"
    DBUS_SESSION_BUS_ADDRESS="$(head -1 "$dir/bus.addr")" XDG_CONFIG_HOME="$work/home/.config"
    XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
    GSETTINGS_BACKEND=memory GTK_A11Y=none NO_AT_BRIDGE=1 LANG=C.UTF-8)
}
has_name() {
  "${base_env[@]}" dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
# Ends every process started so far, the last first.
stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pid "${pids[i]}"; done
  pids=()
}

# --- GNOME ---
start_desktop_bus gnome || broken "dbus-daemon did not start: $(head -3 "$work/gnome/bus.log")"
gnome_env=(XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0)
# Started in the background as a simple command, so that $! is the process itself (env execs it).
desk_env=("${base_env[@]}" "${gnome_env[@]}")
desk() { "${desk_env[@]}" "$@"; }
"${desk_env[@]}" "$libexec/xdg-permission-store" >"$work/permission-store.log" 2>&1 &
pids+=($!)
# Mutter needs PipeWire for absolute pointer motion (the portal's clicks at a point).
"${desk_env[@]}" pipewire >"$work/pipewire.log" 2>&1 &
pids+=($!)
wait_for 10 test -S "$xdg/pipewire-0" || { tail -5 "$work/pipewire.log"; broken "pipewire did not start"; }
"${desk_env[@]}" mutter --headless --wayland --no-x11 --virtual-monitor 1280x720 >"$work/gnome/mutter.log" 2>&1 &
pids+=($!)
wait_for 30 has_name org.gnome.Mutter.RemoteDesktop && test -S "$xdg/wayland-0" ||
  { tail -5 "$work/gnome/mutter.log"; broken "mutter did not start"; }
# The dialog is a GTK 4 window of the portal's GNOME side; software drawing on this machine.
"${desk_env[@]}" GSK_RENDERER=cairo "$libexec/xdg-desktop-portal-gnome" >"$work/portal-gnome.log" 2>&1 &
pids+=($!)
wait_for 30 has_name org.freedesktop.impl.portal.desktop.gnome ||
  { tail -5 "$work/portal-gnome.log"; broken "xdg-desktop-portal-gnome did not start"; }
"${desk_env[@]}" "$libexec/xdg-desktop-portal" >"$work/portal.log" 2>&1 &
pids+=($!)
wait_for 30 has_name org.freedesktop.portal.Desktop ||
  { tail -5 "$work/portal.log"; broken "xdg-desktop-portal did not start"; }
echo "wayland portal stage: mutter $(mutter --version | head -1 | awk '{print $2}') headless with" \
  "xdg-desktop-portal-gnome, up in $(($(date +%s) - started)) s"

mkfifo "$work/hands"
"${desk_env[@]}" "$tools/desktop_hands" mutter "$work/hands" >"$work/hands.log" 2>&1 &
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
  "${desk_env[@]}" "$tools/wl_logger" "$log" &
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
  if (n && window.__testReport) window.__testReport('notice ' + n.textContent.replace(/\n/g, ' '));
  setTimeout(ask, 200);
})();
JS
app_env=(PULSEWRIGHT_DESKTOP=wayland LOCALAPPDATA="$work/data")
pw() { desk "${app_env[@]}" "$build/pulsewright" "$@"; }
status_has() { pw --status 2>/dev/null | grep -q "$1"; }
notice() { grep -o 'notice [^"]*' "$work/report.txt" 2>/dev/null | tail -1; }
app_pid=
# start_app ANSWER: starts the program, waits for the portal's dialog to take the keyboard from
# the logging client, answers it ("allow" or "refuse"; "none" where the portal asks nobody) and
# waits for the page.
start_app() {
  local answer=$1
  : >"$work/report.txt"
  start_logger  # on top with the keyboard, so that the dialog is seen taking it
  local unfocused; unfocused=$(grep -c '^unfocus' "$log")
  "${desk_env[@]}" "${app_env[@]}" PULSEWRIGHT_TEST_PAGE_SCRIPT="$work/notice.js" \
    PULSEWRIGHT_TEST_REPORT="$work/report.txt" "$build/pulsewright" >"$work/app.log" 2>&1 &
  app_pid=$!
  pids+=($!)
  if [[ $answer == none ]]; then
    :
  elif wait_for 60 bash -c "(( \$(grep -c '^unfocus' '$log') > $unfocused ))"; then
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
# Sets click_time to the seconds from the call to the last release seen (0.2 s steps): 199
# clicks at 5 ms take about 1 s when the portal keeps up.
wait_clicks() {
  local t0
  t0=$(date +%s%N)
  wait_for 30 bash -c "(( \$(grep -c '^button 272 0' '$log') >= $1 ))"
  click_time=$(awk -v n="$(($(date +%s%N) - t0))" 'BEGIN {printf "%.1f", n / 1e9}')
  wait_for 10 status_has '"autoClicking":false'
  sleep 0.5  # anything late would arrive now
}
counted() { pw --status | grep -o "\"$1\":[0-9]*" | cut -d: -f2; }

clicks=199
# The fast starts (intervals under 10 ms) of the default profile were confirmed before (the
# question is tested on X11).
printf 'seenWarnings=fast-click:Default Tracking Profile,fast-keys:Default Tracking Profile\r\n' \
  >"$work/data/Pulsewright/appsettings.txt"
"$tools/desktop_hands" session "$work/data/Pulsewright/session.dat" 300 200 $clicks 5 65 50 ||
  fail "could not write the session"
start_app allow
[[ -z $(ls "$work/data/Pulsewright"/remote-desktop.token 2>/dev/null) ]] &&
  ok "GNOME 43 gave no restore token to keep" || fail "GNOME 43 gave a restore token: the stage's facts are old"
notice | grep -q "desktop's remote control" && ok "the page says clicks go through the remote control" ||
  fail "the page's notice: $(notice)"
notice | grep -qi "asks again at every start" && ok "the page says GNOME asks at every start" ||
  fail "the page's notice says nothing of the question at every start: $(notice)"
notice | grep -q -- "--toggle" && ok "the page points to --toggle for the hotkeys" ||
  fail "the page's notice names no --toggle: $(notice)"
start_logger
hand "move 640 360"
wait_for 10 grep -q '^motion 640 360' "$log" || fail "the hands' pointer did not reach 640,360"

# The auto-clicker at 300,200, the key spammer and the playback of one program run, checked in
# the logging client on top. Sets at_point and keys_seen. Usage: check_tools DESKTOP.
check_tools() {
  pw --toggle=auto >/dev/null || fail "$1: --toggle=auto"
  wait_clicks $clicks
  point_time=$click_time
  at_point=$(clicks_at "300 200")
  [[ $at_point == "$clicks" && $(releases) == "$clicks" && $(grep -c '^button 272 1' "$log") == "$clicks" ]] &&
    ok "$1: every click at a point arrived: $at_point of $clicks at 300,200" ||
    fail "$1: clicks at a point: $at_point at 300,200, $(releases) releases in all, of $clicks"
  [[ $(counted autoClickLast) == "$clicks" ]] && ok "$1: the program counted $clicks clicks" ||
    fail "$1: the program counted $(counted autoClickLast)"

  local mark keys played
  mark=$(wc -l <"$log")
  pw --toggle=keyspam >/dev/null || fail "$1: --toggle=keyspam"
  wait_for 30 bash -c "(( \$(tail -n +$((mark + 1)) '$log' | grep -c '^key 30 0') >= 50 ))"
  wait_for 10 status_has '"keySpamming":false'
  sleep 0.5
  keys_seen=$(tail -n +$((mark + 1)) "$log" | grep -c '^key 30 1')
  keys=$(tail -n +$((mark + 1)) "$log" | grep '^key' | sort | uniq -c | awk '{print $1 "x" $3 "/" $4}' | tr '\n' ' ')
  [[ $keys == "50x30/0 50x30/1 " ]] && ok "$1: the key spammer's 50 presses of A arrived, each released" ||
    fail "$1: the key spammer's keys: $keys"

  mark=$(wc -l <"$log")
  pw --toggle=play >/dev/null || fail "$1: --toggle=play"
  wait_for 20 bash -c "tail -n +$((mark + 1)) '$log' | grep -q '^key 57 0'"
  wait_for 10 status_has '"playing":false'
  played=$(tail -n +$((mark + 1)) "$log" | grep '^\(key\|button\)' | tr '\n' ' ')
  [[ $played == "key 46 1 key 46 0 button 272 1 700 500 button 272 0 700 500 key 57 1 key 57 0 " ]] &&
    ok "$1: the playback typed c, clicked at 700,500 and typed Space, in order" ||
    fail "$1: played: $played"
}
# The auto-clicker at the pointer, wherever the logging client last saw it. Sets at_pointer.
check_at_pointer() {
  wait_for 10 grep -q '^\(motion\|enter\)' "$log" || fail "$1: the pointer is not over the client"
  sleep 0.5
  pointer=$(grep '^motion' "$log" | tail -1 | cut -d' ' -f2-)
  pw --toggle=auto >/dev/null || fail "$1: --toggle=auto"
  wait_clicks $clicks
  [[ -z $pointer ]] && pointer=$(grep '^button 272 0' "$log" | head -1 | cut -d' ' -f4-)
  at_pointer=$(clicks_at "$pointer")
  [[ $at_pointer == "$clicks" && $(releases) == "$clicks" ]] &&
    ok "$1: every click at the pointer arrived: $at_pointer of $clicks at ${pointer/ /,}" ||
    fail "$1: clicks at the pointer: $at_pointer at ${pointer/ /,}, $(releases) in all, of $clicks"
}

check_tools GNOME
stop_app

# A second start: GNOME 43 asks again. The auto-clicker clicks at the pointer.
"$tools/desktop_hands" session "$work/data/Pulsewright/session.dat" -1 -1 $clicks 5 65 50 ||
  fail "could not write the session"
start_app allow
start_logger
# Relative motion of mutter's virtual pointer is not always exact here: the clicks must land
# where the client last saw the pointer.
hand "move 500 400"
check_at_pointer GNOME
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
# Mutter's word for a press or release it dropped as a repeat (0x110-0x117 are the buttons; a
# key spammer's release of a key not held is harmless and not counted).
lost=$(grep -c 'Received multiple virtual 0x11[0-7] button' "$work/gnome/mutter.log")
((lost == 0)) && ok "mutter dropped no button as pressed or released twice" ||
  fail "mutter dropped $lost buttons as pressed or released twice"
echo "figures: GNOME clicks at a point $at_point of $clicks (in $point_time s), at the pointer $at_pointer of" \
  "$clicks, keys $keys_seen of 50, buttons mutter dropped $lost," \
  "$(($(date +%s) - started)) s"
hand quit
exec 9>/dev/null  # no hands on KWin: its portal asks nobody, and its windows take the keyboard
stop_all

# --- KDE: KWin 5.27 headless, and its portal, which asks nobody ---
kde_portal=$(ls /usr/lib/*/libexec/xdg-desktop-portal-kde /usr/libexec/xdg-desktop-portal-kde 2>/dev/null | head -1)
kde_missing=()
command -v kwin_wayland >/dev/null || kde_missing+=(kwin-wayland)
[[ -n $kde_portal ]] || kde_missing+=(xdg-desktop-portal-kde)
kde() {
  ((${#kde_missing[@]} == 0)) || { echo "wayland portal stage: KWin part left out: not installed: ${kde_missing[*]}"; return; }
  started=$(date +%s)
  start_desktop_bus kde || { fail "KDE: dbus-daemon did not start"; return; }
  desk_env=("${base_env[@]}" XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0)
  "${desk_env[@]}" "$libexec/xdg-permission-store" >"$work/kde/permission-store.log" 2>&1 &
  pids+=($!)
  "${desk_env[@]}" pipewire >"$work/kde/pipewire.log" 2>&1 &
  pids+=($!)
  wait_for 10 test -S "$xdg/pipewire-0" || { fail "KDE: pipewire did not start"; return; }
  # A copy of KWin: the installed one carries a file capability (cap_sys_resource) that a
  # container may refuse to grant; a copy carries none.
  cp "$(command -v kwin_wayland)" "$work/kde/kwin_wayland"
  "${desk_env[@]}" "$work/kde/kwin_wayland" --virtual --width 1280 --height 720 --no-lockscreen \
    --socket wayland-0 >"$work/kde/kwin.log" 2>&1 &
  pids+=($!)
  wait_for 30 test -S "$xdg/wayland-0" || { fail "KDE: KWin did not start: $(tail -3 "$work/kde/kwin.log")"; return; }
  "${desk_env[@]}" QT_QPA_PLATFORM=wayland "$kde_portal" >"$work/kde/portal-kde.log" 2>&1 &
  pids+=($!)
  wait_for 30 has_name org.freedesktop.impl.portal.desktop.kde ||
    { fail "KDE: xdg-desktop-portal-kde did not start: $(tail -3 "$work/kde/portal-kde.log")"; return; }
  "${desk_env[@]}" "$libexec/xdg-desktop-portal" >"$work/kde/portal.log" 2>&1 &
  pids+=($!)
  wait_for 30 has_name org.freedesktop.portal.Desktop || { fail "KDE: xdg-desktop-portal did not start"; return; }
  echo "wayland portal stage: KWin $("$work/kde/kwin_wayland" --version 2>/dev/null | awk '{print $2}') headless" \
    "with xdg-desktop-portal-kde, up in $(($(date +%s) - started)) s"
  logger_pid=

  "$tools/desktop_hands" session "$work/data/Pulsewright/session.dat" 300 200 $clicks 5 65 50 ||
    fail "KDE: could not write the session"
  start_app none
  notice | grep -q "desktop's remote control" && ok "KDE: the page says clicks go through the remote control" ||
    fail "KDE: the page's notice: $(notice)"
  # KDE 5.27 offers global shortcuts but binds none for a program outside a sandbox: no hotkey
  # is shown as held by another program, and --toggle works.
  status_has '"hotkeyConflicts":\[\]' && ok "KDE: no hotkey is reported as held elsewhere" ||
    fail "KDE: hotkey conflicts: $(pw --status | grep -o '"hotkeyConflicts":[^]]*]')"
  start_logger
  check_tools KDE
  stop_app
  # The playback left the pointer at 700,500; the auto-clicker clicks there.
  "$tools/desktop_hands" session "$work/data/Pulsewright/session.dat" -1 -1 $clicks 5 65 50 ||
    fail "KDE: could not write the session"
  start_app none
  start_logger
  check_at_pointer KDE
  stop_app
  echo "figures: KDE clicks at a point $at_point of $clicks (in $point_time s), at the pointer $at_pointer of" \
    "$clicks, keys $keys_seen of 50, $(($(date +%s) - started)) s"
  stop_all
}
kde

if ((failures == 0)); then echo "wayland portal stage: PASS"; exit 0; fi
echo "wayland portal stage: FAILED ($failures checks)"
exit 1
