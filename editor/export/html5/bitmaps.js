// Pictures and videos: the media element of index.html with the object's
// id, mapped into object space by the source matrix (or centred at the
// size the project gives media); a video with stacked alpha holds the
// colour in its upper half and the alpha as grey in its lower half.
var anStackedCanvas = null;

function anMediaMatrix(width, height) {
  var fw = width, fh = height;
  if (width > 1280 || height > 720) {
    var ratio = width / height;
    if (1280 / 720 <= ratio) { fw = 1280; fh = Math.max(1, Math.floor(1280 / ratio + 0.5)); }
    else { fh = 720; fw = Math.max(1, Math.floor(ratio * 720 + 0.5)); }
  }
  var s = Math.max(fw * 0.00078125, fh * 0.001388888888888889) / width;
  return [s, 0, 0, s, -width * s / 2, -height * s / 2];
}

function anMediaSize(element) {
  if (element.videoWidth) return { width: element.videoWidth, height: element.videoHeight };
  return { width: element.naturalWidth || element.width, height: element.naturalHeight || element.height };
}

// The colour of the upper half with the grey of the lower half as alpha.
function anUnstackAlpha(element, width, height) {
  var half = Math.floor(height / 2);
  if (!anStackedCanvas) anStackedCanvas = document.createElement('canvas');
  var c = anStackedCanvas;
  if (c.width != width || c.height != height) { c.width = width; c.height = height; }
  var ctx = c.getContext('2d', { willReadFrequently: true });
  ctx.clearRect(0, 0, width, height);
  ctx.drawImage(element, 0, 0);
  var colour = ctx.getImageData(0, 0, width, half);
  var alpha = ctx.getImageData(0, half, width, half);
  for (var p = 0; p < colour.data.length; p += 4) colour.data[p + 3] = alpha.data[p];
  ctx.clearRect(0, 0, width, height);
  ctx.putImageData(colour, 0, 0);
  return { source: c, width: width, height: half };
}

function anDrawBitmap(ctx, comp, object) {
  var element = document.getElementById(object.id);
  if (!element) return;
  var size = anMediaSize(element);
  if (!size.width || !size.height) return;
  // Full-canvas videos and the background picture cover the canvas.
  if (object.isFullscreen || object.id == '0') {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (object.id == '0') ctx.drawImage(element, 0, 0);
    else ctx.drawImage(element, 0, 0, player.canvas.width, player.canvas.height);
    return;
  }
  var source = element, height = size.height;
  if (object.isAlphaStacked) {
    var unstacked = anUnstackAlpha(element, size.width, size.height);
    source = unstacked.source;
    height = unstacked.height;
  }
  var m = object.sourceMatrix || anMediaMatrix(size.width, height);
  ctx.transform(m[0], m[1], m[2], m[3], m[4], m[5]);
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(source, 0, 0, size.width, height, 0, 0, size.width, height);
}

anObjectDrawers[AN_TYPE_OBJECT_IMAGE] = anDrawBitmap;
anObjectDrawers[AN_TYPE_OBJECT_VIDEO] = anDrawBitmap;
