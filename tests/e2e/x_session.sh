# shellcheck shell=bash disable=SC2034  # sourced; EXIT_STATUS and the like are read by the tests
# Shared by the end-to-end tests (sourced): a virtual X display of their own, the program
# started as a user would start it, keys whose effect is waited for, and a screenshot when a
# check fails.
#
# Sourced with the test's arguments: PROGRAM first, WORK (a folder under the build tree, made
# afresh here) last. The tools it needs are checked here too.

CAPTION_PATTERN='^Folivant V8\.2 '
PIDS=()
LAUNCHER=()
XVFB_PID=
START_NS=$(date +%s%N)

log() {
  local ms=$((($(date +%s%N) - START_NS) / 1000000))
  printf '%s [%3d.%03ds] %s\n' "$(basename "$0" .sh)" $((ms / 1000)) $((ms % 1000)) "$*"
}

# A program that no longer heeds SIGTERM (hung) is killed, so that a failed test still ends.
all_ended() { local pid; for pid in "${PIDS[@]}"; do running "$pid" && return 1; done; return 0; }
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  poll 5 all_ended || for pid in "${PIDS[@]}"; do kill -s KILL "$pid" 2>/dev/null; done
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

screenshot() { import -window root "png:$1" 2>/dev/null; }

fail() {
  log "FAIL: $*"
  if [ -n "${DISPLAY:-}" ] && screenshot "$WORK/failure.png"; then log "screenshot: $WORK/failure.png"; fi
  local f
  for f in "$WORK"/*.log; do
    [ -s "$f" ] && { echo "---- $f"; tail -n 20 "$f"; }
  done
  exit 1
}

# poll SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; false when time is up.
poll() {
  local deadline=$(($(date +%s%N) + $1 * 1000000000))
  shift
  until "$@"; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# wait_for SECONDS DESCRIPTION COMMAND...: as poll, and the test fails when time is up.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  poll "$seconds" "$@" || fail "timed out after ${seconds}s waiting until $what"
}

need_tools() {
  local tool
  for tool in Xvfb xdotool import convert identify; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)"; exit 77; }
  done
}

# A display of our own. The number is drawn at random far above :0, which a machine's own
# session or a neighbouring sandbox may hold (a client then reaches the wrong server, or none);
# a number in use makes Xvfb exit, and the display counts as ours only once a client has seen
# its screen. -noreset: that client leaving does not restart the server under the program.
xvfb_answers() {
  running "$XVFB_PID" || return 0
  [ "$(DISPLAY=":$1" timeout 5 xdotool getdisplaygeometry 2>/dev/null)" = "1280 1024" ]
}
start_xvfb() {
  local attempt number
  for attempt in 1 2 3 4 5; do
    number=$((100 + (RANDOM * 32768 + RANDOM) % 30000))
    Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    if poll 20 xvfb_answers "$number" && running "$XVFB_PID"; then
      DISPLAY=":$number"
      export DISPLAY
      log "display $DISPLAY"
      return
    fi
    log "display :$number did not answer as ours (attempt $attempt): $(tail -n 2 "$WORK/xvfb.log" | tr '\n' ' ')"
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  done
  XVFB_PID=
  fail "no display of our own after $attempt attempts"
}

# start_program FOLDER LOGNAME [STDERR_FD]: starts the program in FOLDER, sets STARTED_PID. It
# gets a home and runtime folder of the test's own (so no other instance of the user's can
# answer), Qt's own style without a desktop theme (its focus frame is looked for) and
# untranslated dialogs (the open dialog is found by its title "Open"). Its output goes to
# WORK/LOGNAME.log, its standard error there too or to STDERR_FD ("-": none); LAUNCHER (an
# array, e.g. nohup) goes in front of it.
start_program() {
  mkdir -p "$WORK/home" "$WORK/runtime"
  chmod 700 "$WORK/runtime"
  local stderr_fd=${3:-1}
  (cd "$1" && exec "${LAUNCHER[@]}" env QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= QT_STYLE_OVERRIDE=Fusion \
    HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/runtime" XDG_CONFIG_HOME="$WORK/home/.config" LC_ALL=C.UTF-8 LANGUAGE= \
    "$PROGRAM" >"$WORK/$2.log" 2>&"$stderr_fd") &
  STARTED_PID=$!
  PIDS+=("$STARTED_PID")
}

running() { kill -0 "$1" 2>/dev/null; }
ended() { ! running "$1"; }

# wait_exit PID SECONDS: waits for the process to end, sets EXIT_STATUS.
wait_exit() {
  wait_for "$2" "process $1 has ended" ended "$1"
  wait "$1"
  EXIT_STATUS=$?
}

main_windows() { xdotool search --onlyvisible --name "$CAPTION_PATTERN" 2>/dev/null; }
main_window_count() { main_windows | wc -l; }
has_main_window() { [ "$(main_window_count)" -ge 1 ]; }
no_main_window() { [ "$(main_window_count)" -eq 0 ]; }
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
has_window_named() { [ -n "$(window_named "$1")" ]; }
no_window_named() { [ -z "$(window_named "$1")" ]; }

# No window manager runs: keyboard focus is given to a window explicitly.
focus() { timeout 10 xdotool windowfocus --sync "$1" || fail "cannot focus window $1"; }
keys() { xdotool key --delay 30 "$@"; }

# The frame that Qt's Fusion style draws around the control with the keyboard focus (the
# highlight colour darkened), only while its window is active: its box WxH+X+Y inside the
# window, or nothing.
FOCUS_COLOUR='rgb(38,112,158)'
focus_box() {
  convert "x:$1" -fill black +opaque "$FOCUS_COLOUR" -fill white -opaque "$FOCUS_COLOUR" -format '%@' info: 2>/dev/null |
    grep -v '^0x0'
}
shows_focus() { [ -n "$(focus_box "$1")" ]; }

# The main window's push button that shows the focus frame, by its place in the window's
# template (dialog units: the window is 351 x 330, the column of buttons at x 278); "none" when
# no frame shows (the window is not active, or the focus is on the list).
BUTTON_ROWS=(添加文件:67 添加目录:94 移除文件:121 清空列表:148 开始转换:175 关于我们:202)
focused_button() {
  local box WINDOW X Y WIDTH HEIGHT SCREEN
  box=$(focus_box "$MAIN")
  [ -n "$box" ] || { echo none; return; }
  eval "$(xdotool getwindowgeometry --shell "$MAIN")"
  [[ "$box" =~ ^[0-9]+x[0-9]+\+([0-9]+)\+([0-9]+)$ ]] || { echo "other $box"; return; }
  local bx=${BASH_REMATCH[1]} by=${BASH_REMATCH[2]} row name dy
  for row in "${BUTTON_ROWS[@]}"; do
    name=${row%%:*} dy=${row#*:}
    if ((bx - 278 * WIDTH / 351 <= 4 && 278 * WIDTH / 351 - bx <= 4 && by - dy * HEIGHT / 330 <= 4 && dy * HEIGHT / 330 - by <= 4)); then
      echo "$name"
      return
    fi
  done
  echo "other $box"
}
focus_is() { [ "$(focused_button)" = "$1" ]; }

# press KEY WHERE: presses KEY on the main window and waits until the focus is on WHERE (a
# button's text, or "none" for the list). A key that found the window not yet ready, so that
# nothing moved, is pressed once more.
press() {
  local before
  before=$(focused_button)
  focus "$MAIN"
  keys "$1"
  poll 3 focus_is "$2" && return
  [ "$(focused_button)" = "$before" ] && keys "$1"
  wait_for 10 "the focus has moved to $2 with $1" focus_is "$2"
}

# open_dialog KEY TITLE_PATTERN: presses KEY (on the focused button) and waits until a dialog
# with that title shows, active (its focus frame drawn); sets DIALOG to its window.
open_dialog() {
  focus "$MAIN"
  keys "$1"
  if ! poll 3 has_window_named "$2"; then
    keys "$1"
    wait_for 10 "a window $2 shows after $1" has_window_named "$2"
  fi
  DIALOG=$(window_named "$2")
  focus "$DIALOG"
  wait_for 10 "the window $2 is active" shows_focus "$DIALOG"
}

# answer_dialog TITLE_PATTERN [TEXT]: types TEXT into the open dialog's focused field, gives
# Enter and waits until it has closed.
answer_dialog() {
  [ $# -lt 2 ] || xdotool type --delay 20 "$2"
  keys Return
  wait_for 10 "the window $1 has closed" no_window_named "$1"
}

# back_to_main WHERE: once a dialog has closed, the main window is focused again and waits
# until it shows its focus on WHERE.
back_to_main() {
  focus "$MAIN"
  wait_for 10 "the main window is active again, with the focus on $1" focus_is "$1"
}

# Closes the main window through the exit question: Esc, then Enter on its default button, Yes.
close_through_exit_question() {
  open_dialog Escape '^Folivant$'
  keys Return
  poll 3 no_window_named '^Folivant$' || keys Return
  wait_for 10 "the exit question has closed" no_window_named '^Folivant$'
}

# The colours of a screen rectangle WxH+X+Y in a screenshot, one "count: (r,g,b)" a line.
colours() { convert "$1" -crop "$2" +repage -format %c histogram:info:- | sed -E 's/^ *([0-9]+): \(([0-9]+),([0-9]+),([0-9]+)[^)]*\).*/\1: (\2,\3,\4)/'; }

# From 添加文件, on through the list, 移除文件 and 清空列表 to 开始转换, and press it.
start_job() {
    press Tab none
    press Tab 移除文件
    press Tab 清空列表
    press Tab 开始转换
    focus "$MAIN"
    keys Return
}

# convert_one NAME: from the program's first focus, adds the document NAME of the program's
# folder through the open dialog and starts a job of it.
convert_one() {
  press shift+Tab 添加目录
  press Tab 添加文件
  open_dialog Return '^Open$'
  answer_dialog '^Open$' "$1"
  back_to_main 添加文件
  start_job
}

# whole_pages_only NAME FOLDER: FOLDER holds the page files 0.jpg..n-1.jpg (n > 0) of Letter
# pages at level 2, each a whole JPEG, and nothing else; sets WHOLE_PAGES to n.
whole_pages_only() {
  local others bad expected
  others=$(find "$2" -mindepth 1 ! -name '*.jpg')
  [ -z "$others" ] || fail "$1: left behind: $others"
  WHOLE_PAGES=$(find "$2" -name '*.jpg' | wc -l)
  bad=$(cd "$2" && identify -format '%f %m %w %h\n' -- *.jpg 2>&1 | grep -v ' JPEG 1224 1584$')
  [ -z "$bad" ] || fail "$1: page files not whole: $bad"
  expected=$(for ((i = 0; i < WHOLE_PAGES; i++)); do echo "$i.jpg"; done | sort)
  [ "$(ls "$2" | sort)" = "$expected" ] || fail "$1: pages written: $(ls "$2" | tr '\n' ' ')"
}

PROGRAM=$1
WORK=${!#}
rm -rf "$WORK"
mkdir -p "$WORK"
need_tools
