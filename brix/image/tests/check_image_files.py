#!/usr/bin/env python3
"""Image files written by the image file front end (SVG: Python's XML parser
and ImageMagick for the embedded PNG) (image_file_probe under
Wine) are read by ImageMagick (identify -verbose, compare) and webpinfo, and
files written by ImageMagick and by Debian's cwebp are read by the front end,
each with the expected size, depth and pixels.

The test picture has six colours in diagonal bands (and, for "alpha", an
alpha ramp from 0 to 255 across). Lossless formats must give it back
exactly. The lossy ones:
- WebP must decode to the same pixels as Debian's cwebp at the same quality
  (90) makes from the same picture: the component runs the same encoder.
- JPEG (default quality 100, 4:2:0 chroma) is held to the error that the
  chroma averaging leaves: the six saturated bands, 4 x 3 pixels each, put
  chroma edges in most 2 x 2 blocks. A wrong channel order or a flipped
  picture differs by far more. Written at each quality of a table, the file
  must say that quality to ImageMagick (identify %Q, which it estimates from
  the quantisation tables), come closer to the picture (compare's PSNR) as
  the quality rises, and be read at its size by ffprobe and by the front end
  (with ImageMagick's pixels, within the rounding of two decoders).
Alpha is compared exactly, colours where alpha is 16 or more.
"""
import math
import os
import re
import subprocess
import sys

wine_run, tool, workdir, webp_fixtures = sys.argv[1:5]
os.makedirs(workdir, exist_ok=True)
WIDTH, HEIGHT = 37, 23
COLOURS = [0xFF1020E0, 0xFFE02010, 0xFF20C040, 0xFFF0F0F0, 0xFF101010, 0xFF8060A0]  # BGRA words
failures = []
# The largest and the mean error of the default-quality JPEG, and the
# qualities of the quality table, rising.
JPEG_LIMIT = (150, 25.0)
JPEG_QUALITIES = (10, 50, 76, 90, 100)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def picture(alpha):
    data = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            p = COLOURS[(x // 4 + y // 3) % 6]
            a = x * 255 // (WIDTH - 1) if alpha else 255
            data += bytes(((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, a))
    return bytes(data)


def write_pam(path, width, height, rgba):
    with open(path, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height))
        f.write(rgba)


def read_pam(path):
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    header = dict(line.split(b" ", 1) for line in data[:end].split(b"\n")[1:-2])
    width, height, depth = int(header[b"WIDTH"]), int(header[b"HEIGHT"]), int(header[b"DEPTH"])
    pixels = data[end:]
    if depth == 3:
        pixels = b"".join(pixels[i:i + 3] + b"\xff" for i in range(0, len(pixels), 3))
    return width, height, pixels


def magick_rgba(path):
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout


def errors(ours, theirs, alpha_floor=0):
    """Largest and mean colour error over the pixels with alpha >= alpha_floor, and the largest alpha error."""
    worst = total = count = alpha_worst = 0
    for i in range(0, len(ours), 4):
        alpha_worst = max(alpha_worst, abs(ours[i + 3] - theirs[i + 3]))
        if theirs[i + 3] < alpha_floor:
            continue
        for c in range(3):
            d = abs(ours[i + c] - theirs[i + c])
            worst = max(worst, d)
            total += d
            count += 1
    return worst, (total / count if count else 0), alpha_worst


def probe(*args):
    run = subprocess.run([wine_run, tool] + list(args), capture_output=True, text=True)
    return run.returncode, run.stderr.strip()


def check_written(extension, alpha, lossy):
    label = "written %s%s" % (extension, " with alpha" if alpha else "")
    path = os.path.join(workdir, "written-%s%s.%s" % (extension, "-alpha" if alpha else "", extension))
    if os.path.exists(path):
        os.remove(path)
    code, err = probe("write", windows_path(path), "alpha" if alpha else "opaque")
    if code != 0:
        failures.append("%s: the probe failed (%d): %s" % (label, code, err))
        return
    verbose = subprocess.run(["identify", "-verbose", path], capture_output=True, text=True)
    if verbose.returncode != 0:
        failures.append("%s: identify refused it: %s" % (label, verbose.stderr.strip()))
        return
    geometry = re.search(r"Geometry: (\d+)x(\d+)", verbose.stdout)
    depth = re.search(r"^  Depth: (\d+)", verbose.stdout, re.M)
    if not geometry or (int(geometry.group(1)), int(geometry.group(2))) != (WIDTH, HEIGHT):
        failures.append("%s: identify sees geometry %s" % (label, geometry and geometry.group(0)))
    if not depth or depth.group(1) != "8":
        failures.append("%s: identify sees depth %s" % (label, depth and depth.group(1)))
    channels = subprocess.run(["identify", "-format", "%[channels]", path], capture_output=True, text=True).stdout
    if alpha and "a" not in channels:
        failures.append("%s: no alpha channel (%s)" % (label, channels))
    if extension == "webp":
        info = subprocess.run(["webpinfo", path], capture_output=True, text=True).stdout
        for want in ("Width: %d" % WIDTH, "Height: %d" % HEIGHT, "No error detected."):
            if want not in info:
                failures.append("%s: webpinfo does not say %r" % (label, want))
        if alpha and "Alpha: 1" not in info:
            failures.append("%s: webpinfo sees no alpha" % label)
    reference = os.path.join(workdir, "reference%s.pam" % ("-alpha" if alpha else ""))
    write_pam(reference, WIDTH, HEIGHT, picture(alpha))
    theirs = magick_rgba(path)
    if len(theirs) != WIDTH * HEIGHT * 4:
        failures.append("%s: ImageMagick decoded %d bytes" % (label, len(theirs)))
        return
    if lossy is None:
        compare = subprocess.run(["compare", "-metric", "AE", reference, path, "null:"], capture_output=True, text=True)
        if compare.stderr.strip() != "0":
            failures.append("%s: compare counts %s differing pixels" % (label, compare.stderr.strip()))
        return
    if lossy == "cwebp":
        source_png = os.path.join(workdir, "reference.png")
        encoded = os.path.join(workdir, "reference.webp")
        subprocess.run(["convert", reference, source_png], check=True)
        subprocess.run(["cwebp", "-quiet", "-q", "90", source_png, "-o", encoded], check=True)
        expected, max_levels, mean_levels = magick_rgba(encoded), 0, 0.0
    else:
        expected, (max_levels, mean_levels) = picture(alpha), lossy
    worst, mean, alpha_worst = errors(theirs, expected, 16)
    print("%s: largest error %d, mean %.2f, alpha %d" % (label, worst, mean, alpha_worst))
    if worst > max_levels or mean > mean_levels or alpha_worst:
        failures.append("%s: largest error %d (at most %d), mean %.2f (at most %.1f), alpha %d"
                        % (label, worst, max_levels, mean, mean_levels, alpha_worst))


def read_ours(label, path, expected_pixels=WIDTH * HEIGHT):
    """The RGBA pixels the front end reads, or None after noting a failure."""
    out = os.path.join(workdir, "read.out")
    code, err = probe("read", windows_path(path), windows_path(out))
    if code != 0:
        failures.append("%s: the front end could not read it (%d): %s" % (label, code, err))
        return None
    with open(out, "rb") as f:
        data = f.read()
    head, pixels = data.split(b"\n", 1)
    width, height, depth = (int(v) for v in head.split())
    if width * height != expected_pixels or len(pixels) != width * height * 4 or depth == 0 or \
            (expected_pixels == WIDTH * HEIGHT and (width, height) != (WIDTH, HEIGHT)):
        failures.append("%s: read as %dx%d, depth %d" % (label, width, height, depth))
        return None
    return pixels


def rgb_psnr(ours, theirs):
    squares = sum((ours[i] - theirs[i]) ** 2 for i in range(len(ours)) if i % 4 != 3)
    return 10 * math.log10(255 * 255 * (len(ours) * 3 // 4) / squares) if squares else float("inf")


def check_read(label, path, reference_rgba, tolerance=0):
    pixels = read_ours(label, path, len(reference_rgba) // 4)
    if pixels is None:
        return
    worst, mean, alpha_worst = errors(pixels, reference_rgba)
    if worst > tolerance or alpha_worst > tolerance:
        failures.append("%s: pixels differ by up to %d (alpha %d), allowed %d" % (label, worst, alpha_worst, tolerance))


for extension, alpha, lossy in (("png", False, None), ("png", True, None), ("tif", True, None), ("bmp", False, None),
                                ("gif", False, None), ("jpg", False, (JPEG_LIMIT)), ("webp", False, "cwebp"),
                                ("webp", True, "cwebp")):
    check_written(extension, alpha, lossy)

def check_jpeg_qualities():
    reference = os.path.join(workdir, "reference.pam")
    write_pam(reference, WIDTH, HEIGHT, picture(False))
    last_psnr = last_ours_psnr = None
    for quality in JPEG_QUALITIES:
        label = "written jpg at quality %d" % quality
        path = os.path.join(workdir, "written-q%d.jpg" % quality)
        if os.path.exists(path):
            os.remove(path)
        code, err = probe("write", windows_path(path), "opaque", str(quality))
        if code != 0:
            failures.append("%s: the probe failed (%d): %s" % (label, code, err))
            continue
        said = subprocess.run(["identify", "-format", "%Q", path], capture_output=True, text=True).stdout.strip()
        size = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=codec_name,width,height", "-of", "csv=p=0", path],
                              capture_output=True, text=True).stdout.strip()
        compare = subprocess.run(["compare", "-metric", "PSNR", reference, path, "null:"], capture_output=True,
                                 text=True)
        psnr = float(compare.stderr.split()[0])
        print("%s: identify %%Q %s, PSNR %.2f dB, ffprobe %s" % (label, said, psnr, size))
        if said != str(quality):
            failures.append("%s: identify says quality %s" % (label, said))
        if size != "mjpeg,%d,%d" % (WIDTH, HEIGHT):
            failures.append("%s: ffprobe sees %r" % (label, size))
        if last_psnr is not None and psnr <= last_psnr:
            failures.append("%s: PSNR %.2f dB is not above the %.2f dB of the quality before" % (label, psnr, last_psnr))
        last_psnr = psnr
        ours = read_ours(label, path)
        if ours is not None:
            ours_psnr = rgb_psnr(ours, picture(False))
            print("%s: read by the front end, PSNR %.2f dB" % (label, ours_psnr))
            if last_ours_psnr is not None and ours_psnr <= last_ours_psnr:
                failures.append("%s: read by the front end, PSNR %.2f dB is not above the %.2f dB before"
                                % (label, ours_psnr, last_ours_psnr))
            last_ours_psnr = ours_psnr


def check_svg():
    """The SVG is well-formed XML (Python's parser) of the picture's size whose
    embedded PNG ImageMagick reads with the picture's pixels."""
    import base64
    import xml.dom.minidom
    label = "written svg"
    path = os.path.join(workdir, "written.svg")
    code, err = probe("write", windows_path(path), "alpha")
    if code != 0:
        failures.append("%s: the probe failed (%d): %s" % (label, code, err))
        return
    document = xml.dom.minidom.parse(path).documentElement
    image = document.getElementsByTagName("image")
    if (document.namespaceURI, document.getAttribute("width"), document.getAttribute("height")) != \
            ("http://www.w3.org/2000/svg", str(WIDTH), str(HEIGHT)) or len(image) != 1:
        failures.append("%s: not an SVG canvas of %dx%d with one image" % (label, WIDTH, HEIGHT))
        return
    href = image[0].getAttributeNS("http://www.w3.org/1999/xlink", "href")
    prefix = "data:image/png;base64,"
    if not href.startswith(prefix) or (image[0].getAttribute("width"), image[0].getAttribute("height")) != \
            (str(WIDTH), str(HEIGHT)):
        failures.append("%s: the image element is %r" % (label, image[0].toxml()[:120]))
        return
    embedded = os.path.join(workdir, "embedded.png")
    with open(embedded, "wb") as f:
        f.write(base64.b64decode(href[len(prefix):], validate=True))
    reference = os.path.join(workdir, "reference-alpha.pam")
    write_pam(reference, WIDTH, HEIGHT, picture(True))
    compare = subprocess.run(["compare", "-metric", "AE", reference, embedded, "null:"], capture_output=True, text=True)
    if compare.stderr.strip() != "0":
        failures.append("%s: compare counts %s differing pixels in the embedded PNG" % (label, compare.stderr.strip()))


def check_rgba_source():
    """GIF and BMP saved from an RGBA32 picture with pixels twice as wide as
    tall: the GIF keeps the pixels of alpha 0 transparent (the left column)
    and the rest opaque; the BMP, converted to 24 bits, keeps both
    resolutions (30 and 60 pixels per centimetre)."""
    for extension in ("gif", "bmp"):
        label = "written %s from RGBA32" % extension
        path = os.path.join(workdir, "written-rgba.%s" % extension)
        if os.path.exists(path):
            os.remove(path)
        code, err = probe("write", windows_path(path), "rgba")
        if code != 0:
            failures.append("%s: the probe failed (%d): %s" % (label, code, err))
            continue
        if extension == "gif":
            rgba = magick_rgba(path)
            alphas = [rgba[(y * WIDTH + x) * 4 + 3] for y in range(HEIGHT) for x in (0, WIDTH - 1)]
            if len(rgba) != WIDTH * HEIGHT * 4 or alphas != [0, 255] * HEIGHT:
                failures.append("%s: alpha at the left and right columns %r" % (label, alphas[:6]))
        else:
            density = subprocess.run(["identify", "-units", "PixelsPerCentimeter", "-format", "%x %y", path],
                                     capture_output=True, text=True).stdout.split()
            if [round(float(v)) for v in density] != [30, 60]:
                failures.append("%s: identify sees resolution %r per centimetre" % (label, density))


check_jpeg_qualities()
check_svg()
check_rgba_source()

# Files made by ImageMagick from the reference picture.
for extension, alpha in (("png", True), ("png", False), ("bmp", False), ("gif", False), ("tif", True)):
    reference = os.path.join(workdir, "source%s.pam" % ("-alpha" if alpha else ""))
    write_pam(reference, WIDTH, HEIGHT, picture(alpha))
    made = os.path.join(workdir, "magick%s.%s" % ("-alpha" if alpha else "", extension))
    subprocess.run(["convert", reference, made], check=True)
    check_read("ImageMagick %s%s" % (extension, " with alpha" if alpha else ""), made, picture(alpha))
made = os.path.join(workdir, "magick.jpg")
subprocess.run(["convert", os.path.join(workdir, "source.pam"), "-quality", "95", made], check=True)
check_read("ImageMagick jpg", made, magick_rgba(made), tolerance=3)

# Files made by cwebp (checked in), against Debian's own decoder.
for name in ("lossy.webp", "lossless.webp", "alpha.webp"):
    fixture = os.path.join(webp_fixtures, name)
    reference = os.path.join(workdir, name + ".pam")
    subprocess.run(["dwebp", "-quiet", "-pam", fixture, "-o", reference], check=True)
    width, height, rgba = read_pam(reference)
    check_read("cwebp %s" % name, fixture, rgba)

for failure in failures:
    print("FAIL", failure)
sys.exit(1 if failures else 0)
