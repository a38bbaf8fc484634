#!/usr/bin/env bash
# Collects real PDFs for the benchmark from Debian's documentation on this machine (nothing is
# downloaded) into DIR, and merges one of them into a 1000-page document for the memory check.
#
#   bench/prepare_documents.sh DIR
#
# Afterwards DIR holds the manuals that are there (gzipped ones unpacked) and pages1000.pdf.
set -euo pipefail

dir="${1:?usage: prepare_documents.sh DIR}"
mkdir -p "$dir"
command -v mutool >/dev/null || { echo "prepare_documents.sh: mutool is missing (mupdf-tools)" >&2; exit 2; }

# Manuals that Debian 12 packages install when their -doc or -dev package is present.
candidates=(
  /usr/share/doc/valgrind/valgrind_manual.pdf.gz
  /usr/share/doc/nettle-dev/nettle.pdf.gz
  /usr/share/doc/gnucobol3/gnucobol.pdf.gz
  /usr/share/doc/bzip2/manual.pdf.gz
  /usr/share/doc/libtasn1-doc/libtasn1.pdf
  /usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz
  /usr/share/doc/fontconfig/fontconfig-user.pdf.gz
)
found=()
for source in "${candidates[@]}"; do
  [[ -f "$source" ]] || continue
  name="$(basename "$source" .gz)"
  case "$source" in
    *.gz) zcat "$source" >"$dir/$name" ;;
    *) cp "$source" "$dir/$name" ;;
  esac
  pages=$(mutool info "$dir/$name" 2>/dev/null | sed -n 's/^Pages: *//p')
  echo "$dir/$name: ${pages:-?} pages"
  [[ -n "$pages" ]] && found+=("$dir/$name:$pages")
done
((${#found[@]})) || { echo "prepare_documents.sh: no PDF manuals found under /usr/share/doc" >&2; exit 1; }

# The longest one, repeated until 1000 pages.
longest="" longest_pages=0
for entry in "${found[@]}"; do
  pages="${entry##*:}"
  ((pages > longest_pages)) && { longest="${entry%:*}"; longest_pages=$pages; }
done
args=() left=1000
while ((left > longest_pages)); do args+=("$longest"); left=$((left - longest_pages)); done
args+=("$longest" "1-$left")
mutool merge -o "$dir/pages1000.pdf" "${args[@]}"
echo "$dir/pages1000.pdf: $(mutool info "$dir/pages1000.pdf" | sed -n 's/^Pages: *//p') pages (from $(basename "$longest"))"
