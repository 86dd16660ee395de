#!/usr/bin/env bash
# Measures how long `vantrel` takes from its start to a painted configuration
# window, and its resident memory once the window has been idle for a while,
# on a private Xvfb display with openbox and a private session bus, with the
# settings of a user who passed the first start (processor and memory items
# active). The agent that `vantrel` starts runs too, but is not measured.
#
# A window counts as painted once it is mapped and a screenshot of it holds
# more than a handful of colours (a blank, unpainted window has one).
#
# An idle window should not wake its process: over the idle seconds the
# context switches of all of its threads (voluntary and involuntary, from
# /proc/PID/task/*/status) are counted and reported per second, after the
# window, showing the processor page, has had 2 s to settle.
#
# Targets: launch under 1.5 s, under 120 MB resident with an idle window,
# about 0 wake-ups per second with an idle window.
#
# usage: bench/configuration-launch.sh [BUILD_DIR] [LAUNCHES] [IDLE_SECONDS]
#   VANTREL_LAUNCH_PICTURE=FILE.png keeps the idle window's picture.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
launches=${2:-5}
idle=${3:-10}
vantrel="$build/Vantrel.app/Contents/MacOS/vantrel"
[ -x "$vantrel" ] || { echo "no configuration application at $vantrel (build it first)" >&2; exit 1; }
for tool in Xvfb openbox xdotool import dbus-run-session dbus-send; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

if [ -z "${VANTREL_LAUNCH_ON_PRIVATE_BUS:-}" ]; then
  export VANTREL_LAUNCH_ON_PRIVATE_BUS=1
  exec dbus-run-session -- "$0" "$build" "$launches" "$idle"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_agent
  wait 2>/dev/null || true
  rm -rf "$work"
}

# The process owning a bus name, or nothing.
owner_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null | awk '/uint32/ {print $2}'
}
# The agent was started by `vantrel`: ended here by its own process ID.
stop_agent() {
  local pid
  pid=$(owner_pid com.veltrax.demo.vantrelmenu)
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}
trap cleanup EXIT

machine=$(cat /etc/machine-id 2>/dev/null || hostname)
mkdir -p "$work/config/vantrel/ByHost" "$work/runtime"
chmod 700 "$work/runtime"
cat > "$work/config/vantrel/ByHost/com.veltrax.demo.vantrel.$machine.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>PassedFirstStart</key><integer>592</integer>
<key>ProcessorTopic-IsActive</key><true/>
<key>MemoryTopic-IsActive</key><true/>
</dict></plist>
PLIST

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 1

now() { date +%s.%N; }
# The context switches so far of a process, in all and per thread, as
# "TOTAL NAME:TID=COUNT ...".
wakeups() {
  local total=0 names="" status count name
  for status in /proc/"$1"/task/*/status; do
    count=$(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n + 0}' "$status" 2>/dev/null || echo 0)
    name=$(awk '/^Name:/ {print $2}' "$status" 2>/dev/null)
    total=$((total + count))
    names="$names ${name:-?}:${status#/proc/$1/task/}"
    names="${names%/status}=$count"
  done
  echo "$total$names"
}
# Number of colours in a window's picture; 0 when it cannot be taken.
colours() { import -window "$1" -format '%k' info: 2>/dev/null || echo 0; }

times=()
for run in $(seq "$launches"); do
  start=$(now)
  "$vantrel" 2>"$work/stderr.$run" &
  pid=$!
  pids+=("$pid")
  painted=""
  for _ in $(seq 1500); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "vantrel ended before showing its window:" >&2; cat "$work/stderr.$run" >&2; exit 1
    fi
    for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      if [ "$(colours "$window")" -gt 4 ]; then painted=$(now); shown=$window; break; fi
    done
    [ -n "$painted" ] && break
    sleep 0.01
  done
  [ -n "$painted" ] || { echo "no painted window within 15 s" >&2; exit 1; }
  elapsed=$(awk -v a="$start" -v b="$painted" 'BEGIN {printf "%.3f", b - a}')
  times+=("$elapsed")
  echo "launch $run: painted window after $elapsed s"
  if [ "$run" = "$launches" ]; then
    # The idle window shows the processor page, palette and panel strip
    # drawn: a second start hands the topic to this one and leaves.
    "$vantrel" --open ProcessorTopic 2>>"$work/stderr.$run" || true
    sleep 2
    before=$(wakeups "$pid")
    sleep "$idle"
    after=$(wakeups "$pid")
    awk -v a="${before%% *}" -v b="${after%% *}" -v s="$idle" \
      'BEGIN {printf "idle window has no timers: %d wake-ups in %d s, %.1f per second (target about 0)\n", b - a, s, (b - a) / s}'
    # Per thread, the ones that woke.
    for entry in ${after#* }; do
      key=${entry%=*}
      old=0
      for previous in ${before#* }; do [ "${previous%=*}" = "$key" ] && old=${previous##*=}; done
      [ "${entry##*=}" -gt "$old" ] && echo "  thread $key woke $((${entry##*=} - old)) times"
    done
    if [ -n "${VANTREL_LAUNCH_PICTURE:-}" ]; then import -window "$shown" "$VANTREL_LAUNCH_PICTURE"; fi
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
    hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
    awk -v r="$rss" -v h="$hwm" -v s="$idle" \
      'BEGIN {printf "idle window after %d s: resident %.1f MB (at most %.1f MB)\n", s, r / 1024, h / 1024}'
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  stop_agent
done
printf '%s\n' "${times[@]}" | sort -n | awk '{t[NR] = $1} END {
  printf "launch to painted window: median %.3f s, best %.3f s, worst %.3f s over %d launches (target < 1.5 s)\n",
         t[int((NR + 1) / 2)], t[1], t[NR], NR }'
