#!/usr/bin/env bash
# A user's session on a virtual display, with the keyboard alone: a folder through the folder
# browser, two documents through the open dialog, a job, a second start during the job, and
# the exit question. Checks the job folder, the document folders and every page file.
#
# job_through_keyboard.sh PROGRAM MAKE_DOCUMENT WORK_FOLDER
set -u
source "$(dirname "$0")/x_session.sh" "$@"
MAKER=$2

# Letter pages, rendered at the default size 中 (level 2): 1224 x 1584 pixels each.
DOCS=$WORK/docs
SCAN=$DOCS/scan
mkdir -p "$SCAN"
"$MAKER" pdf "$DOCS/a.pdf" 24 && "$MAKER" xps "$DOCS/b.xps" 2 && "$MAKER" pdf "$DOCS/unused.pdf" 1 &&
  "$MAKER" pdf "$SCAN/c.pdf" 1 && "$MAKER" xps "$SCAN/d.xps" 2 && "$MAKER" broken "$SCAN/e.pdf" ||
  fail "cannot make the documents"
echo "not a document" >"$SCAN/notes.txt"
declare -A PAGES=([a_pdf]=24 [b_xps]=2 [c_pdf]=1 [d_xps]=2 [e_pdf]=0)
TOTAL=29

start_xvfb
start_program "$DOCS" first
FIRST=$STARTED_PID
wait_for 20 "the main window shows" has_main_window
MAIN=$(main_windows)
log "main window $MAIN"

# The focus starts on 添加文件; Shift+Tab goes round to 添加目录, the last tab stop. The folder
# browser takes a typed path.
press shift+Tab 添加目录
open_dialog Return '^请选择路径: $'
answer_dialog '^请选择路径: $' "$SCAN"
back_to_main 添加目录

# Tab goes round to 添加文件; the open dialog starts in the program's folder.
press Tab 添加文件
open_dialog Return '^Open$'
answer_dialog '^Open$' '"a.pdf" "b.xps"'
back_to_main 添加文件

start_job
job_folders() { find "$DOCS" -maxdepth 1 -name '转换结果*' -type d; }
job_started() { [ -n "$(job_folders)" ]; }
wait_for 10 "the job folder appears" job_started
JOB=$(job_folders)
[ "$(echo "$JOB" | wc -l)" -eq 1 ] || fail "more than one job folder: $JOB"
[[ "$(basename "$JOB")" =~ ^转换结果[0-9]{14}$ ]] || fail "job folder name: $JOB"
log "job folder $(basename "$JOB")"

# The busy area of the main window, in screen coordinates (no window manager: no frame).
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
BX=$((X + WIDTH * 70 / 100))
BY=$((Y + HEIGHT * 81 / 100))
SHOT=$WORK/screen.png

# The squares' colours as letters: K black, M magenta, G background grey, ? other.
squares() {
  convert "$SHOT" -crop "51x1+$((BX + 15))+$((BY + 20))" +repage txt:- |
    awk -F'[ :]+' '/^(0|25|50),0/ {
      c = $2; gsub(/[()]/, "", c)
      printf "%s", (c == "0,0,0" ? "K" : c == "255,0,255" ? "M" : c == "240,240,240" ? "G" : "?")
    }'
}
page_files() { find "$JOB" -name '*.jpg' | wc -l; }

SECOND_DONE=
STEPS_SEEN=
JOB_START=$(date +%s%N)
until [ "$(page_files)" -ge "$TOTAL" ]; do
  [ $(($(date +%s%N) - JOB_START)) -lt 60000000000 ] || fail "the job has not written its $TOTAL pages: $(page_files)"
  screenshot "$SHOT" || fail "cannot take a screenshot"
  step=$(squares)
  case "$step" in
  KMM | MKM | MMK) [[ "$STEPS_SEEN" == *"$step" ]] || STEPS_SEEN="$STEPS_SEEN $step" ;;
  GGG) ;;
  *) fail "the busy squares read $step" ;;
  esac

  # A second start while the job runs: it ends at once and leaves one window.
  if [ -z "$SECOND_DONE" ] && [ "$(page_files)" -ge 1 ]; then
    start_program "$DOCS" second
    SECOND=$STARTED_PID
    wait_exit "$SECOND" 15
    [ "$EXIT_STATUS" -eq 0 ] || fail "the second start ended with status $EXIT_STATUS"
    [ "$(main_window_count)" -eq 1 ] || fail "$(main_window_count) main windows after the second start"
    running "$FIRST" || fail "the first instance has gone"
    log "second start ended at once with $(page_files) of $TOTAL pages written"
    SECOND_DONE=1
  fi
  sleep 0.1
done
JOB_SECONDS=$((($(date +%s%N) - JOB_START) / 1000000000))
log "all $TOTAL pages written after ~${JOB_SECONDS}s; busy steps seen:${STEPS_SEEN:- none}"
[ -n "$SECOND_DONE" ] || fail "no second start was made during the job"
# Ticks come every second: a job that long has shown the animation.
[ "$JOB_SECONDS" -lt 3 ] || [ -n "$STEPS_SEEN" ] || fail "no busy animation seen during a ${JOB_SECONDS}s job"

# The end of the job erases the busy area, and no tick draws on it afterwards.
busy_area_grey() {
  screenshot "$SHOT" && [ "$(colours "$SHOT" "160x45+$BX+$BY")" = "7200: (240,240,240)" ]
}
wait_for 20 "the busy area is erased" busy_area_grey
sleep 1.5
busy_area_grey || fail "the busy area changed after the job's end: $(colours "$SHOT" "160x45+$BX+$BY" | tr '\n' ' ')"
log "busy area erased and still"

# The job folder: one folder per document, one page file per page, nothing else.
expected_folders=$(printf '%s\n' "${!PAGES[@]}" | sort)
[ "$(ls "$JOB" | sort)" = "$expected_folders" ] || fail "job folder holds: $(ls "$JOB" | tr '\n' ' ')"
for folder in "${!PAGES[@]}"; do
  expected=$(for ((i = 0; i < PAGES[$folder]; i++)); do echo "$i.jpg"; done | sort)
  [ "$(ls "$JOB/$folder" | sort)" = "$expected" ] || fail "$folder holds: $(ls "$JOB/$folder" | tr '\n' ' ')"
done
bad=$(cd "$JOB" && identify -format '%d/%f %m %w %h\n' -- */*.jpg | grep -v ' JPEG 1224 1584$')
[ -z "$bad" ] || fail "page files not JPEG 1224 x 1584: $bad"
log "job folder, document folders and $TOTAL page files as expected"

# Esc asks first; Enter answers with the default button, Yes.
close_through_exit_question
wait_exit "$FIRST" 20
[ "$EXIT_STATUS" -eq 0 ] || fail "the program ended with status $EXIT_STATUS"
[ "$(main_window_count)" -eq 0 ] || fail "a main window is left"
log "closed through the exit question; passed"
