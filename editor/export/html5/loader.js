// Loading: every picture, video and sound the active composition shows,
// nested compositions included, is loaded before the player starts.
function anCollectMedia(objects, out, depth) {
  if (depth > 16) return;
  for (var i = 0; i < objects.length; i++) {
    var object = objects[i];
    if (object.type == AN_TYPE_OBJECT_COMPOSITION) {
      var nested = project.compositions[object.composition];
      if (nested) anCollectMedia(nested.objects, out, depth + 1);
      continue;
    }
    if (object.type != AN_TYPE_OBJECT_IMAGE && object.type != AN_TYPE_OBJECT_VIDEO && object.type != AN_TYPE_OBJECT_SOUND)
      continue;
    var element = document.getElementById(object.id);
    if (element && out.indexOf(element) < 0) out.push(element);
  }
}

function loadMedia() {
  anInitPlayer();
  var elements = [];
  anCollectMedia(project.active().objects, elements, 0);
  var waiting = elements.length + 1;
  function loaded(element) {
    if (element) {
      if (element.anLoaded) return;
      element.anLoaded = true;
    }
    if (--waiting == 0) anStartPlayer();
  }
  elements.forEach(function(element) {
    if (element.tagName == 'IMG') {
      if (element.complete) loaded(element);
      else element.onload = element.onerror = function() { loaded(element); };
      return;
    }
    if (element.readyState >= 3) {
      loaded(element);
      return;
    }
    element.addEventListener('canplaythrough', function() { loaded(element); });
    element.addEventListener('error', function() { loaded(element); });
    element.preload = 'auto';
    element.load();
  });
  loaded(null);
}
