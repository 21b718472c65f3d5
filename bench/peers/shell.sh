#!/usr/bin/env bash
# A peer as a user would write it in a shell: sleep for the seconds left,
# then have xdotool move and click.
#   shell.sh LEAD_MS X Y
# It takes the moment LEAD_MS ahead (ms since the epoch, said on stdout as
# `fire MS`) and sleeps until it.
set -euo pipefail
now_us=$(date +%s%6N)
fire_ms=$((now_us / 1000 + $1))
echo "fire $fire_ms"
left_us=$((fire_ms * 1000 - now_us))
if [ "$left_us" -gt 0 ]; then
  sleep "$(printf '%d.%06d' $((left_us / 1000000)) $((left_us % 1000000)))"
fi
xdotool mousemove "$2" "$3" click 1
