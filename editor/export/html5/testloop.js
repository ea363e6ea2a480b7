// For checks only: in place of the frame loop, draws the times the page's
// address lists ("#times=0,500,1500"), each once its videos have seeked,
// and writes every canvas as a PNG data address into the page
// (<pre id="anFrame0">...), then <div id="anDone">. Script errors are
// written into the page too (<pre class="anError">).
window.addEventListener('error', function(event) {
  var pre = document.createElement('pre');
  pre.className = 'anError';
  pre.textContent = 'error: ' + event.message + ' at ' + event.filename + ':' + event.lineno;
  document.body.appendChild(pre);
});

function anSeekAndWait(t, then) {
  var waiting = 1;
  function one() { if (--waiting == 0) then(); }
  anForEachTestMedia(t, function(element, position) {
    // Seeks even to the time it shows: a video that never played may not
    // have decoded its first picture yet.
    if (!element.paused) element.pause();
    waiting++;
    element.addEventListener('seeked', function handler() {
      element.removeEventListener('seeked', handler);
      // A frame is shown once the seek has decoded it.
      setTimeout(one, 50);
    });
    element.currentTime = position;
  });
  one();
}

function anForEachTestMedia(t, f) {
  (function walk(objects, t, depth) {
    if (depth > 16) return;
    for (var i = 0; i < objects.length; i++) {
      var object = objects[i];
      if (object.type == AN_TYPE_OBJECT_COMPOSITION) {
        var nested = project.compositions[object.composition];
        if (nested && anIsActive(object, t)) walk(nested.objects, t - object.start, depth + 1);
        continue;
      }
      if (object.type != AN_TYPE_OBJECT_VIDEO || !anIsActive(object, t)) continue;
      var element = document.getElementById(object.id);
      if (element) f(element, (t - object.start) / 1000);
    }
  })(project.active().objects, t, 0);
}

function anStartPlayer() {
  var match = /times=([0-9.,]+)/.exec(location.hash);
  var times = match ? match[1].split(',').map(Number) : [0];
  var i = 0;
  function next() {
    if (i == times.length) {
      var done = document.createElement('div');
      done.id = 'anDone';
      document.body.appendChild(done);
      return;
    }
    var t = times[i];
    anSeekAndWait(t, function() {
      anDrawFrame(t);
      var pre = document.createElement('pre');
      pre.id = 'anFrame' + i;
      pre.textContent = player.canvas.toDataURL('image/png');
      document.body.appendChild(pre);
      i++;
      next();
    });
  }
  next();
}
