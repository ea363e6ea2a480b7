# Sourced by the sound-effect benchmarks (bench/audio_delay.sh,
# bench/audio_dynamics.sh). The script sets build, seconds, rounds, bench
# (the benchmark program, which takes seconds, a mode and an optional raw
# output path) and the arrays names, modes and filters (ours by mode beside
# ffmpeg's filter chain), then calls run_audio_effect_bench with the width of
# the filter column and "chain" or "name" for what that column shows.
#
# The bench writes its sound once as raw float for ffmpeg; then ours and
# ffmpeg take turns for the rounds, on one core, and the medians are printed
# in multiples of real time. Each side's figure leaves out reading the
# samples: ours takes off a run that only pulls the source, ffmpeg's a run
# through anull. Processor time on both sides.

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

run_audio_effect_bench() {  # filter column width, chain|name
  # work and raw stay global: the exit trap removes the folder
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  raw="$work/sound.f32"
  "$build/wine-run" "$bench" "$seconds" copy "$(winepath -w "$raw" 2>/dev/null || echo "$raw")" >/dev/null

  ours_seconds() {  # mode -> processor seconds the bench reports for the chain
    taskset -c 0 "$build/wine-run" "$bench" "$seconds" "$1" | awk '{ print $(NF - 4) }'
  }
  ffmpeg_seconds() {  # filter chain -> user CPU seconds of the whole ffmpeg run
    taskset -c 0 ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
      -f f32le -ar 44100 -ac 2 -i "$raw" -af "$1" -f null - 2>&1 | grep -o 'utime=[0-9.]*' | cut -d= -f2
  }

  local -A ours theirs
  local r i o t copy base column
  for ((r = 0; r < rounds; ++r)); do
    copy=$(ours_seconds copy)
    base=$(ffmpeg_seconds anull)
    for i in "${!modes[@]}"; do
      o=$(ours_seconds "${modes[$i]}")
      t=$(ffmpeg_seconds "${filters[$i]}")
      ours[$i]+=" $(python3 -c "print($seconds / max($o - $copy, 1e-3))")"
      theirs[$i]+=" $(python3 -c "print($seconds / max($t - $base, 1e-3))")"
    done
  done

  printf '%d s of 44.1 kHz stereo, one core, multiples of real time (higher is faster), medians of %d rounds\n' \
    "$seconds" "$rounds"
  printf "%-8s %10s  %-${1}s %10s %8s\n" effect ours "ffmpeg" ffmpeg "ratio"
  for i in "${!modes[@]}"; do
    o=$(median ${ours[$i]})
    t=$(median ${theirs[$i]})
    if [ "$2" = name ]; then column=${filters[$i]%%=*}; else column=${filters[$i]}; fi
    python3 -c "print('%-8s %9.0fx  %-${1}s %9.0fx %7.2fx' % ('${names[$i]}', $o, '$column', $t, $o / $t))"
  done
}
