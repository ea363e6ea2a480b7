# Sourced with $build set to the build folder: the Wine environment of that
# build. The prefix is the build's own and throw-away; Wine gets a home folder
# of its own so that it never writes links or menu entries into the real
# user's files.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
export HOME="$build/wine-home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
mkdir -p "$HOME"
