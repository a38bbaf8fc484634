#!/usr/bin/env bash
# The single-instance rule with the real program: a second start while the first runs ends at
# once, with status 0 and no window of its own; once the first has ended, a new start is the
# first instance again and stays with its window.
#
# single_instance.sh PROGRAM WORK_FOLDER
set -u
source "$(dirname "$0")/x_session.sh" "$@"
mkdir -p "$WORK/folder"

start_xvfb
start_program "$WORK/folder" first
FIRST=$STARTED_PID
wait_for 20 "the first window shows" has_main_window
MAIN=$(main_windows)

for attempt in 1 2; do
  start_program "$WORK/folder" "second-$attempt"
  SECOND=$STARTED_PID
  wait_exit "$SECOND" 15
  [ "$EXIT_STATUS" -eq 0 ] || fail "second start $attempt ended with status $EXIT_STATUS"
  [ "$(main_windows)" = "$MAIN" ] || fail "after second start $attempt the main windows are: $(main_windows | tr '\n' ' ')"
  running "$FIRST" || fail "the first instance has gone"
done
log "two second starts ended at once; the first window is the only one"

close_through_exit_question
wait_exit "$FIRST" 20
[ "$EXIT_STATUS" -eq 0 ] || fail "the first instance ended with status $EXIT_STATUS"

# Now a start is the first instance again: it shows its window and stays.
start_program "$WORK/folder" third
THIRD=$STARTED_PID
wait_for 20 "the new first window shows" has_main_window
MAIN=$(main_windows)
[ "$(xdotool search --pid "$THIRD" --name "$CAPTION_PATTERN")" = "$MAIN" ] || fail "the window is not the new start's"
sleep 0.5
running "$THIRD" || fail "the new start did not stay"
log "a start after the first has ended is the first again"

close_through_exit_question
wait_exit "$THIRD" 20
[ "$EXIT_STATUS" -eq 0 ] || fail "the new instance ended with status $EXIT_STATUS"
log "passed"
