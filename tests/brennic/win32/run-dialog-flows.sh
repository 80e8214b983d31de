#!/usr/bin/env bash
# Brennic.exe's dialog flows under wine64 (scripts/wine-gui), each driven through the program's
# windows by brennic_dialog_driver.exe, against the simulated box:
#   no-box             the message, a start that fails, then the dialog closes itself
#   test-cycle         pressing records, releasing finishes the file
#   close-during-test  cancelling a running test finishes the file
#   about              the About button and the system-menu item open the About box
#
#   run-dialog-flows.sh BUILD_DIR [FLOW...]
set -euo pipefail

build=$(cd "$1" && pwd)
shift
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)

if [[ -z ${VELK_WINE_GUI_SCREEN:-} ]]; then
    exec bash "$source_dir/scripts/wine-gui" "$build" bash "${BASH_SOURCE[0]}" "$build" "$@"
fi

flows=("$@")
if [[ ${#flows[@]} -eq 0 ]]; then
    flows=(no-box test-cycle close-during-test about)
fi
export QX_DRIVER=sim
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
exit "$status"
