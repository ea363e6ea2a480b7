# Sourced with $build set to the build folder: the Wine environment of that
# build. The prefix is the build's own and throw-away; Wine gets a home folder
# of its own so that it never writes links or menu entries into the real
# user's files.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# With no sound card ALSA has nothing to play on, and Wine's ALSA driver only
# prints the ALSA library's complaints about it at every start: the driver is
# left out then, and sound goes to a PulseAudio server where one runs.
if ! grep -qs '^ *[0-9]' /proc/asound/cards; then
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winealsa.drv=d"
fi
export WINEARCH=win64
export HOME="$build/wine-home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
mkdir -p "$HOME"
