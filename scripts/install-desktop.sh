#!/usr/bin/env bash
# Tells this user's desktop that the shell opens corvelind:// links: installs the desktop
# entry (its Exec line naming the program) and the icon under $XDG_DATA_HOME, and makes
# the entry the handler of x-scheme-handler/corvelind with the desktop's own tools.
# Usage: scripts/install-desktop.sh [PROGRAM]   (default: build/src/corvelind)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

program="${1:-$root/build/src/corvelind}"
if [ ! -x "$program" ]; then
  echo "install-desktop: $program is not an executable program" >&2
  exit 1
fi
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"

# A program in a build folder has no resource folder of its own: it is given the source tree
# that folder was configured from (as scripts/run.sh does). An installed one finds its own.
resources=""
for dir in "$(dirname "$program")" "$(dirname "$(dirname "$program")")"; do
  if [ -f "$dir/CMakeCache.txt" ]; then
    resources="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt")"
    break
  fi
done

# The Exec line is read by the desktop's own parser: only plain paths go in, each quoted when
# it holds blanks.
exec_word() {
  if [[ ! "$1" =~ ^[A-Za-z0-9/._+=\ -]+$ ]]; then
    echo "install-desktop: the path $1 holds characters an Exec line would have to escape; use another folder" >&2
    exit 1
  fi
  if [[ "$1" == *" "* ]]; then printf '"%s"' "$1"; else printf '%s' "$1"; fi
}
exec_line="$(exec_word "$program") %u"
if [ -n "$resources" ]; then
  exec_line="/usr/bin/env $(exec_word "CORVELIND_RESOURCE_DIR=$resources") $exec_line"
fi

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data_home/applications"
icons="$data_home/icons/hicolor/128x128/apps"
mkdir -p "$apps" "$icons"

entry="$apps/corvelind.desktop"
tmp="$(mktemp --suffix=.desktop "$apps/.corvelind-XXXXXX")"
while IFS= read -r line; do
  if [[ "$line" == Exec=* ]]; then line="Exec=$exec_line"; fi
  printf '%s\n' "$line"
done < "$root/dist/corvelind.desktop" > "$tmp"
chmod 0644 "$tmp"
if command -v desktop-file-validate > /dev/null; then desktop-file-validate "$tmp"; fi
mv "$tmp" "$entry"
cp "$root/icons/128x128.png" "$icons/corvelind.png"

if command -v update-desktop-database > /dev/null; then update-desktop-database "$apps"; fi
xdg-mime default corvelind.desktop x-scheme-handler/corvelind
echo "install-desktop: $entry opens corvelind:// links with $program${resources:+, its resources from $resources}"
