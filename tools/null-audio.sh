# Sourced with $build set: kestrova_start_null_audio starts a private sound
# server whose only output is a null sink, and points Wine's sound driver at
# it (PULSE_SERVER), so that the players play for real, in real time, with no
# speaker. Its capture source is a steady 440 Hz tone (the default source),
# so that the recorders record something known with no microphone.
# kestrova_stop_null_audio stops it. The ALSA null device would not
# do: it takes sound as fast as it is given, so positions run ahead of time.
kestrova_start_null_audio() {
  local dir="$build/null-audio"
  rm -rf "$dir"
  mkdir -p "$dir/home" "$dir/runtime"
  chmod 700 "$dir/runtime"
  cat >"$dir/null.pa" <<PA
load-module module-null-sink sink_name=kestrova_null sink_properties=device.description=Null
set-default-sink kestrova_null
load-module module-null-sink sink_name=kestrova_mic sink_properties=device.description=Microphone
load-module module-sine sink=kestrova_mic frequency=440
set-default-source kestrova_mic.monitor
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
PA
  # The server gets a home and runtime folder of its own: it never reads or
  # writes the user's sound settings.
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home" \
    pulseaudio -n -F "$dir/null.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --disable-shm=yes --log-target=file:"$dir/log" </dev/null >/dev/null 2>&1 &
  KESTROVA_AUDIO_PID=$!
  local i
  for i in $(seq 50); do
    [ -S "$dir/native" ] && { export PULSE_SERVER="unix:$dir/native"; return 0; }
    kill -0 "$KESTROVA_AUDIO_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "could not start the null sound server (pulseaudio); see $dir/log" >&2
  return 1
}

kestrova_stop_null_audio() {
  [ -n "${KESTROVA_AUDIO_PID:-}" ] && kill "$KESTROVA_AUDIO_PID" 2>/dev/null || true
  KESTROVA_AUDIO_PID=
}
