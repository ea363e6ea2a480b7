// Media: videos and sounds follow the player's time (each from its
// object's start), and the "Press to play" intro starts playing on a click
// (browsers play sound only after the user asked for it).
function anForEachMedia(objects, t, depth, f) {
  if (depth > 16) return;
  for (var i = 0; i < objects.length; i++) {
    var object = objects[i];
    if (object.type == AN_TYPE_OBJECT_COMPOSITION) {
      var nested = project.compositions[object.composition];
      if (nested) anForEachMedia(nested.objects, anIsActive(object, t) ? t - object.start : -1, depth + 1, f);
      continue;
    }
    if (object.type != AN_TYPE_OBJECT_VIDEO && object.type != AN_TYPE_OBJECT_SOUND) continue;
    var element = document.getElementById(object.id);
    if (element) f(element, object, t >= 0 && anIsActive(object, t) ? (t - object.start) / 1000 : -1);
  }
}

// Seeks (and, when playing, plays) every medium active at t; pauses the rest.
function anCueMedia(t, playing) {
  anForEachMedia(project.active().objects, t, 0, function(element, object, position) {
    if (position < 0) {
      if (!element.paused) element.pause();
      return;
    }
    if (!playing) {
      if (!element.paused) element.pause();
      if (Math.abs(element.currentTime - position) > 0.001) element.currentTime = position;
      return;
    }
    if (element.paused || Math.abs(element.currentTime - position) > 0.3) element.currentTime = position;
    if (element.paused) {
      var started = element.play();
      if (started && started.catch) started.catch(function() {});
    }
  });
}

function anStopMedia() {
  anForEachMedia(project.active().objects, -1, 0, function(element) {
    if (!element.paused) element.pause();
  });
}

function displayIntro() {
  anInitPlayer();
  var ctx = player.context, canvas = player.canvas;
  ctx.save();
  ctx.fillStyle = 'rgba(0, 0, 0, 1)';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.fillStyle = 'rgba(255, 255, 255, 1)';
  ctx.font = Math.max(12, Math.round(canvas.height / 12)) + 'px Arial';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText('Press to play', canvas.width / 2, canvas.height / 2);
  ctx.restore();
  canvas.style.cursor = 'pointer';
  canvas.onclick = function() {
    canvas.onclick = null;
    canvas.style.cursor = '';
    loadMedia();
  };
}
