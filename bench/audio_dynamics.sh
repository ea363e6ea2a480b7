#!/usr/bin/env bash
# The peak limiter (ceiling 32767/32768) behind a gain of 2 over ten minutes
# of 44.1 kHz stereo float on one core: the audio dynamics benchmark (under
# Wine) beside ffmpeg's volume and alimiter filters on the same samples, in
# multiples of real time, alternating ours and ffmpeg's for a few rounds and
# printing the medians. Each side's figure leaves out reading the samples:
# ours takes off a run that only pulls the source, ffmpeg's a run through
# anull. Processor time on both sides. Run after tools/build.
#   limiter: LLimiterEffect after LAmplifyEffect 2.0 -> volume=2,alimiter=limit=0.9999695:level=0
# The gain alone costs less than the processor clocks' resolution (about
# 10 ms for the whole ten minutes) on both sides, so it has no row.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
seconds=${1:-600}
rounds=${2:-3}
bench="$build/bench/bench_audio_dynamics.exe"
source "$root/bench/bench_audio_effects.sh"

names=("limiter")
modes=("limit")
filters=("volume=2,alimiter=limit=0.9999695:level=0")
run_audio_effect_bench 45 chain
