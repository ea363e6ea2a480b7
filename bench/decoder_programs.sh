#!/usr/bin/env bash
# Decodes ten minutes of 44.1 kHz stereo AAC (raw packets, as an MP4 holds
# them) and of 48 kHz stereo AC-3 through the decoder programs "aacdec3" and
# "a52dec3" (under Wine), a packet written and its samples read at a time as
# the FFmpeg reader does, beside ffmpeg decoding the same files
# (`ffmpeg -threads 1 -i F -f null -`), taking turns for a few rounds, and
# prints the median multiple of real time of each in wall-clock time: ours
# counts two processes, the pipes between them and the program's start.
# Run after tools/build.
#
#   bench/decoder_programs.sh [MINUTES] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
minutes=${1:-10}
rounds=${2:-3}
seconds=$((minutes * 60))
export KESTROVA_COMPONENTS_DIR="Z:$build/components"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source="aevalsrc=0.3*sin(2*PI*(440+20*sin(t))*t)+0.05*random(0)|0.3*sin(2*PI*660*t)+0.1*sin(2*PI*5000*t):s=%d:d=$seconds"
ffmpeg -hide_banner -nostdin -loglevel error -f lavfi -i "$(printf "$source" 44100)" -c:a aac -b:a 160k \
  -f adts "$work/music.aac"
ffmpeg -hide_banner -nostdin -loglevel error -f lavfi -i "$(printf "$source" 48000)" -c:a ac3 -b:a 192k \
  -f ac3 "$work/music.ac3"
# The packets as the programs get them: AAC without its ADTS headers.
python3 - "$work" <<'PY'
import json, struct, subprocess, sys
work = sys.argv[1]
for name, strip in (("music.aac", True), ("music.ac3", False)):
    info = json.loads(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=pos,size", "-of", "json",
                                      "%s/%s" % (work, name)], capture_output=True, text=True).stdout)
    data = open("%s/%s" % (work, name), "rb").read()
    with open("%s/%s.pk" % (work, name), "wb") as f:
        for k in info["packets"]:
            p = data[int(k["pos"]):int(k["pos"]) + int(k["size"])]
            if strip:
                p = p[7 if p[1] & 1 else 9:]
            f.write(struct.pack("<I", len(p)) + p)
PY
win() { echo "Z:${1//\//\\}"; }

ours() {
  "$build/wine-run" "$build/bench/bench_decoder_program.exe" "$@" | sed -n 's/.*: \([0-9.]*\) x real time.*/\1/p'
}
theirs() {
  local t
  t=$(ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i "$1" -f null - 2>&1 | grep -o 'rtime=[0-9.]*' | cut -d= -f2)
  python3 -c "print($seconds / max($t, 1e-9))"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%d minutes of stereo sound, a packet at a time, wall clock, medians of %d rounds\n' "$minutes" "$rounds"
for codec in aac a52; do
  o="" t=""
  for ((r = 0; r < rounds; ++r)); do
    if [ $codec = aac ]; then
      o+=" $(ours aac 44100 2 "$(win "$work/music.aac.pk")")"
      t+=" $(theirs "$work/music.aac")"
    else
      o+=" $(ours a52 48000 "$(win "$work/music.ac3.pk")")"
      t+=" $(theirs "$work/music.ac3")"
    fi
  done
  mo=$(median $o)
  mt=$(median $t)
  python3 -c "print('%-4s ours %6.0fx real time   ffmpeg %6.0fx real time   ratio %.2fx' % ('$codec', $mo, $mt, $mo / $mt))"
done
