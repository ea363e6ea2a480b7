# Sourced by the benchmarks that show windows, with $root and $build set:
# the build's Wine environment and a virtual display of their own, both
# ended when the benchmark ends.
source "$root/tools/wine-env.sh"
source "$root/tools/xvfb.sh"
kestrova_start_xvfb || exit 1
kestrova_end_bench_display() {
  wineserver -k >/dev/null 2>&1 || true
  kestrova_stop_xvfb
}
trap kestrova_end_bench_display EXIT
