#!/usr/bin/env bash
# Measures the agent's processor time and resident memory from its own
# accounting (/proc/PID/task/*/schedstat and /proc/PID/status) beside conky drawing the
# same figures, in one run on one machine. The agent runs with the processor
# and memory items active at their default interval of one second (text, bar,
# graph; two-line text and pie), its status items in a stand-in tray that reads
# every new icon the way a tray host does; conky runs on a private Xvfb.
#
#   closed: no menu open; conky without a process table
#   open:   the processor menu open (busiest processes listed); conky with its
#           top-five lists by processor share and by memory
#   applet: as closed, but the strips go to a stand-in for a panel host of
#           ours (files in the runtime folder, GetStrips on every change)
#           instead of the tray
#   disk:   as closed, with the disk item active too (following this machine's
#           first physical disk, label and opposed read/write graph); conky
#           draws the disks' rates and graph as well
#   activity: as closed, with the activity item active too (ActivityTopic,
#           sampled four times a second: a light for this machine's first
#           physical disk and one for its first network interface other
#           than the loopback); conky as in "disk"
#   volume: as closed, with the volume item active too (following "/",
#           two-line used and free amounts and the used share); the comparison
#           draws the root volume's used and total space, share and bar as well
#   lights: as closed, with both the activity and the volume item active
#   network: as closed, with the network item active too (following this
#           machine's first network interface other than the loopback, plus
#           the Internet interface; two-line rates and opposed in/out graph);
#           the comparison draws as in "disk"
#
# usage: bench/agent-footprint.sh [BUILD_DIR] [SECONDS] [closed|open|applet|disk|activity|volume|lights|network|both|all]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-60}
modes=${3:-both}
here=$(cd "$(dirname "$0")" && pwd)
agent="$build/Vantrel.app/Contents/Library/LoginItems/VantrelMenu.app/Contents/MacOS/vantrel-menu"
host="$build/bench/TrayHostStandIn"
striphost="$build/bench/StripHostStandIn"
[ -x "$agent" ] || { echo "no agent at $agent (build it first)" >&2; exit 1; }
[ -x "$host" ] || { echo "no tray stand-in at $host (build with benchmarks)" >&2; exit 1; }
disklist="$build/bench/PhysicalDiskList"
case "$modes" in
  disk|activity|lights|all) [ -x "$disklist" ] || { echo "no disk lister at $disklist (build with benchmarks)" >&2; exit 1; } ;;
esac

if [ -z "${VANTREL_FOOTPRINT_ON_PRIVATE_BUS:-}" ]; then
  export VANTREL_FOOTPRINT_ON_PRIVATE_BUS=1
  exec dbus-run-session -- "$0" "$build" "$seconds" "$modes"
fi

# A desktop session's runtime folder is a tmpfs (/run/user/UID): the icon
# files go to one here too, where the machine has /dev/shm.
work=$(mktemp -d -p "$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

machine=$(cat /etc/machine-id 2>/dev/null || hostname)
mkdir -p "$work/config/vantrel/ByHost" "$work/runtime"
chmod 700 "$work/runtime"
settings="$work/config/vantrel/ByHost/com.veltrax.demo.vantrel.$machine.plist"
# The first physical disk's identification as a settings text (XML
# specials escaped).
first_disk() {
  local disk
  disk=$("$disklist" | head -n 1)
  [ -n "$disk" ] || { echo "this machine has no physical disk for the $1 item" >&2; return 1; }
  printf '%s' "$disk" | sed 's/&/\&amp;/g; s/</\&lt;/g'
}
# The first network interface other than the loopback (the loopback on a
# machine without another).
first_interface() {
  local name
  name=$(ls /sys/class/net | grep -vx lo | head -n 1)
  printf '%s' "${name:-lo}"
}
# The agent's settings; with "disk", the disk item follows this machine's
# first physical disk; with "activity", the activity item shows that disk and
# the first interface; with "volume", the volume item follows "/"; with
# "network", the network item follows the first interface. Several items may
# be named.
write_settings() {  # [disk|activity|volume|network]...
  local diskitem="" activityitem="" volumeitem="" networkitem="" items=" $* "
  if [[ "$items" == *" network "* ]]; then
    local interface
    interface=$(first_interface)
    echo "network item follows: $interface" >&2
    networkitem="<key>NetworkTopic-IsActive</key><true/>
<key>NetworkTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:2</string><string>KVXGraphMenuBarCell:2O</string></array>
<key>NetworkTopic-MonitoredNetInterfaces</key><array><string>$interface</string></array>"
  fi
  if [[ "$items" == *" volume "* ]]; then
    echo "volume item follows: /" >&2
    volumeitem="<key>FileSystemTopic-IsActive</key><true/>
<key>FileSystemTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:2</string><string>KVXNumericMenuBarCell:P</string></array>
<key>FileSystemTopic-MonitoredPaths</key><array><string>/</string></array>"
  fi
  if [[ "$items" == *" activity "* ]]; then
    local disk interface
    disk=$(first_disk activity) || return 1
    interface=$(first_interface)
    echo "activity item follows: $disk, $interface" >&2
    activityitem="<key>ActivityTopic-IsActive</key><true/>
<key>ActivityTopic-MenuBarConfiguration</key><array/>
<key>ActivityTopic-MonitoredDisks</key><array><dict><key>Identification</key><string>$disk</string><key>TriState</key><true/></dict></array>
<key>ActivityTopic-MonitoredNetInterfaces</key><array><dict><key>Identification</key><string>$interface</string><key>TriState</key><true/></dict></array>"
  fi
  if [[ "$items" == *" disk "* ]]; then
    local disk
    disk=$(first_disk disk) || return 1
    echo "disk   item follows: $disk" >&2
    diskitem="<key>DiskTopic-IsActive</key><true/>
<key>DiskTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:V</string><string>KVXGraphMenuBarCell:2O</string></array>
<key>DiskTopic-MonitoredDisks</key><array><string>$disk</string></array>"
  fi
  cat > "$settings" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>PassedFirstStart</key><integer>592</integer>
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:T</string><string>KVXNumericMenuBarCell:B</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>ProcessorTopic-ShowTopProcesses</key><true/>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:2</string><string>KVXNumericMenuBarCell:T</string><string>KVXNumericMenuBarCell:P</string></array>
<key>MemoryTopic-ShowTopProcesses</key><true/>
$diskitem
$activityitem
$volumeitem
$networkitem
</dict></plist>
PLIST
}

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1024x300x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1

# Processor time of every thread of a process, in nanoseconds (user and
# system time, from the scheduler's own accounting: finer than clock ticks).
cputime() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{sum += $1} END {printf "%d\n", sum}'; }

measure() {  # mode
  local mode=$1 hostargs=() conf="$here/conky/strips.conf"
  if [ "$mode" = open ]; then hostargs=(--open); conf="$here/conky/strips-top.conf"; fi
  case "$mode" in
    disk|activity|network) conf="$here/conky/strips-disk.conf"; write_settings "$mode" ;;
    volume) conf="$here/conky/strips-volume.conf"; write_settings volume ;;
    lights) conf="$here/conky/strips-disk.conf"; write_settings activity volume ;;
    *) write_settings ;;
  esac
  if [ "$mode" = applet ]; then
    XDG_RUNTIME_DIR="$work/runtime" "$striphost" &
  else
    "$host" "${hostargs[@]}" &
  fi
  local hostpid=$!
  sleep 0.5
  XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen "$agent" --status-bar auto 2>/dev/null &
  local agentpid=$!
  DISPLAY=$display conky -q -c "$conf" >/dev/null 2>&1 &
  local conkypid=$!
  pids+=("$hostpid" "$agentpid" "$conkypid")
  sleep 4  # start-up is not part of the steady state
  local a0 c0 a1 c1
  a0=$(cputime "$agentpid"); c0=$(cputime "$conkypid")
  sleep "$seconds"
  a1=$(cputime "$agentpid"); c1=$(cputime "$conkypid")
  local arss chwm ahwm crss
  arss=$(awk '/^VmRSS/ {print $2}' "/proc/$agentpid/status"); ahwm=$(awk '/^VmHWM/ {print $2}' "/proc/$agentpid/status")
  crss=$(awk '/^VmRSS/ {print $2}' "/proc/$conkypid/status")
  kill "$agentpid" "$conkypid" "$hostpid" 2>/dev/null || true
  wait "$agentpid" "$conkypid" "$hostpid" 2>/dev/null || true
  awk -v t=1e9 -v n="$seconds" -v m="$mode" -v a0="$a0" -v a1="$a1" -v c0="$c0" -v c1="$c1" \
      -v arss="$arss" -v ahwm="$ahwm" -v crss="$crss" 'BEGIN {
    a = (a1 - a0) / t; c = (c1 - c0) / t
    printf "%-6s agent: %.3f s in %d s = %.3f %% of a core, %.2f ms per tick; resident %.1f MB (at most %.1f MB)\n", \
           m, a, n, 100 * a / n, 1000 * a / n, arss / 1024, ahwm / 1024
    printf "%-6s conky: %.3f s in %d s = %.3f %% of a core; resident %.1f MB\n", m, c, n, 100 * c / n, crss / 1024
    if (c > 0) printf "%-6s agent / conky = %.2f\n", m, a / c
  }'
}

case "$modes" in
  both) measure closed; measure open ;;
  all) measure closed; measure open; measure applet; measure disk; measure activity; measure volume; measure lights; measure network ;;
  closed|open|applet|disk|activity|volume|lights|network) measure "$modes" ;;
  *) echo "unknown mode '$modes' (closed, open, applet, disk, activity, volume, lights, network, both or all)" >&2; exit 2 ;;
esac
