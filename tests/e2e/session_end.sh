#!/usr/bin/env bash
# The end of the desktop session during a job: the display server goes away, or the program
# gets SIGTERM, SIGHUP or SIGINT (a hang-up only where it was not ignored at the start, as under
# nohup). Each time the program stops within its page in progress and ends at once, with an
# ordinary exit status (no death by a signal, no core), and leaves only whole page files: no
# temporary PNG, no half-written page; nor the socket by which a second start finds its window.
#
# session_end.sh PROGRAM MAKE_DOCUMENT WORK_FOLDER
set -u
source "$(dirname "$0")/x_session.sh" "$@"
MAKER=$2

PAGES=400
"$MAKER" pdf "$WORK/long.pdf" "$PAGES" || fail "cannot make the document"
ulimit -c unlimited 2>/dev/null

# job_running NAME: a display of its own, the program in the folder $WORK/NAME with long.pdf in
# its list, the job started and its first page written. Sets PROGRAM_PID and DOCS.
job_running() {
  DOCS=$WORK/$1
  mkdir -p "$DOCS"
  cp "$WORK/long.pdf" "$DOCS/"
  start_xvfb
  start_program "$DOCS" "$1"
  PROGRAM_PID=$STARTED_PID
  wait_for 20 "the main window shows" has_main_window
  MAIN=$(main_windows)
  [ -n "$(window_socket)" ] || fail "$1: the program has no window finder's socket"
  convert_one long.pdf
  wait_for 30 "the job has written a page" some_pages
}

page_folder() { find "$DOCS" -type d -name long_pdf; }
window_socket() { find "$WORK/runtime" -name "window-$PROGRAM_PID.sock"; }
pages() { find "$DOCS" -path '*/long_pdf/*.jpg' | wc -l; }
some_pages() { [ "$(pages)" -ge 1 ]; }

# ended_cleanly NAME STATUS: the program has ended within a few seconds with STATUS and left
# only whole pages, numbered from 0 without a gap, fewer than the document has.
ended_cleanly() {
  wait_exit "$PROGRAM_PID" 15
  [ "$EXIT_STATUS" -lt 128 ] || fail "$1: the program died by signal $((EXIT_STATUS - 128))"
  [ "$EXIT_STATUS" -eq "$2" ] || fail "$1: the program ended with status $EXIT_STATUS, not $2"
  local cores
  cores=$(find "$DOCS" -name 'core*' -type f)
  [ -z "$cores" ] || fail "$1: core dumped: $cores"
  ! grep -E 'AddressSanitizer|LeakSanitizer|runtime error:' "$WORK/$1.log" || fail "$1: the sanitizers found a fault"
  [ -z "$(window_socket)" ] || fail "$1: left behind: $(window_socket)"
  local folder written leftovers bad expected
  folder=$(page_folder)
  written=$(pages)
  [ "$written" -lt "$PAGES" ] || fail "$1: the job ran to its end instead of stopping"
  leftovers=$(find "$folder" -type f ! -name '*.jpg')
  [ -z "$leftovers" ] || fail "$1: left behind: $leftovers"
  bad=$(cd "$folder" && identify -format '%f %m %w %h\n' -- *.jpg 2>&1 | grep -v ' JPEG 1224 1584$')
  [ -z "$bad" ] || fail "$1: page files not whole: $bad"
  expected=$(for ((i = 0; i < written; i++)); do echo "$i.jpg"; done | sort)
  [ "$(ls "$folder" | sort)" = "$expected" ] || fail "$1: pages written: $(ls "$folder" | tr '\n' ' ')"
  log "$1: ended with status $EXIT_STATUS after $written of $PAGES pages, nothing half-done left"
}

# The display server ends: Qt reports the broken connection, and the program ends with status 1.
job_running lost-display
kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null
XVFB_PID=
ended_cleanly lost-display 1
grep -q 'X11 connection broke' "$WORK/lost-display.log" || fail "lost-display: the display was not lost"

# Started under nohup, the program keeps running on a hang-up, and still ends on SIGTERM.
LAUNCHER=(nohup)
job_running nohup
LAUNCHER=()
kill -s HUP "$PROGRAM_PID"
sleep 1
running "$PROGRAM_PID" && has_main_window || fail "nohup: the program has not outlived the hang-up"
kill -s TERM "$PROGRAM_PID"
ended_cleanly nohup 0
kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null
XVFB_PID=

# The session manager's signals, and Ctrl+C: the program ends as if its window were closed.
for signal in TERM HUP INT; do
  job_running "sig$signal"
  kill -s "$signal" "$PROGRAM_PID"
  ended_cleanly "sig$signal" 0
  running "$XVFB_PID" || fail "sig$signal: the display server has gone"
  kill "$XVFB_PID"
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
done
log "passed"
