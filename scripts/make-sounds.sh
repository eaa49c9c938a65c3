#!/usr/bin/env bash
# Makes the feedback sounds resources/sounds/{start,stop,complete}.mp3 from sine tones (sox + lame).
# The generated files are committed; run this again only to change the sounds.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/resources/sounds"
mkdir -p "$OUT"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# note FILE FREQUENCY_HZ SECONDS: one soft sine note with a short fade in and a longer fade out.
note() { sox -q -R -n -r 44100 -c 1 -b 16 "$1" synth "$3" sine "$2" vol 0.6 fade q 0.01 "$3" 0.08; }

# Start: two notes going up (A5, E6). Stop: the same going down. Complete: a rising major arpeggio.
note "$tmp/a5.wav" 880 0.11
note "$tmp/e6.wav" 1318.5 0.16
note "$tmp/e6s.wav" 1318.5 0.11
note "$tmp/a5l.wav" 880 0.16
note "$tmp/c6.wav" 1046.5 0.09
note "$tmp/e6c.wav" 1318.5 0.09
note "$tmp/g6.wav" 1568 0.22
sox -q -R "$tmp/a5.wav" "$tmp/e6.wav" "$tmp/start.wav"
sox -q -R "$tmp/e6s.wav" "$tmp/a5l.wav" "$tmp/stop.wav"
sox -q -R "$tmp/c6.wav" "$tmp/e6c.wav" "$tmp/g6.wav" "$tmp/complete.wav"

for name in start stop complete; do
  lame --quiet --noreplaygain -m m -b 64 "$tmp/$name.wav" "$OUT/$name.mp3"
done
ls -l "$OUT"
