// Shapes: outlines from animated vertices, their bounds, fills, strokes,
// and masks with feather.
function anVerticesAt(list, t) {
  var out = [];
  for (var i = 0; i < list.length; i++)
    out.push({ cp: anValueAt(list[i].cp, t), v: anValueAt(list[i].v, t), cn: anValueAt(list[i].cn, t) });
  return out;
}

// The outline as one chain of Bezier segments through every vertex, with
// the closing segment unless the figure is open.
function anTracePath(ctx, vertices, open) {
  var n = vertices.length;
  if (!n) return;
  ctx.moveTo(vertices[0].v[0], vertices[0].v[1]);
  if (n == 1) {
    ctx.lineTo(vertices[0].v[0], vertices[0].v[1]);
    return;
  }
  var last = open ? n - 1 : n;
  for (var i = 0; i < last; i++) {
    var a = vertices[i], b = vertices[(i + 1) % n];
    ctx.bezierCurveTo(a.cn[0], a.cn[1], b.cp[0], b.cp[1], b.v[0], b.v[1]);
  }
}

// The box around the outline, sampled along every segment.
function anPathBounds(vertices, open) {
  var n = vertices.length;
  var box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
  function add(x, y) {
    if (x < box.left) box.left = x;
    if (x > box.right) box.right = x;
    if (y < box.top) box.top = y;
    if (y > box.bottom) box.bottom = y;
  }
  for (var i = 0; i < n; i++) {
    add(vertices[i].v[0], vertices[i].v[1]);
    if (open && i == n - 1) break;
    var a = vertices[i], b = vertices[(i + 1) % n];
    for (var u = AN_BEZIER_CURVE_PARAMETER_STEP; u < 1; u += AN_BEZIER_CURVE_PARAMETER_STEP) {
      var s = 1 - u, w0 = s * s * s, w1 = 3 * u * s * s, w2 = 3 * u * u * s, w3 = u * u * u;
      add(w0 * a.v[0] + w1 * a.cn[0] + w2 * b.cp[0] + w3 * b.v[0], w0 * a.v[1] + w1 * a.cn[1] + w2 * b.cp[1] + w3 * b.v[1]);
    }
  }
  return box;
}

// Fills (colour or gradient over the bounds) and strokes a traced path.
function anFillAndStroke(ctx, style, t, box) {
  if (style.color) {
    ctx.fillStyle = anCssColor(anValueAt(style.color, t));
    ctx.fill('nonzero');
  } else if (style.gradient) {
    var g = anGradientAt(style.gradient, t);
    if (g.stops.length) {
      ctx.fillStyle = anMakeGradient(ctx, g, box.left, box.top, box.right - box.left, box.bottom - box.top);
      ctx.fill('nonzero');
    }
  }
  var width = style.strokeWidth ? anValueAt(style.strokeWidth, t)[0] : 0;
  if (width > 0 && style.strokeColor) {
    ctx.lineWidth = width;
    ctx.lineJoin = 'miter';
    ctx.strokeStyle = anCssColor(anValueAt(style.strokeColor, t));
    ctx.stroke();
  }
}

anObjectDrawers[AN_TYPE_OBJECT_SHAPE] = function(ctx, comp, object, t) {
  var shape = object.shape;
  if (!shape) return;
  var vertices = anVerticesAt(shape.vertexList, t);
  if (!vertices.length) return;
  var open = !!shape.openfigure;
  ctx.beginPath();
  anTracePath(ctx, vertices, open);
  anFillAndStroke(ctx, shape, t, anPathBounds(vertices, open));
};

// Keeps the layer only inside the object's masks: each mask is filled at
// its opacity, grown by its expansion and blurred by its feather (the
// feather is in canvas pixels; the blur of a shadow is twice its radius).
anMaskApplier = function(layer, object, matrix, t, depth) {
  var coverage = anTakeLayer(depth + 40);
  var cctx = coverage.getContext('2d');
  for (var i = 0; i < object.mask.length; i++) {
    var mask = object.mask[i];
    var vertices = anVerticesAt(mask.vertexList, t);
    if (!vertices.length) continue;
    var opacity = anValueAt(mask.opacity, t)[0];
    var feather = anValueAt(mask.feather, t)[0];
    var expansion = anValueAt(mask.expansion, t)[0];
    var far = coverage.width + coverage.height + 1000;
    cctx.save();
    cctx.setTransform(matrix.a, matrix.b, matrix.c, matrix.d, matrix.e - far, matrix.f);
    cctx.beginPath();
    anTracePath(cctx, vertices, false);
    cctx.closePath();
    var colour = 'rgba(255, 255, 255, ' + (opacity < 0 ? 0 : opacity > 1 ? 1 : opacity) + ')';
    cctx.fillStyle = colour;
    if (feather > 0) {
      cctx.shadowColor = colour;
      cctx.shadowBlur = feather * AN_MASK_FEATHER_SCALE;
      cctx.shadowOffsetX = far;
    } else {
      cctx.setTransform(matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f);
    }
    cctx.fill();
    if (expansion > 0) {
      cctx.lineWidth = 2 * expansion;
      cctx.lineJoin = 'round';
      cctx.strokeStyle = colour;
      cctx.stroke();
    }
    cctx.restore();
  }
  var lctx = layer.getContext('2d');
  lctx.save();
  lctx.setTransform(1, 0, 0, 1, 0, 0);
  lctx.globalCompositeOperation = 'destination-in';
  lctx.drawImage(coverage, 0, 0);
  lctx.restore();
};
