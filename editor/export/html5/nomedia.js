// No video or sound: nothing to cue, and the player starts at once.
function anCueMedia(t, playing) {}
function anStopMedia() {}
function displayIntro() { loadMedia(); }
