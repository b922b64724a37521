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
# The Exec line is read by the desktop's own parser: only a plain path goes in, quoted when
# it holds blanks.
if [[ ! "$program" =~ ^[A-Za-z0-9/._+\ -]+$ ]]; then
  echo "install-desktop: the path $program holds characters an Exec line would have to escape; install the program elsewhere" >&2
  exit 1
fi
exec_program="$program"
if [[ "$program" == *" "* ]]; then exec_program="\"$program\""; fi

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data_home/applications"
icons="$data_home/icons/hicolor/128x128/apps"
mkdir -p "$apps" "$icons"

entry="$apps/corvelind.desktop"
tmp="$(mktemp --suffix=.desktop "$apps/.corvelind-XXXXXX")"
while IFS= read -r line; do
  if [[ "$line" == Exec=* ]]; then line="Exec=$exec_program %u"; fi
  printf '%s\n' "$line"
done < "$root/dist/corvelind.desktop" > "$tmp"
chmod 0644 "$tmp"
if command -v desktop-file-validate > /dev/null; then desktop-file-validate "$tmp"; fi
mv "$tmp" "$entry"
cp "$root/icons/128x128.png" "$icons/corvelind.png"

if command -v update-desktop-database > /dev/null; then update-desktop-database "$apps"; fi
xdg-mime default corvelind.desktop x-scheme-handler/corvelind
echo "install-desktop: $entry opens corvelind:// links with $program"
