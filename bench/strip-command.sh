#!/usr/bin/env bash
# Processor time of one run of `vantrel-strip ProcessorTopic`, the command the
# XFCE panel's generic monitor plugin starts every second for each strip, read
# against a real index: the agent, told to write its strips for panel hosts
# (--status-bar applet), runs offscreen on a private bus with its processor and
# memory items, in a runtime folder on a tmpfs as a desktop session's is.
# The figure covers the whole process, start-up included (and the shell's
# side of starting it); /bin/true, measured the same way, shows what starting
# any program costs on this machine.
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

# The runs come from a stand-in for the XFCE panel's plugin wrapper (a shell
# named wrapper-2.0, plugin 1), with the panel's settings channel holding a
# dark panel with that plugin: each run reads both, as in a real panel, and
# tells the agent the colours once (a run before the measure does).
mkdir -p "$work/config/xfce4/xfconf/xfce-perchannel-xml"
cat > "$work/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="size" type="uint" value="30"/>
      <property name="background-style" type="uint" value="1"/>
      <property name="background-rgba" type="array">
        <value type="double" value="0.12"/><value type="double" value="0.12"/>
        <value type="double" value="0.14"/><value type="double" value="1"/>
      </property>
      <property name="plugin-ids" type="array"><value type="int" value="1"/><value type="int" value="2"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="genmon"/>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
XML
# runs.sh PLUGIN RUNS COMMAND...: runs the command RUNS times (and once
# more before) and prints the milliseconds of processor time (user and
# system) per run its processes took, from the shell's accounting of its
# ended children. PLUGIN is the wrapper's plugin number, read by the runs.
cat > "$work/runs.sh" <<'RUNS'
plugin=$1 runs=$2; shift 2
"$@" >/dev/null
for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
times >"$0.times"  # in this shell: a pipe would run it in another
tail -n 1 "$0.times" | awk -v n="$runs" '{
  split($1, u, /[ms]/); split($2, s, /[ms]/)
  printf "%.3f\n", 1000 * (u[1] * 60 + u[2] + s[1] * 60 + s[2]) / (n + 1)
}'
RUNS
per_run() { (exec -a wrapper-2.0 bash "$work/runs.sh" 1 "$runs" "$@"); }
strip_ms=$(per_run "$strip" ProcessorTopic)
true_ms=$(per_run /bin/true)
hosts=$(ls "$work/runtime/vantrel/hosts")
echo "hosts announced: $hosts; panel colours told: $(cat "$work/runtime/vantrel/genmon/"colors.* 2>/dev/null | cut -f1,2 | tr '\t' ' ')"
echo "processor time per run, start-up included (user and system time of the ended processes):"
echo "  vantrel-strip ProcessorTopic: $strip_ms ms"
echo "  /bin/true:                    $true_ms ms"
awk -v a="$strip_ms" -v b="$true_ms" 'BEGIN {printf "  vantrel-strip beyond /bin/true: %+.3f ms\n", a - b}'
