#!/usr/bin/env bash
# A peer as a user would write it in a shell: sleep for the seconds left,
# then have xdotool move and click.
#   shell.sh FIRE_MS X Y     FIRE_MS: the moment, in ms since the epoch
set -euo pipefail
fire_ms=$1
now_us=$(date +%s%6N)
echo "sleeping $now_us"
left_us=$((fire_ms * 1000 - now_us))
if [ "$left_us" -gt 0 ]; then
  sleep "$(printf '%d.%06d' $((left_us / 1000000)) $((left_us % 1000000)))"
fi
xdotool mousemove "$2" "$3" click 1
