#!/usr/bin/env bash
# A worker whose writes are slow (a busy machine, a slow network folder) or never answer (a file
# system that has hung), made so by delaying every write of the worker thread under strace.
# - Slow, 2 s a write: the window is closed and the session ends (SIGTERM) right after. The
#   page in progress is waited for however the program is ended: it ends with status 0 and
#   whole page files only.
# - Never answering: the window is closed. The worker is given up after a few seconds and the
#   program ends, leaving nothing of the page in progress under any name.
#
# slow_worker.sh PROGRAM MAKE_DOCUMENT WORK_FOLDER
set -u
source "$(dirname "$0")/x_session.sh" "$@"
MAKER=$2
command -v strace >/dev/null || { echo "strace is missing (scripts/install-deps.sh installs it)"; exit 77; }
# Attaching to a running process needs ptrace, which some sandboxes refuse.
sleep 10 &
PIDS+=($!)
timeout 1 strace -qq -o /dev/null -p $! 2>/dev/null
[ $? -eq 124 ] || { echo "strace cannot attach to a process here"; exit 77; }

"$MAKER" pdf "$WORK/pages.pdf" 300 || fail "cannot make the document"
start_xvfb

# The job's worker: the program's thread at nice 19.
worker_tid() { ps -L -o tid=,ni= -p "$1" 2>/dev/null | awk '$2 == 19 { print $1; exit }'; }
has_worker() { [ -n "$(worker_tid "$1")" ]; }

# job NAME DELAY_US: the program in WORK/NAME converting pages.pdf, every write of its worker
# delayed by DELAY_US once a page has been written. Sets PROGRAM_PID and FOLDER.
job() {
  local docs=$WORK/$1
  mkdir -p "$docs"
  cp "$WORK/pages.pdf" "$docs/"
  start_program "$docs" "$1"
  PROGRAM_PID=$STARTED_PID
  wait_for 20 "the main window shows" has_main_window
  MAIN=$(main_windows)
  convert_one pages.pdf
  wait_for 20 "the worker runs" has_worker "$PROGRAM_PID"
  FOLDER=$docs
  some_page() { [ -n "$(find "$FOLDER" -name '0.jpg')" ]; }
  wait_for 30 "a page is written" some_page
  strace -qq -o /dev/null -e trace=write -e inject=write:delay_enter="$2" -p "$(worker_tid "$PROGRAM_PID")" &
  STRACE_PID=$!
  PIDS+=("$STRACE_PID")
  # The first delayed write shows as the worker's stop in the system.
  traced() { grep -q '^TracerPid:[[:space:]]*[1-9]' "/proc/$PROGRAM_PID/task/$(worker_tid "$PROGRAM_PID")/status"; }
  wait_for 10 "strace holds the worker" traced
  sleep 1
}

# only_whole_pages NAME: the document's folder holds whole page files only.
only_whole_pages() {
  whole_pages_only "$1" "$(find "$FOLDER" -type d -name pages_pdf)"
  log "$1: $WHOLE_PAGES whole pages, nothing else"
}

job slow 2000000
close_through_exit_question
wait_for 10 "the main window has gone" no_main_window
kill -s TERM "$PROGRAM_PID"
wait_exit "$PROGRAM_PID" 100
[ "$EXIT_STATUS" -eq 0 ] || fail "slow: the program ended with status $EXIT_STATUS"
only_whole_pages slow

job hung 600000000
close_through_exit_question
# The process has ended once its main thread has; strace still holds the given-up worker, as a
# hung file system would, until it lets go.
main_thread_ended() { ended "$PROGRAM_PID" || grep -q '^State:[[:space:]]*Z' "/proc/$PROGRAM_PID/status"; }
wait_for 30 "the program has ended" main_thread_ended
kill "$STRACE_PID"
wait_exit "$PROGRAM_PID" 10
[ "$EXIT_STATUS" -eq 0 ] || fail "hung: the program ended with status $EXIT_STATUS"
only_whole_pages hung
log "passed"
