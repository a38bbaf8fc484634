#!/usr/bin/env bash
# The bench's per-document figures follow the documents, whatever ends them: a document given up
# before the renderer (its folder name is too long) gets none of the next one's pages.
#
#   bench/check_document_figures.sh FOLIVANT-BENCH WORK-FOLDER
set -euo pipefail
bench="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
work="$(realpath "$work")"  # as the bench names its synthetic documents
# 255 bytes without an extension: its folder, "…_", is one byte too long. It is never opened.
long="$work/$(printf 'x%.0s' {1..255})"
: >"$long"

"$bench" --summary --out "$work" --synthetic-pdf 2 "$long" >"$work/report" 2>"$work/stderr"

status=0
expect() {
  local header="$1" result="$2"
  if ! grep -F -x -A1 -- "$header" "$work/report" | grep -F -q -- "$result"; then
    echo "expected after \"$header\": \"$result\"" >&2
    status=1
  fi
}
expect "[0] $long" "result: lParam 1 (not every page written), pages 0 finished of 0 started"
expect "[1] $work/synthetic.pdf" "result: lParam 0 (every page written), pages 2 finished of 2 started"
grep -q '^RESULT pages=2 ' "$work/report" || { echo "expected 2 pages in the job" >&2; status=1; }
((status == 0)) || cat "$work/report" "$work/stderr" >&2
exit "$status"
