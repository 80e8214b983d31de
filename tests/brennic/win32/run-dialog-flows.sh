#!/usr/bin/env bash
# Brennic.exe's dialog flows under wine64 on a virtual screen (Xvfb), each driven through the
# program's windows by dialog_driver.exe, against the simulated box:
#   no-box             the message, a start that fails, then the dialog closes itself
#   test-cycle         pressing records, releasing finishes the file
#   close-during-test  cancelling a running test finishes the file
#   about              the About button and the system-menu item open the About box
#
#   run-dialog-flows.sh BUILD_DIR [FLOW...]
set -euo pipefail

build=$(cd "$1" && pwd)
shift
flows=("$@")
if [[ ${#flows[@]} -eq 0 ]]; then
    flows=(no-box test-cycle close-during-test about)
fi
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)

# A screen of its own, and a wine prefix of its own, so that these windows meet nothing else.
if [[ -z ${BRENNIC_FLOWS_ON_SCREEN:-} ]]; then
    export BRENNIC_FLOWS_ON_SCREEN=1
    exec xvfb-run -a -s "-screen 0 800x600x24" bash "${BASH_SOURCE[0]}" "$build" "${flows[@]}"
fi
export WINEPREFIX=$build/wineprefix-gui
# The program's texts are code page 936: wine needs a Chinese locale to show them.
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
export QX_DRIVER=sim

# Wine's own virtual desktop: it draws the window frames itself, and hiding a window does not
# wait for a window manager that is not there.
loader=${VELK_WINE_LOADER:-/usr/lib/wine/wine64}
wineserver=$(dirname -- "$loader")/wineserver64
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if ! "$loader" reg query 'HKCU\Software\Wine\Explorer' /v Desktop >/dev/null 2>&1; then
    "$loader" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$loader" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600 /f \
        >/dev/null 2>&1
    "$wineserver" -w
fi

program="Z:${build//\//\\}\\Brennic.exe"
work=$build/brennic-dialog-flows
rm -rf -- "$work"

status=0
for flow in "${flows[@]}"; do
    boxes=0
    if [[ $flow == no-box ]]; then
        boxes=3  # a box, but not under the device number the program opens
    fi
    mkdir -p -- "$work/$flow"
    if ! (cd -- "$work/$flow" &&
        QX_SIM_BOXES=$boxes timeout 120 bash "$source_dir/scripts/wine-run" \
            "$build/brennic_dialog_driver.exe" "$flow" "$program"); then
        echo "flow $flow failed"
        status=1
    fi
done
"$wineserver" -k 2>/dev/null || true
exit "$status"
