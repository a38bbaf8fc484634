#!/usr/bin/env bash
# Jobs that would never end, and a standard error stream that nobody reads. A page that never
# finishes is left when the window closes or SIGTERM comes, and the program is gone at once,
# well before the last guard would give its worker up, leaving no file of that page. A worker
# blocked in the system (writing a line into a full pipe) does not keep the program alive
# either. A standard error stream whose reader has gone, or none at all, costs only the lines:
# the job goes on and the next document converts.
#
# never_ending.sh PROGRAM MAKE_DOCUMENT WORK_FOLDER
set -u
source "$(dirname "$0")/x_session.sh" "$@"
MAKER=$2

"$MAKER" endless "$WORK/endless.pdf" && "$MAKER" broken "$WORK/broken.pdf" && "$MAKER" pdf "$WORK/good.pdf" 3 ||
  fail "cannot make the documents"
ulimit -c unlimited 2>/dev/null
start_xvfb

# job NAME FILES [STDERR_FD]: the program in the folder WORK/NAME holding FILES (the first is
# converted first), the job started. Sets PROGRAM_PID and DOCS.
job() {
  DOCS=$WORK/$1
  mkdir -p "$DOCS"
  local file typed=
  for file in $2; do
    cp "$WORK/$file" "$DOCS/"
    typed="\"$file\" $typed"  # each chosen file goes on top: the last typed is converted first
  done
  start_program "$DOCS" "$1" "${3:-1}"
  PROGRAM_PID=$STARTED_PID
  wait_for 20 "the main window shows" has_main_window
  MAIN=$(main_windows)
  press shift+Tab 添加目录
  press Tab 添加文件
  open_dialog Return '^Open$'
  answer_dialog '^Open$' "$typed"
  back_to_main 添加文件
  start_job
}

document_folder() { find "$DOCS" -mindepth 2 -maxdepth 2 -type d -name "$1"; }
has_document_folder() { [ -n "$(document_folder "$1")" ]; }

# ended_within NAME SECONDS: the program has ended within SECONDS with status 0, by no signal.
ended_within() {
  wait_exit "$PROGRAM_PID" "$2"
  [ "$EXIT_STATUS" -eq 0 ] || fail "$1: the program ended with status $EXIT_STATUS"
  local cores
  cores=$(find "$DOCS" -name 'core*' -type f)
  [ -z "$cores" ] || fail "$1: core dumped: $cores"
  ! grep -E 'AddressSanitizer|LeakSanitizer|runtime error:' "$WORK/$1.log" || fail "$1: the sanitizers found a fault"
}

# The endless page, left by closing the window and by SIGTERM.
for way in close sigterm; do
  job "endless-$way" endless.pdf
  wait_for 20 "the job has begun on the endless page" has_document_folder endless_pdf
  sleep 1
  if [ "$way" = close ]; then close_through_exit_question; else kill -s TERM "$PROGRAM_PID"; fi
  # The stop reaches into the page at once; the last guard would take seconds of processor
  # time (engine/job_stop.h), so an end this quick is the page's own.
  ended_within "endless-$way" 2
  left=$(find "$(document_folder endless_pdf)" -mindepth 1)
  [ -z "$left" ] || fail "endless-$way: left behind: $left"
  log "endless-$way: ended at once, nothing left of the page"
done

# Standard error into a pipe that is full and never read: the worker blocks on its first line
# (the broken document's). The window closes, and the program ends all the same.
FULL=$WORK/full.fifo
mkfifo "$FULL"
exec {FULL_FD}<>"$FULL"
timeout 2 cat /dev/zero >&"$FULL_FD"
job blocked "broken.pdf good.pdf" "$FULL_FD"
wait_for 20 "the job has begun" has_document_folder broken_pdf
sleep 1
has_document_folder good_pdf && fail "blocked: the worker was not held by the full pipe"
close_through_exit_question
ended_within blocked 15
exec {FULL_FD}<&-
log "blocked: the program ended while its worker was blocked"

# Standard error into a pipe whose reader has gone: the broken document's line finds no reader.
# Started without a standard error stream at all: descriptor 2 must not become one of the
# program's own files (the display's connection), which the line would then corrupt.
pages() { find "$DOCS" -path '*/good_pdf/*.jpg' | wc -l; }
all_pages_or_gone() { [ "$(pages)" -eq 3 ] || ended "$PROGRAM_PID"; }
for name in closed-stderr no-stderr; do
  if [ "$name" = closed-stderr ]; then
    exec {STDERR_FD}> >(exit 0)
    sleep 0.5
  else
    STDERR_FD=-
  fi
  job "$name" "broken.pdf good.pdf" "$STDERR_FD"
  [ "$STDERR_FD" = - ] || exec {STDERR_FD}>&-
  wait_for 30 "the good document is converted after the broken one" all_pages_or_gone
  running "$PROGRAM_PID" || { wait "$PROGRAM_PID"; fail "$name: the program has gone, status $?"; }
  [ -z "$(find "$(document_folder broken_pdf)" -mindepth 1)" ] || fail "$name: pages of the broken document"
  close_through_exit_question
  ended_within "$name" 15
  bad=$(cd "$(document_folder good_pdf)" && identify -format '%f %m %w %h\n' -- *.jpg 2>&1 | grep -v ' JPEG 1224 1584$')
  [ -z "$bad" ] || fail "$name: page files not whole: $bad"
  log "$name: the broken document's line cost nothing else"
done
log "passed"
