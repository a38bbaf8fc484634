#!/usr/bin/env bash
# Runs the same documents through folivant-bench, `mutool draw` and `pdftoppm` at the same
# resolution (72 dpi × level) and prints wall time, time per page and peak memory side by side.
#
#   bench/compare.sh [--level 1|2|3] [--formats "jpg png bmp"] [--bench PATH] [--keep] FILE...
#
# Every run is a whole process, timed from outside (wall clock; peak RSS from GNU time, when the
# Debian package `time` is there),
# so folivant-bench's start-up counts as much as mutool's. MuPDF's own PNG (`mutool draw`) is
# the baseline for the PNG and JPG jobs; pdftoppm is the fastest well-known alternative.
# pdftoppm reads no XPS: those rows say so.
set -euo pipefail

level=2
formats="jpg png bmp"
bench=""
keep=0
files=()
while (($#)); do
  case "$1" in
    --level) level="$2"; shift 2 ;;
    --formats) formats="$2"; shift 2 ;;
    --bench) bench="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    -*) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
((${#files[@]})) || { echo "compare.sh: no documents" >&2; exit 2; }

here="$(cd "$(dirname "$0")" && pwd)"
if [[ -z "$bench" ]]; then
  for candidate in "$here/../build/bench/folivant-bench" "$here/../build-bench/bench/folivant-bench"; do
    [[ -x "$candidate" ]] && { bench="$candidate"; break; }
  done
fi
[[ -x "$bench" ]] || { echo "compare.sh: folivant-bench not found; build it or pass --bench" >&2; exit 2; }
for tool in mutool pdftoppm; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (mupdf-tools, poppler-utils)" >&2; exit 2; }
done
have_time=0
[[ -x /usr/bin/time ]] && have_time=1

dpi=$((72 * level))
work="$(mktemp -d)"
((keep)) || trap 'rm -rf "$work"' EXIT

# run LABEL PAGES OUTDIR COMMAND...: one timed process, one row of the table.
run() {
  local label="$1" pages="$2" outdir="$3"; shift 3
  rm -rf "$outdir"; mkdir -p "$outdir"
  local start end status=0
  start=$(date +%s%N)
  if ((have_time)); then
    /usr/bin/time -f '%M' -o "$work/rss" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
  else
    "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
  fi
  end=$(date +%s%N)
  local ms=$(((end - start) / 1000000))
  local peak="-"
  ((have_time)) && peak=$(awk 'END { printf "%.1f", $1 / 1024 }' "$work/rss")
  local note=""
  ((status == 0)) || note="exit $status"
  # folivant-bench's own view: its pages against MuPDF's part of them, by wall and by processor time.
  local extra; extra=$(sed -n 's/^RESULT.* ratio=\([0-9.]*\).* cpu_ratio=\([0-9.]*\).*/ours\/MuPDF \1 wall, \2 cpu/p' "$work/stdout")
  printf '  %-28s %9d %9.1f %9s  %s\n' "$label" "$ms" "$(awk -v ms="$ms" -v n="$pages" 'BEGIN { print ms / n }')" \
    "$peak" "$extra${note:+ $note}"
}

# Pages as MuPDF counts them, for PDF and XPS alike.
echo 'print(new Document(scriptArgs[0]).countPages())' >"$work/count.js"
count_pages() { mutool run "$work/count.js" "$1" 2>/dev/null || true; }

echo "level $level: $dpi dpi; times are whole processes, wall clock"
for file in "${files[@]}"; do
  pages=$(count_pages "$file")
  if ! [[ "$pages" =~ ^[0-9]+$ ]] || ((pages < 1)); then
    echo; echo "$file: MuPDF counts no pages; skipped"; continue
  fi
  echo
  echo "$(basename "$file"): $pages pages (load average $(cut -d' ' -f1 /proc/loadavg) on $(nproc) CPUs)"
  printf '  %-28s %9s %9s %9s\n' tool total_ms ms/page peak_MB
  for format in $formats; do
    run "folivant-bench $format" "$pages" "$work/folivant-$format" \
      "$bench" --summary --level "$level" --format "$format" --out "$work/folivant-$format" "$file"
  done
  run "mutool draw (png)" "$pages" "$work/mutool" mutool draw -q -r "$dpi" -o "$work/mutool/%d.png" "$file"
  case "${file,,}" in
    *.xps|*.oxps)
      printf '  %-28s %s\n' "pdftoppm" "skipped: pdftoppm reads no XPS" ;;
    *)
      run "pdftoppm -jpeg" "$pages" "$work/pdftoppm-jpeg" pdftoppm -r "$dpi" -jpeg "$file" "$work/pdftoppm-jpeg/p"
      run "pdftoppm -png" "$pages" "$work/pdftoppm-png" pdftoppm -r "$dpi" -png "$file" "$work/pdftoppm-png/p" ;;
  esac
done
((keep)) && echo && echo "outputs kept in $work"
exit 0
