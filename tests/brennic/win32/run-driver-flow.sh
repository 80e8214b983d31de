#!/usr/bin/env bash
# Brennic.exe's signal test through the library's Windows backend and the test driver under
# wine64 (tests/windows/driver): in the driver's own wine prefix, on a virtual screen
# (scripts/wine-gui), velk_box_host serves a simulated box behind the driver, Brennic.exe runs
# unchanged with QX_DRIVER=win32-wine, and brennic_dialog_driver.exe presses its test button.
# The box plays a call while the test records; the screenshot shows the test running; the
# released button finishes CallSignalFile.wav, which must hold the call: its caller number
# decoded by brennic-analyze where that is built (a native build's), else at least the call's
# length of sound.
#
#   run-driver-flow.sh BUILD_DIR SCREENSHOT.png [BRENNIC-ANALYZE]
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
    echo "usage: $0 BUILD_DIR SCREENSHOT.png [BRENNIC-ANALYZE]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
shot=$(readlink -f -- "$2")
analyze=${3:+$(readlink -f -- "$3")}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
self=$(readlink -f -- "${BASH_SOURCE[0]}")

# The driver's prefix, with its newest build (run-driver-tests), then the virtual screen.
if [[ -z ${VELK_DRIVER_FLOW_PREFIX:-} ]]; then
    export VELK_DRIVER_FLOW_PREFIX=$build/wineprefix-driver
    exec bash "$source_dir/tests/windows/run-driver-tests" "$VELK_DRIVER_FLOW_PREFIX" \
        "$build/qxbox.sys" bash "$self" "$@"
fi
if [[ -z ${VELK_WINE_GUI_SCREEN:-} ]]; then
    export VELK_WINE_GUI_PREFIX=$VELK_DRIVER_FLOW_PREFIX
    exec bash "$source_dir/scripts/wine-gui" "$build" bash "$self" "$@"
fi

wine_run() {
    bash "$source_dir/scripts/wine-run" "$@"
}
driver() {
    wine_run "$build/brennic_dialog_driver.exe" "$@"
}

work=$build/brennic-driver-flow
rm -rf -- "$work"
mkdir -p -- "$work"
cd -- "$work"

# The host ends when its standard input closes: the pipe this script holds.
coproc HOST { exec bash "$source_dir/scripts/wine-run" "$build/velk_box_host.exe" 2>&1; }
# shellcheck disable=SC2153 # bash sets HOST_PID for the coprocess
host_pid=$HOST_PID
host_in=${HOST[1]}
# Bash closes a coprocess's descriptors once it has ended: its last lines are read from a copy.
exec {host_out}<&"${HOST[0]}"
brennic_pid=""
cleanup() {
    exec {host_in}>&- 2>/dev/null || true
    if [[ -n $brennic_pid ]]; then
        kill "$brennic_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# A line from the host that starts with what is awaited, within its bound.
await_host() {
    local line
    while IFS= read -r -t "$2" line <&"$host_out"; do
        line=${line%$'\r'}
        echo "host: $line"
        if [[ $line == "$1"* ]]; then
            host_line=$line
            return 0
        fi
    done
    echo "FAILED: the box host did not print \"$1\"" >&2
    return 1
}

await_host "plugged box 0" 60
QX_DRIVER=win32-wine wine_run "$build/Brennic.exe" &
brennic_pid=$!
driver press-test

await_host "call " 30
# "call <number>: hangs up after <ms> ms": the file holds the hang-up, and the pairs read after
# it, once it has this many bytes.
number=${host_line#call }
number=${number%%:*}
hang_up_ms=${host_line##*after }
hang_up_ms=${hang_up_ms%% ms}
bytes=$((48 + (hang_up_ms + 500) * 8))
driver wait-file CallSignalFile.wav "$bytes"

sleep 0.5 # painted
import -window root "$work/screen.png"
convert "$work/screen.png" -trim +repage "$shot"
echo "screenshot: $shot"

driver release-test
wait "$brennic_pid"
brennic_pid=""
exec {host_in}>&-
await_host "unplugged" 30
wait "$host_pid"

size=$(stat -c %s CallSignalFile.wav)
if ((size < bytes)); then
    echo "FAILED: CallSignalFile.wav holds $size bytes, fewer than the call's $bytes" >&2
    exit 1
fi
if [[ -n $analyze && -x $analyze ]]; then
    if ! bash "$source_dir/tests/windows/analyze-driver-call" "$analyze" CallSignalFile.wav \
        "$number"; then
        echo "FAILED: the recording does not hold the call from $number" >&2
        exit 1
    fi
else
    echo "CallSignalFile.wav: $size bytes (no brennic-analyze${analyze:+ at $analyze}: the" \
        "number is not decoded)"
fi
echo "ok"
