#!/usr/bin/env bash
# Closing the window while a job runs. The worker, at idle priority, is kept from its page by
# busy processes on the same processor, so the program is surely still there when the window
# has gone; it is then frozen, and a new start meanwhile is the first instance again. Let go,
# the program stops within its page in progress and ends cleanly, leaving only whole page
# files (no temporary file stays behind).
#
# close_during_job.sh PROGRAM MAKE_DOCUMENT WORK_FOLDER
set -u
source "$(dirname "$0")/x_session.sh" "$@"
MAKER=$2
mkdir -p "$WORK/docs"
command -v taskset >/dev/null || { echo "taskset is missing"; exit 77; }

PAGES=60
"$MAKER" pdf "$WORK/docs/long.pdf" "$PAGES" || fail "cannot make the document"

start_xvfb
start_program "$WORK/docs" first
FIRST=$STARTED_PID
CPU=$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')
taskset -a -pc "$CPU" "$FIRST" >/dev/null || fail "cannot pin the program to processor $CPU"
wait_for 20 "the main window shows" has_main_window
MAIN=$(main_windows)

convert_one long.pdf
pages() { find "$WORK/docs" -path '*/long_pdf/*.jpg' | wc -l; }
some_pages() { [ "$(pages)" -ge 1 ]; }
wait_for 30 "the job has written a page" some_pages

# At nice 19 the worker still gets about 1/70 of a processor beside one busy process; beside
# eight it gets about 1/550, a turn every second or two.
BUSY=()
for ((i = 0; i < 8; i++)); do
  taskset -c "$CPU" bash -c 'while :; do :; done' &
  BUSY+=($!)
  PIDS+=($!)
done
close_through_exit_question
wait_for 10 "the main window has gone" no_main_window
kill -s STOP "$FIRST" 2>/dev/null || fail "the program did not wait for its worker"

start_program "$WORK/docs" again
AGAIN=$STARTED_PID
wait_for 20 "a new start shows its window while the first is still there" has_main_window
MAIN=$(main_windows)
log "a new start is the first again while the closed one is still there"
close_through_exit_question
wait_exit "$AGAIN" 20
[ "$EXIT_STATUS" -eq 0 ] || fail "the new start ended with status $EXIT_STATUS"

kill -s CONT "$FIRST"
kill "${BUSY[@]}"
wait_exit "$FIRST" 10
[ "$EXIT_STATUS" -eq 0 ] || fail "the program ended with status $EXIT_STATUS"
FOLDER=$(find "$WORK/docs" -type d -name long_pdf)
whole_pages_only "closed during the job" "$FOLDER"
log "ended during the job with $WHOLE_PAGES of $PAGES pages written"
[ "$WHOLE_PAGES" -lt "$PAGES" ] || fail "the job ran to its end instead of stopping"
log "passed"
