// Effects on an object's layer: black and white, sepia, negative and
// colour adjustments (brightness, contrast, gamma), pixel by pixel on
// straight RGBA data.
function anEffectParameter(effect, i, t) {
  var keys = effect.parameters[i];
  return keys ? anValueAt(keys, t)[0] : 0;
}

anEffectAppliers[1] = function(data, effect, t) {
  var amount = anEffectParameter(effect, 0, t) * 0.01;
  for (var p = 0; p < data.length; p += 4) {
    var r = data[p], g = data[p + 1], b = data[p + 2];
    var grey = (25 * b + 155 * g + 76 * r) >> 8;
    data[p] = Math.trunc(r + (grey - r) * amount);
    data[p + 1] = Math.trunc(g + (grey - g) * amount);
    data[p + 2] = Math.trunc(b + (grey - b) * amount);
  }
};

anEffectAppliers[2] = function(data, effect, t) {
  var amount = anEffectParameter(effect, 0, t) * 0.01;
  for (var p = 0; p < data.length; p += 4) {
    var r = data[p], g = data[p + 1], b = data[p + 2];
    var tb = Math.min(0.079 * b + 0.394 * g + 0.237 * r, 255);
    var tg = Math.min(0.16 * b + 0.56 * g + 0.24 * r, 255);
    var tr = Math.min(0.156 * b + 0.623 * g + 0.311 * r, 255);
    data[p] = Math.trunc(r + (tr - r) * amount);
    data[p + 1] = Math.trunc(g + (tg - g) * amount);
    data[p + 2] = Math.trunc(b + (tb - b) * amount);
  }
};

anEffectAppliers[3] = function(data, effect, t) {
  var amount = anEffectParameter(effect, 0, t) * 0.01;
  for (var p = 0; p < data.length; p += 4)
    for (var c = 0; c < 3; c++) data[p + c] = data[p + c] + Math.round((255 - 2 * data[p + c]) * amount);
};

anEffectAppliers[6] = function(data, effect, t) {
  var brightness = Math.trunc(Math.max(-255, Math.min(anEffectParameter(effect, 0, t), 255)));
  var contrast = Math.trunc(Math.max(-100, Math.min(anEffectParameter(effect, 1, t), 100)));
  var gamma = effect.parameters.length > 2 ? Math.max(0.1, Math.min(anEffectParameter(effect, 2, t), 5)) : 1;
  if (brightness == 0 && contrast == 0 && gamma == 1) return;
  var k = Math.pow((contrast + 100) * 0.01, 2), table = [];
  for (var v = 0; v < 256; v++) {
    var b = Math.max(0, Math.min(v + brightness, 255));
    var c = Math.max(0, Math.min(((b / 255 - 0.5) * k + 0.5) * 255, 255));
    var r = Math.round(Math.pow(c / 255, 1 / gamma) * 255);
    table.push(r >= 0 ? Math.min(r, 255) : 0);
  }
  for (var p = 0; p < data.length; p += 4) {
    data[p] = table[data[p]];
    data[p + 1] = table[data[p + 1]];
    data[p + 2] = table[data[p + 2]];
  }
};
