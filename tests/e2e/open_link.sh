#!/usr/bin/env bash
# The about box's link with the real desktop opener's way: xdg-open (here a stand-in first on
# the path) gets the address, and gets SIGPIPE as a program expects it, not ignored, although
# the program that started it survives a reader that has gone.
#
# open_link.sh PROGRAM WORK_FOLDER
set -u
source "$(dirname "$0")/x_session.sh" "$@"
mkdir -p "$WORK/folder" "$WORK/bin"
OPENED=$WORK/opened
cat >"$WORK/bin/xdg-open" <<EOF
#!/bin/sh
{ printf '%s\n' "\$*"; grep '^SigIgn:' /proc/\$\$/status; } >"$OPENED.part" && mv "$OPENED.part" "$OPENED"
EOF
chmod +x "$WORK/bin/xdg-open"
export PATH="$WORK/bin:$PATH"

start_xvfb
start_program "$WORK/folder" program
PROGRAM_PID=$STARTED_PID
wait_for 20 "the main window shows" has_main_window
MAIN=$(main_windows)

press shift+Tab 添加目录
press Tab 添加文件
press Tab none
press Tab 移除文件
press Tab 清空列表
press Tab 开始转换
press Tab 关于我们
focus "$MAIN"
keys Return
wait_for 10 "the about box shows" has_window_named '^关于 Folivant$'
DIALOG=$(window_named '^关于 Folivant$')
# Its button 访问官网, by its place in the box's template (dialog units: the box is 235 x 136,
# the button 62 x 14 at 94,108); the box shows no focus frame to go by.
eval "$(xdotool getwindowgeometry --shell "$DIALOG")"
xdotool mousemove --window "$DIALOG" $((125 * WIDTH / 235)) $((115 * HEIGHT / 136)) click 1
wait_for 10 "the opener has run" test -s "$OPENED"
[ "$(head -n1 "$OPENED")" = "https://www.example.com/" ] || fail "the opener got: $(head -n1 "$OPENED")"
ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "$OPENED")
[ -n "$ignored" ] || fail "no signal mask from the opener: $(cat "$OPENED")"
((0x$ignored & (1 << 12))) && fail "the opener was started with SIGPIPE ignored (SigIgn $ignored)"
log "the opener got the address, with SIGPIPE at its default"

keys Escape
wait_for 10 "the about box has closed" no_window_named '^关于 Folivant$'
back_to_main 关于我们
close_through_exit_question
wait_exit "$PROGRAM_PID" 20
[ "$EXIT_STATUS" -eq 0 ] || fail "the program ended with status $EXIT_STATUS"
log "passed"
