# Sourced by the bench/*.sh scripts that time ffmpeg beside a benchmark. The
# script sets frames (the frame count) and work (a scratch folder).
bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# One 1920x1080 frame of the benchmarks' picture in $work/frame.raw, repeated
# by ffmpeg's input loop; --opaque for an alpha of 255 throughout.
write_bench_frame() {
  python3 "$bench_dir/bench_frames.py" "$work/frame.raw" "$@"
}

ffmpeg_seconds() {  # filter chain -> user CPU seconds of the whole ffmpeg run
  ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
    -f rawvideo -pix_fmt bgra -s 1920x1080 -stream_loop $((frames - 1)) -i "$work/frame.raw" \
    -vf "$1" -f null - 2>&1 | grep -o 'utime=[0-9.]*' | cut -d= -f2
}

# Prints the frames per second of one filter chain, less the cost in $base
# of a run that only reads and copies the frames.
ffmpeg_report() {  # label column width, label, filter chain
  local t
  t=$(ffmpeg_seconds "$3")
  python3 -c "print('ffmpeg    %-${1}s %8.1f fps  (whole run %.1f fps)' % ('$2:', $frames / max($t - $base, 1e-9), $frames / $t))"
}
