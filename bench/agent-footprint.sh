#!/usr/bin/env bash
# Measures the agent's processor time and resident memory from its own
# accounting (/proc/PID/stat and /proc/PID/status) while it runs with the
# processor and memory items active at their default interval, the busiest
# processes switched on for both, and no menu open.
#
# usage: bench/agent-footprint.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-60}
agent="$build/Vantrel.app/Contents/Library/LoginItems/VantrelMenu.app/Contents/MacOS/vantrel-menu"
[ -x "$agent" ] || { echo "no agent at $agent (build it first)" >&2; exit 1; }

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
machine=$(cat /etc/machine-id 2>/dev/null || hostname)
mkdir -p "$config/vantrel/ByHost"
cat > "$config/vantrel/ByHost/com.veltrax.demo.vantrel.$machine.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>PassedFirstStart</key><integer>592</integer>
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:T</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>ProcessorTopic-ShowTopProcesses</key><true/>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:2</string><string>KVXNumericMenuBarCell:P</string></array>
<key>MemoryTopic-ShowTopProcesses</key><true/>
</dict></plist>
PLIST

measure() {
  XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=offscreen "$agent" 2>/dev/null &
  local pid=$!
  sleep 3  # start-up is not part of the steady state
  local ticks=$(getconf CLK_TCK)
  local start=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$seconds"
  local end=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  local rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  local hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  awk -v t="$ticks" -v s="$start" -v e="$end" -v n="$seconds" -v rss="$rss" -v hwm="$hwm" 'BEGIN {
    cpu = (e - s) / t
    printf "processor time: %.2f s in %d s = %.3f %% of one core\n", cpu, n, 100 * cpu / n
    printf "resident memory: %.1f MB now, %.1f MB at most\n", rss / 1024, hwm / 1024
  }'
}

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  export -f measure; export config agent seconds
  exec dbus-run-session -- bash -c measure
fi
measure
