// The SVG wrapper around an embedded PNG.
#include "image/LSvgWrapperCodec.h"

#include <windows.h>
#include <objidl.h>

#include <cstdlib>

#include "gen/LBase64.h"
#include "gen/LCancelCheck.h"
#include "gen/LComPtr.h"
#include "gen/LStream.h"
#include "gen/LString.h"
#include "image/LImage.h"
#include "image/LImageHandlers.h"

// Encodes the picture as PNG into memory, then turns the bytes into base64 text without line
// breaks, so that the text can stand inside one attribute value. A PNG of no bytes counts as a
// failure even when the encoder reports success.
LResult EncodePngForSvg(LImage& image, LCancelCheck& cancel, LStringA* base64) {
  LByteBlock png;
  LResult status = L_FAILED;
  {
    // The inner scope lets go of the stream before the data and length of png are read.
    LComPtr<LMemoryWriteStream> stream(new LMemoryWriteStream(&png));
    LImageEncodeJob job;
    job.image = &image;
    job.memory = stream.Get();
    status = EncodePngImage(job, cancel);
  }
  if (status == L_DONE && (png.length == 0 || !Base64EncodeA(base64, png.data, png.length, L_BASE64_NO_LINE_BREAKS)))
    status = L_FAILED;
  // The PNG bytes are owned here. Freeing them before the status is looked at covers the failed
  // and cancelled paths too.
  free(png.data);
  if (status != L_DONE) return status;
  if (cancel.IsCancelled()) return L_CANCELLED;
  cancel.SetProgress(1.0);
  return L_DONE;
}

LResult WriteSvgWrapper(LImage& image, const LStringA& base64, IStream* sink, LCancelCheck& cancel) {
  // An empty text would make a document with an empty picture that reads
  // as a good save.
  if (base64.length == 0) return L_FAILED;
  LStringA text;
  const int w = image.width, h = image.height;
  const bool made =
      text.Assign(
          "<svg\r\n xmlns=\"http://www.w3.org/2000/svg\"\r\n xmlns:xlink=\"http://www.w3.org/1999/xlink\"\r\n"
          " version=\"1.1\"\r\n") &&
      text.AppendFormat(" width=\"%d\"\r\n", w) > 0 && text.AppendFormat(" height=\"%d\">\r\n", h) > 0 &&
      text.Append(" <g>\r\n") &&
      text.AppendFormat("    <image x=\"0\" y=\"0\" width=\"%d\" height=\"%d\"\r\n", w, h) > 0 &&
      text.Append("       xlink:href=\"data:image/png;base64,") && text.AppendString(base64) &&
      text.Append("\"/>\r\n </g>\r\n</svg>\r\n");
  if (!made || !sink) return L_FAILED;
  if (cancel.IsCancelled()) return L_CANCELLED;
  ULONG written = 0;
  // A short write fails the save even when the sink reports success, since the document would lack
  // its closing tags.
  if (FAILED(sink->Write(text.Text(), ULONG(text.length), &written)) || written != ULONG(text.length)) return L_FAILED;
  cancel.SetProgress(1.0);
  return L_DONE;
}

LResult EncodeSvgImage(LImageEncodeJob& job, LCancelCheck& cancel) {
  LStringA base64;
  LResult status = L_FAILED;
  {
    // The PNG step takes the first 0.8 of the progress and the writing the remaining 0.2. The
    // scope ends this range before the second one starts.
    LProgressRange range(cancel, 0.0, 0.8);
    status = EncodePngForSvg(*job.image, range, &base64);
  }
  if (status != L_DONE) return status;
  LProgressRange range(cancel, 0.8, 0.2);
  return WriteSvgWrapper(*job.image, base64, job.Stream(), range);
}
