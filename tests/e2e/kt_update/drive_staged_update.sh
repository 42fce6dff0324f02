#!/bin/sh
# Runs the KT_Update executable of a program folder on the current X display: presses the start
# button once the update is offered and the finish button once it is installed, then waits for
# the program to end. Exit status: the program's, or 90 when a step did not come.
set -u
folder=$1
log_has() { cat "$folder"/log/*.log 2>/dev/null | iconv -f GBK -t UTF-8 | grep -qF ">>>$1"; }
wait_for() { i=0; while ! log_has "$1"; do i=$((i + 1)); [ $i -gt 300 ] && return 1; sleep 0.2; done; }
# No window manager runs here: the pointer is moved onto the button and pressed.
press_start_button() { xdotool search --onlyvisible --name '^自动升级程序$' mousemove --window %1 237 290 click 1; }

QT_QPA_PLATFORM=xcb "$folder/KT_Update" "KT~2.0~91350100TAX~13501~661234567890" &
pid=$!
window_shown() { xdotool search --onlyvisible --name '^自动升级程序$' >/dev/null 2>&1; }
wait_for "发现新版本请您及时升级..." && wait_for "开始检测升级..." || { kill $pid; exit 90; }
i=0; until window_shown; do i=$((i + 1)); [ $i -gt 300 ] && { kill $pid; exit 90; }; sleep 0.2; done
press_start_button
wait_for "执行升级安装成功..." || { kill $pid; exit 90; }
press_start_button
wait $pid
