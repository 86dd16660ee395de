#!/usr/bin/env bash
# Processor time of one run of `vantrel-strip ProcessorTopic`, the command the
# XFCE panel's generic monitor plugin starts every second for each strip, read
# against a real index: the agent, told to write its strips for panel hosts
# (--status-bar applet), runs offscreen on a private bus with its processor and
# memory items, in a runtime folder on a tmpfs as a desktop session's is.
# The figure covers the whole process, start-up included; /bin/true, measured
# the same way, shows what starting any program costs on this machine.
# Processor time comes from perf stat (task-clock) where perf may count, from
# the shell's accounting of its ended children otherwise.
#
# usage: bench/strip-command.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-1000}
macos="$build/Vantrel.app/Contents/Library/LoginItems/VantrelMenu.app/Contents/MacOS"
agent="$macos/vantrel-menu"
strip="$macos/vantrel-strip"
[ -x "$agent" ] || { echo "no agent at $agent (build it first)" >&2; exit 1; }
[ -x "$strip" ] || { echo "no vantrel-strip at $strip (build it first)" >&2; exit 1; }

if [ -z "${VANTREL_STRIP_BENCH_ON_PRIVATE_BUS:-}" ]; then
  export VANTREL_STRIP_BENCH_ON_PRIVATE_BUS=1
  exec dbus-run-session -- "$0" "$build" "$runs"
fi

work=$(mktemp -d -p "$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
agentpid=
cleanup() {
  [ -n "$agentpid" ] && kill "$agentpid" 2>/dev/null && wait "$agentpid" 2>/dev/null
  rm -rf "$work"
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
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:T</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:2</string><string>KVXNumericMenuBarCell:T</string></array>
</dict></plist>
PLIST
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
QT_QPA_PLATFORM=offscreen "$agent" --status-bar applet 2>"$work/agent.log" &
agentpid=$!
index="$work/runtime/vantrel/strips/index"
for _ in $(seq 150); do
  grep -q '^ProcessorTopic	' "$index" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q '^ProcessorTopic	' "$index" 2>/dev/null; then
  echo "the agent wrote no index with the processor item in 15 s; its log:" >&2
  cat "$work/agent.log" >&2
  exit 1
fi
output=$("$strip" ProcessorTopic)
case "$output" in
  "<img>"*) ;;
  *) echo "vantrel-strip shows no strip: $output" >&2; exit 1 ;;
esac
echo "index: $(wc -l <"$index") items, $(wc -c <"$index") bytes; $runs runs of vantrel-strip ProcessorTopic"

# Milliseconds of processor time per run of a command.
if perf stat -x, -e task-clock true >/dev/null 2>&1; then
  how="perf stat task-clock"
  per_run() {
    perf stat -x, -e task-clock -r "$runs" "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ {printf "%.3f\n", $1}'
  }
else
  how="user and system time of the ended processes, each started by the shell"
  per_run() {
    local seconds
    seconds=$( (for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done; times) | tail -n 1 |
      awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
    awk -v s="$seconds" -v n="$runs" 'BEGIN {printf "%.3f\n", 1000 * s / n}'
  }
fi
strip_ms=$(per_run "$strip" ProcessorTopic)
true_ms=$(per_run /bin/true)
echo "processor time per run ($how):"
echo "  vantrel-strip ProcessorTopic: $strip_ms ms"
echo "  /bin/true:                    $true_ms ms"
