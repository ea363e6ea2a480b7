#!/usr/bin/env bash
# The echo, chorus, flanger and reverb over ten minutes of 44.1 kHz stereo
# float on one core: the delay-effect benchmark (under Wine) beside ffmpeg's
# nearest filters on the same samples, in multiples of real time,
# alternating ours and ffmpeg's for a few rounds and printing the medians.
# Each side's figure leaves out reading the samples: ours takes off a run
# that only pulls the source, ffmpeg's a run through anull. Processor time
# on both sides. Run after tools/build.
#   echo:    LEchoEffect 50 %, 100 ms (feedback) -> aecho, one repeat of 100 ms at 0.5
#   chorus:  LChorusEffect defaults (two voices) -> chorus, two voices at 40 ms
#   flanger: LFlangerEffect defaults             -> flanger, 5 ms swept by 3.5 ms
#   reverb:  LReverbEffect "Auditorium" (8 combs and 4 allpasses a side)
#            -> aecho with eight repeats at the combs' delays
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
seconds=${1:-600}
rounds=${2:-3}
bench="$build/bench/bench_audio_delay.exe"
source "$root/bench/bench_audio_effects.sh"

names=("echo" "chorus" "flanger" "reverb")
modes=("echo" "chorus" "flanger" "reverb")
filters=(
  "aecho=in_gain=1:out_gain=1:delays=100:decays=0.5"
  "chorus=in_gain=1:out_gain=1:delays=40|40:decays=0.7|0.35:speeds=0.375|0.625:depths=2|2"
  "flanger=delay=5:depth=3.5:speed=0.5:width=60"
  "aecho=in_gain=1:out_gain=0.5:delays=25|27|29|31|32|34|35|37:decays=0.8|0.8|0.8|0.8|0.8|0.8|0.8|0.8"
)
run_audio_effect_bench 10 name
