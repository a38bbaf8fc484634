#!/usr/bin/env bash
# A job while every processor is busy with ordinary-priority work: one endless loop per
# processor, then a JPG job of folivant-bench (its worker at idle priority, as in the program)
# under a time limit. Prints how long the job took, or how many pages it wrote in the limit.
#
#   bench/busy_machine.sh [--bench PATH] [--pages N] [--level 1|2|3] [--limit SECONDS] [FILE]
#
# The job converts the first N pages (default 20) of FILE, or without FILE a synthetic PDF of
# N pages. The same job on the idle machine, just before, gives the scale.
set -euo pipefail

bench=""
pages=20
level=2
limit=300
file=""
while (($#)); do
  case "$1" in
    --bench) bench="$2"; shift 2 ;;
    --pages) pages="$2"; shift 2 ;;
    --level) level="$2"; shift 2 ;;
    --limit) limit="$2"; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    -*) echo "busy_machine.sh: unknown option $1" >&2; exit 2 ;;
    *) file="$1"; shift ;;
  esac
done
here="$(cd "$(dirname "$0")" && pwd)"
[[ -n "$bench" ]] || bench="$here/../build/bench/folivant-bench"
[[ -x "$bench" ]] || { echo "busy_machine.sh: folivant-bench not found; build it or pass --bench" >&2; exit 2; }

work="$(mktemp -d)"
busy=()
cleanup() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/doc"
if [[ -n "$file" ]]; then
  command -v mutool >/dev/null || { echo "busy_machine.sh: mutool is missing (mupdf-tools)" >&2; exit 2; }
  mutool merge -o "$work/doc/job.pdf" "$file" "1-$pages"
  job=("$work/doc/job.pdf")
else
  job=(--synthetic-pdf "$pages")
fi

# run NAME: one job into its own folder; prints seconds and pages written.
run() {
  local out="$work/$1" start end status=0
  mkdir -p "$out"
  start=$(date +%s%N)
  timeout "$limit" "$bench" --summary --level "$level" --format jpg --out "$out" "${job[@]}" >/dev/null 2>&1 || status=$?
  end=$(date +%s%N)
  local written; written=$(find "$out" -name '*.jpg' | wc -l)
  local seconds; seconds=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.1f", ns / 1e9 }')
  if ((status == 124)); then
    echo "  $1: limit of ${limit} s reached with $written of $pages pages written"
  elif ((status != 0)); then
    echo "  $1: $written of $pages pages in $seconds s, exit $status"
  else
    echo "  $1: $written of $pages pages in $seconds s"
  fi
}

cpus=$(nproc)
echo "$pages pages at level $level, JPG, $(basename "$bench") at $bench"
run idle
for ((i = 0; i < cpus; i++)); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done
sleep 1
echo "  ($cpus busy loops at ordinary priority; load average $(cut -d' ' -f1 /proc/loadavg))"
run busy
