// The frame loop: draws the active composition at the time since the
// start, loops at its end, and stops on its last frame after the loop count
// (0 loops for ever). The time is the page's clock when the frame is drawn:
// the time stamp a frame callback is handed is when the browser began that
// frame, which a browser that makes few frames (in the background, headless,
// on virtual time) leaves far behind the clock.
function anStartPlayer() {
  player.running = true;
  player.loopsDone = 0;
  player.startTime = performance.now();
  requestAnimationFrame(anFrame);
}

function anFrame() {
  if (!player.running) return;
  var now = performance.now();
  var duration = project.active().duration;
  var t = now - player.startTime;
  if (t >= duration) {
    player.loopsDone++;
    if (duration <= 0 || (project.loops > 0 && player.loopsDone >= project.loops)) {
      player.running = false;
      anStopMedia();
      anDrawFrame(Math.max(duration, 0));
      return;
    }
    anStopMedia();
    player.startTime = now;
    t = 0;
  }
  anCueMedia(t, true);
  anDrawFrame(t);
  requestAnimationFrame(anFrame);
}
