// Player core: object kinds, player state, background, key interpolation,
// transforms and the drawing of a composition at a time.
var AN_TYPE_OBJECT_COMPOSITION = 1000;
var AN_TYPE_OBJECT_IMAGE = 1001;
var AN_TYPE_OBJECT_VIDEO = 1002;
var AN_TYPE_OBJECT_SHAPE = 1003;
var AN_TYPE_OBJECT_TEXT = 1004;
var AN_TYPE_OBJECT_SOUND = 1005;
var AN_TYPE_OBJECT_DUMMY = 1006;
var AN_GRADIENT_TYPE_LINEAR = 0;
var AN_GRADIENT_TYPE_RADIAL = 1;
var AN_MASK_FEATHER_SCALE = 2.0;
var AN_BEZIER_CURVE_PARAMETER_STEP = 0.01;
var AN_TEXT_OBJECT_SCALE = 0.01;
var AN_DEGREES_TO_RADIANS = 0.01745329251;

var player = {
  canvas: null,
  context: null,
  startTime: 0,
  time: 0,
  loopsDone: 0,
  running: false,
  layers: []
};

// Hooks the optional scripts fill in; the core draws what is present.
var anObjectDrawers = {};
var anEffectAppliers = {};
var anMaskApplier = null;

function anInitPlayer() {
  player.canvas = document.getElementById('mainCanvas');
  player.context = player.canvas.getContext('2d');
}

function anCssColor(value, alpha) {
  function b(c) { c = Math.round(c * 255); return c < 0 ? 0 : c > 255 ? 255 : c; }
  return 'rgba(' + b(value[0]) + ', ' + b(value[1]) + ', ' + b(value[2]) + ', ' + (alpha === undefined ? 1 : alpha) + ')';
}

// The gradient of a key list at a time: the last key at or before it.
function anGradientAt(keys, t) {
  var g = keys[0].value;
  for (var i = 0; i < keys.length; i++) if (keys[i].time <= t) g = keys[i].value;
  return g;
}

function anMakeGradient(ctx, g, left, top, width, height) {
  var x0 = left + g.from[0] * width, y0 = top + g.from[1] * height;
  var x1 = left + g.to[0] * width, y1 = top + g.to[1] * height;
  var gradient;
  if (g.type == AN_GRADIENT_TYPE_RADIAL)
    gradient = ctx.createRadialGradient(x0, y0, 0, x0, y0, Math.sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0)));
  else
    gradient = ctx.createLinearGradient(x0, y0, x1, y1);
  for (var i = 0; i < g.stops.length; i++) {
    var p = g.stops[i].position;
    gradient.addColorStop(p < 0 ? 0 : p > 1 ? 1 : p, g.stops[i].color);
  }
  return gradient;
}

function anDrawBackground(ctx, comp, width, height) {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, width, height);
  if (comp.color) {
    ctx.fillStyle = comp.color;
    ctx.fillRect(0, 0, width, height);
  } else if (comp.gradient) {
    ctx.fillStyle = comp.gradient.stops.length ? anMakeGradient(ctx, comp.gradient, 0, 0, width, height) : 'black';
    ctx.fillRect(0, 0, width, height);
  }
  ctx.restore();
}

// The curve parameter u at which the Bezier time curve reaches t, by
// bisection from u = 0.5.
function anBezierParameter(p0, p1, p2, p3, t) {
  var lo = 0, hi = 1, u = 0.5;
  for (var i = 0; i < 32; i++) {
    var s = 1 - u;
    var x = s * s * s * p0 + 3 * u * s * s * p1 + 3 * u * u * s * p2 + u * u * u * p3;
    if (x == t) break;
    if (x < t) lo = u; else hi = u;
    u = (lo + hi) / 2;
  }
  return u;
}

// The value of a key list at a time: the nearest key's value outside the
// keys, linear between keys without facing handles, else along the Bezier
// curve of the keys and their handles.
function anValueAt(keys, t) {
  var n = keys.length;
  if (n == 1 || t <= keys[0].time) return keys[0].value;
  if (t >= keys[n - 1].time) return keys[n - 1].value;
  var i = 1;
  while (i < n - 1 && keys[i].time < t) i++;
  var a = keys[i - 1], b = keys[i];
  if (t == b.time) return b.value;
  var span = b.time - a.time;
  if (span == 0) return a.value;
  var out = [];
  var k;
  if (!a.cp2 && !b.cp1) {
    for (k = 0; k < a.value.length; k++)
      out.push(((b.time - t) * a.value[k] + (t - a.time) * b.value[k]) / span);
    return out;
  }
  var h2 = a.cp2 || { time: 0, value: null }, h1 = b.cp1 || { time: 0, value: null };
  var u = anBezierParameter(a.time, a.time + h2.time, b.time + h1.time, b.time, t);
  var s = 1 - u;
  var w0 = s * s * s, w1 = 3 * u * s * s, w2 = 3 * u * u * s, w3 = u * u * u;
  for (k = 0; k < a.value.length; k++) {
    var v0 = a.value[k], v3 = b.value[k];
    var v1 = (h2.value ? h2.value[k] : 0) + v0, v2 = (h1.value ? h1.value[k] : 0) + v3;
    out.push(v0 * w0 + v1 * w1 + v2 * w2 + v3 * w3);
  }
  return out;
}

function anFindObject(comp, id) {
  for (var i = 0; i < comp.objects.length; i++) if (comp.objects[i].id == id) return comp.objects[i];
  return null;
}

// Applies the object's placement and its parents' to the context: the
// anchor, scale, rotation and position of the nearest last.
function anApplyTransform(ctx, comp, object, t, depth) {
  var tr = object.transform;
  if (!tr || depth > 64) return;
  if (tr.parent !== undefined) {
    var parent = anFindObject(comp, tr.parent);
    if (parent && parent !== object) anApplyTransform(ctx, comp, parent, t, depth + 1);
  }
  var position = anValueAt(tr.position, t), rotation = anValueAt(tr.rotation, t)[0];
  var scale = anValueAt(tr.scale, t), anchor = anValueAt(tr.anchor, t);
  ctx.translate(position[0], position[1]);
  ctx.rotate(rotation * AN_DEGREES_TO_RADIANS);
  ctx.scale(scale[0], scale[1]);
  ctx.translate(-anchor[0], -anchor[1]);
}

function anIsActive(object, t) {
  var inpoint = object.inpoint || 0;
  return t >= object.start + inpoint && t <= object.stop + inpoint;
}

// A canvas of the main canvas's size for drawing one object alone.
function anTakeLayer(depth) {
  var layer = player.layers[depth];
  if (!layer) {
    layer = document.createElement('canvas');
    // Effects read the pixels of their layers back.
    layer.getContext('2d', { willReadFrequently: true });
    player.layers[depth] = layer;
  }
  if (layer.width != player.canvas.width || layer.height != player.canvas.height) {
    layer.width = player.canvas.width;
    layer.height = player.canvas.height;
  }
  var ctx = layer.getContext('2d');
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  ctx.globalCompositeOperation = 'source-over';
  ctx.clearRect(0, 0, layer.width, layer.height);
  return layer;
}

function anDrawObjectContent(ctx, comp, object, t, depth) {
  var draw = anObjectDrawers[object.type];
  if (object.type == AN_TYPE_OBJECT_COMPOSITION) draw = anDrawNestedComposition;
  if (draw) draw(ctx, comp, object, t, depth);
}

function anDrawObject(ctx, comp, object, t, depth) {
  if (object.type == AN_TYPE_OBJECT_SOUND || object.type == AN_TYPE_OBJECT_DUMMY || !object.opacity) return;
  var opacity = anValueAt(object.opacity, t)[0];
  var base = ctx.getTransform();
  var effects = [];
  if (object.effect) {
    for (var e = 0; e < object.effect.length; e++)
      if (anEffectAppliers[object.effect[e].type]) effects.push(object.effect[e]);
  }
  var masked = object.mask && object.mask.length && anMaskApplier;
  if (!effects.length && !masked) {
    ctx.save();
    ctx.globalAlpha *= opacity;
    anApplyTransform(ctx, comp, object, t, 0);
    anDrawObjectContent(ctx, comp, object, t, depth);
    ctx.restore();
    return;
  }
  // Effects and masks work on a layer holding the object alone.
  var layer = anTakeLayer(depth);
  var lctx = layer.getContext('2d');
  lctx.setTransform(base);
  anApplyTransform(lctx, comp, object, t, 0);
  var objectMatrix = lctx.getTransform();
  anDrawObjectContent(lctx, comp, object, t, depth + 1);
  if (masked) anMaskApplier(layer, object, objectMatrix, t, depth);
  if (effects.length) {
    var pixels = lctx.getImageData(0, 0, layer.width, layer.height);
    for (var i = 0; i < effects.length; i++) anEffectAppliers[effects[i].type](pixels.data, effects[i], t);
    lctx.putImageData(pixels, 0, 0);
  }
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha *= opacity;
  ctx.drawImage(layer, 0, 0);
  ctx.restore();
}

// The objects of a composition, bottom-most first; a full-canvas video
// hides everything after it while it is shown.
function anDrawObjects(ctx, comp, t, depth) {
  for (var i = 0; i < comp.objects.length; i++) {
    var object = comp.objects[i];
    if (!anIsActive(object, t)) continue;
    anDrawObject(ctx, comp, object, t, depth);
    if (object.isFullscreen) break;
  }
}

// A nested composition in its object's space: height 1, scaled down to
// width 1 when it is wider than high, clipped to its frame, without its
// background; its time runs from the object's start.
function anDrawNestedComposition(ctx, comp, object, t, depth) {
  var nested = project.compositions[object.composition];
  if (!nested || depth > 16) return;
  var aspect = nested.aspect;
  if (aspect > 1) ctx.scale(1 / aspect, 1 / aspect);
  ctx.beginPath();
  ctx.rect(-aspect / 2, -0.5, aspect, 1);
  ctx.clip();
  anDrawObjects(ctx, nested, t - object.start, depth + 1);
}

// The canvas transform of the active composition: fitted into the canvas
// keeping its aspect ratio, centred, origin at its centre, height 1.
function anCompositionMatrix(comp, width, height) {
  var a = comp.aspect, fw, fh;
  if (a >= width / height) { fw = width; fh = width / a; } else { fh = height; fw = height * a; }
  return { a: fh, b: 0, c: 0, d: fh, e: width / 2, f: height / 2 };
}

// Draws the active composition at a time (ms).
function anDrawFrame(t) {
  var ctx = player.context, canvas = player.canvas;
  var comp = project.active();
  player.time = t;
  anDrawBackground(ctx, comp, canvas.width, canvas.height);
  var m = anCompositionMatrix(comp, canvas.width, canvas.height);
  ctx.save();
  ctx.setTransform(m.a, m.b, m.c, m.d, m.e, m.f);
  anDrawObjects(ctx, comp, t, 0);
  ctx.restore();
}
