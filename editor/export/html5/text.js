// Text: styled runs laid out line by line in text units (0.01 of the
// object's units), aligned to the widest line, with the ink of the whole
// text starting at the object's origin as the project lays it out.
function anTextAt(text, t) {
  var value = text.strings[0];
  for (var i = 0; i < text.strings.length; i++) if (text.strings[i].time <= t) value = text.strings[i];
  return value ? value.text : [];
}

function anLayoutText(ctx, text, runs) {
  var lines = [[]], font = text.font, underline = text.underline > 0;
  for (var i = 0; i < runs.length; i++) {
    if (runs[i].font) font = runs[i].font;
    if (runs[i].underline !== undefined) underline = runs[i].underline > 0;
    var parts = decodeURIComponent(runs[i].subtext).split(/\r\n|\n\r|\r|\n/);
    for (var p = 0; p < parts.length; p++) {
      if (p > 0) lines.push([]);
      if (parts[p].length) lines[lines.length - 1].push({ text: parts[p], font: font, underline: underline });
    }
  }
  var box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity }, widest = 0;
  for (var l = 0; l < lines.length; l++) {
    var x = 0;
    for (var k = 0; k < lines[l].length; k++) {
      var piece = lines[l][k];
      ctx.font = piece.font;
      piece.metrics = ctx.measureText(piece.text);
      piece.x = x;
      x += piece.metrics.width;
    }
    lines[l].width = x;
    if (x > widest) widest = x;
  }
  var ascent = 0;
  ctx.font = text.font;
  var base = ctx.measureText('Hg');
  ascent = base.fontBoundingBoxAscent || text.lineHeight * 0.8;
  for (l = 0; l < lines.length; l++) {
    var shift = text.alignment == 'center' ? (widest - lines[l].width) / 2 : text.alignment == 'right' ? widest - lines[l].width : 0;
    var y = l * text.lineHeight + ascent;
    for (k = 0; k < lines[l].length; k++) {
      piece = lines[l][k];
      piece.x += shift;
      piece.y = y;
      var m = piece.metrics;
      box.left = Math.min(box.left, piece.x - m.actualBoundingBoxLeft);
      box.right = Math.max(box.right, piece.x + m.actualBoundingBoxRight);
      box.top = Math.min(box.top, y - m.actualBoundingBoxAscent);
      box.bottom = Math.max(box.bottom, y + m.actualBoundingBoxDescent);
    }
  }
  return { lines: lines, box: box };
}

anObjectDrawers[AN_TYPE_OBJECT_TEXT] = function(ctx, comp, object, t) {
  var text = object.text;
  if (!text) return;
  ctx.scale(AN_TEXT_OBJECT_SCALE, AN_TEXT_OBJECT_SCALE);
  var layout = anLayoutText(ctx, text, anTextAt(text, t));
  var box = layout.box;
  if (!(box.right > box.left)) return;
  ctx.translate(-box.left, -box.top);
  var fill = null;
  if (text.color) fill = anCssColor(anValueAt(text.color, t));
  else if (text.gradient) {
    var g = anGradientAt(text.gradient, t);
    if (g.stops.length) fill = anMakeGradient(ctx, g, box.left, box.top, box.right - box.left, box.bottom - box.top);
  }
  var width = text.strokeWidth ? anValueAt(text.strokeWidth, t)[0] : 0;
  ctx.textBaseline = 'alphabetic';
  for (var l = 0; l < layout.lines.length; l++) {
    for (var k = 0; k < layout.lines[l].length; k++) {
      var piece = layout.lines[l][k];
      ctx.font = piece.font;
      if (fill) {
        ctx.fillStyle = fill;
        ctx.fillText(piece.text, piece.x, piece.y);
        if (piece.underline)
          ctx.fillRect(piece.x, piece.y + Math.max(text.underline, 1), piece.metrics.width, Math.max(text.lineHeight / 16, 1));
      }
      if (width > 0 && text.strokeColor) {
        ctx.lineWidth = width;
        ctx.strokeStyle = anCssColor(anValueAt(text.strokeColor, t));
        ctx.strokeText(piece.text, piece.x, piece.y);
      }
    }
  }
};
