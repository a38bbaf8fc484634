#!/usr/bin/env bash
# Runs the same documents through folivant-bench, `mutool draw` and `pdftoppm` at the same
# resolution (72 dpi × level) and prints wall time, time per page and peak memory side by side,
# then the jobs' times as ratios to MuPDF's own PNG run and to `pdftoppm -jpeg`.
#
#   bench/compare.sh [--level 1|2|3] [--formats "jpg png bmp"] [--bench PATH] [--old PATH]
#                    [--runs N] [--keep] FILE...
#
# Every run is a whole process, timed from outside (wall clock; peak RSS from GNU time, when the
# Debian package `time` is there), so folivant-bench's start-up counts as much as mutool's.
# --old adds the jobs of another folivant-bench (an older build) to every round. --runs N
# repeats each document's round N times, every tool once a round in turn, and shows medians;
# `pdftoppm -png`, slow and only there for comparison, runs in the first round alone.
# pdftoppm reads no XPS: those rows say so.
set -euo pipefail

level=2
formats="jpg png bmp"
bench=""
old=""
runs=1
keep=0
files=()
while (($#)); do
  case "$1" in
    --level) level="$2"; shift 2 ;;
    --formats) formats="$2"; shift 2 ;;
    --bench) bench="$2"; shift 2 ;;
    --old) old="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    -*) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
((${#files[@]})) || { echo "compare.sh: no documents" >&2; exit 2; }
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "compare.sh: --runs takes a positive number" >&2; exit 2; }

here="$(cd "$(dirname "$0")" && pwd)"
if [[ -z "$bench" ]]; then
  for candidate in "$here/../build/bench/folivant-bench" "$here/../build-bench/bench/folivant-bench"; do
    [[ -x "$candidate" ]] && { bench="$candidate"; break; }
  done
fi
[[ -x "$bench" ]] || { echo "compare.sh: folivant-bench not found; build it or pass --bench" >&2; exit 2; }
[[ -z "$old" || -x "$old" ]] || { echo "compare.sh: --old $old is not a program" >&2; exit 2; }
for tool in mutool pdftoppm; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (mupdf-tools, poppler-utils)" >&2; exit 2; }
done
have_time=0
[[ -x /usr/bin/time ]] && have_time=1

dpi=$((72 * level))
work="$(mktemp -d)"
((keep)) || trap 'rm -rf "$work"' EXIT

# Per tool of the current document: the times (ms) and peaks (MB) of its runs, and a note.
declare -A times peaks notes
# Per tool, over all documents: the sum of the medians, and of the pages it ran on.
declare -A total_ms total_pages

# measure KEY OUTDIR COMMAND...: one timed process.
measure() {
  local key="$1" outdir="$2"; shift 2
  rm -rf "$outdir"; mkdir -p "$outdir"
  local start end status=0
  start=$(date +%s%N)
  if ((have_time)); then
    /usr/bin/time -f '%M' -o "$work/rss" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
  else
    "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
  fi
  end=$(date +%s%N)
  times[$key]+="$(((end - start) / 1000000)) "
  ((have_time)) && peaks[$key]+="$(awk 'END { printf "%.1f", $1 / 1024 }' "$work/rss") "
  # folivant-bench's own view: its pages against MuPDF's part of them, by wall and processor time.
  notes[$key]=$(sed -n 's/^RESULT.* ratio=\([0-9.]*\).* cpu_ratio=\([0-9.]*\).*/ours\/MuPDF \1 wall, \2 cpu/p' "$work/stdout")
  ((status == 0)) || notes[$key]+=" exit $status"
  return 0
}

median() { tr ' ' '\n' <<<"$1" | awk NF | sort -n | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b > 0) printf "%.2f", a / b; else printf "-" }'; }

# Pages as MuPDF counts them, for PDF and XPS alike.
echo 'print(new Document(scriptArgs[0]).countPages())' >"$work/count.js"
count_pages() { mutool run "$work/count.js" "$1" 2>/dev/null || true; }

keys=()
for format in $formats; do keys+=("new $format"); done
if [[ -n "$old" ]]; then for format in $formats; do keys+=("old $format"); done; fi
keys+=("mutool draw png" "pdftoppm -jpeg" "pdftoppm -png")

label() {
  case "$1" in
    new\ *) echo "folivant-bench ${1#new }" ;;
    old\ *) echo "old folivant-bench ${1#old }" ;;
    *) echo "$1" ;;
  esac
}

# print_ratios MS_OF: the jobs against `mutool draw` PNG and `pdftoppm -jpeg`; MS_OF is a
# function that prints a tool's milliseconds.
print_ratios() {
  local of="$1" mutool_ms pdftoppm_ms key
  mutool_ms=$($of "mutool draw png")
  pdftoppm_ms=$($of "pdftoppm -jpeg")
  printf '  %-28s %14s %14s\n' "job" "/ mutool png" "/ pdftoppm -jpeg"
  for key in "${keys[@]}"; do
    case "$key" in new\ *|old\ *) ;; *) continue ;; esac
    printf '  %-28s %14s %14s\n' "$(label "$key")" "$(ratio "$($of "$key")" "$mutool_ms")" \
      "$(ratio "$($of "$key")" "$pdftoppm_ms")"
  done
}
document_ms() { median "${times[$1]:-}"; }
overall_ms() { echo "${total_ms[$1]:-}"; }

echo "level $level: $dpi dpi; times are whole processes, wall clock; $runs round(s), medians"
for file in "${files[@]}"; do
  pages=$(count_pages "$file")
  if ! [[ "$pages" =~ ^[0-9]+$ ]] || ((pages < 1)); then
    echo; echo "$file: MuPDF counts no pages; skipped"; continue
  fi
  times=() peaks=() notes=()
  xps=0
  case "${file,,}" in *.xps|*.oxps) xps=1 ;; esac
  loads=""
  for ((round = 1; round <= runs; round++)); do
    loads+="$(cut -d' ' -f1 /proc/loadavg) "
    for format in $formats; do
      measure "new $format" "$work/new-$format" \
        "$bench" --summary --level "$level" --format "$format" --out "$work/new-$format" "$file"
      [[ -n "$old" ]] && measure "old $format" "$work/old-$format" \
        "$old" --summary --level "$level" --format "$format" --out "$work/old-$format" "$file"
    done
    measure "mutool draw png" "$work/mutool" mutool draw -q -r "$dpi" -o "$work/mutool/%d.png" "$file"
    if ((!xps)); then
      measure "pdftoppm -jpeg" "$work/pdftoppm-jpeg" pdftoppm -r "$dpi" -jpeg "$file" "$work/pdftoppm-jpeg/p"
      ((round == 1)) && measure "pdftoppm -png" "$work/pdftoppm-png" pdftoppm -r "$dpi" -png "$file" "$work/pdftoppm-png/p"
    fi
  done

  echo
  echo "$(basename "$file"): $pages pages (load average ${loads% } on $(nproc) CPUs)"
  printf '  %-28s %9s %9s %9s\n' tool total_ms ms/page peak_MB
  for key in "${keys[@]}"; do
    if ((xps)) && [[ "$key" == pdftoppm* ]]; then
      printf '  %-28s %s\n' "$key" "skipped: pdftoppm reads no XPS"; continue
    fi
    ms=$(median "${times[$key]:-}")
    [[ -n "$ms" ]] || continue
    peak=$(median "${peaks[$key]:-}"); peak=${peak:--}
    printf '  %-28s %9.0f %9.1f %9s  %s\n' "$(label "$key")" "$ms" "$(awk -v ms="$ms" -v n="$pages" 'BEGIN { print ms / n }')" \
      "$peak" "${notes[$key]:-}"
    # The totals compare tools on the same documents: XPS only counts where every tool ran.
    if ((!xps)); then
      total_ms[$key]=$(awk -v a="${total_ms[$key]:-0}" -v b="$ms" 'BEGIN { print a + b }')
      total_pages[$key]=$((${total_pages[$key]:-0} + pages))
    fi
  done
  print_ratios document_ms
done

if ((${#total_ms[@]})); then
  echo
  echo "all PDF documents together (${total_pages["mutool draw png"]:-0} pages; sums of the medians):"
  print_ratios overall_ms
fi
((keep)) && echo && echo "outputs kept in $work"
exit 0
