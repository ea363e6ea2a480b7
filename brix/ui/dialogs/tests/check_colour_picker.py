"""The colour picker met as a user meets it: the program shows the "Edit
Colors" dialog under Wine on a virtual display of its own, starting from red
with an empty palette, and a window painted in a known colour beside it.

- The screen is taken with ImageMagick's import and the field probed: in hue
  mode the square runs from white (top left) to pure red (top right) and black
  (bottom), and the bar from red at the top through green a third down.
- The hue slider's rainbow is probed, and a click on the square's bottom
  edge picks black, which the preview shows.
- The eyedropper button is clicked with xdotool, then the painted window: the
  preview shows the sampled colour.
- OK is clicked: the program reports the sampled colour as the new colour,
  and "wine reg query" finds it stored as the first swatch of the palette
  (decimal text values).

Called as: check_colour_picker.py wine-run colour_picker_show.exe work-folder
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, "..", "..", "window", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tests", "support"))
from check_dialog_input import ToolOutput, pixel, private_display  # noqa: E402
from wait_for import LIMIT  # noqa: E402

PALETTE_KEY = r"HKCU\Software\Qorvel Software\Kestrova\ColorPalette"


class Tool(ToolOutput):
    def __init__(self, wine_run, tool):
        self.proc = subprocess.Popen([wine_run, tool], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.read_lines(self.proc.stdout)
        self.controls = {}
        while True:
            words = self.next_line(120)
            if words is None:
                raise RuntimeError("the tool did not report its dialog")
            if words[0] == "ready":
                break
            values = [int(v) for v in words[1:]]
            if words[0] == "shown":
                self.x, self.y, self.width, self.height = values
            elif words[0] == "control":
                self.controls[values[0]] = values[1:]
            elif words[0] == "field":
                self.size, self.fx, self.fy, self.bar_x, self.bar_width = values
            elif words[0] == "target":
                self.target = values

    def screen(self, x, y):
        return self.x + x, self.y + y

    def centre(self, control):
        x, y, w, h = self.controls[control]
        return self.screen(x + w // 2, y + h // 2)

    def field_point(self, x, y):
        fx, fy = self.controls[2001][:2]
        return self.screen(fx + self.fx + x, fy + self.fy + y)


def near(colour, expected, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def shot(work, name):
    path = os.path.join(work, f"colour_picker_{name}.png")
    subprocess.run(["import", "-window", "root", path], check=True, timeout=60)
    return path


def colour_count(path, x, y, width, height, colour):
    """How many pixels of the area are near the colour."""
    out = subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-fuzz", "15%",
                          "-fill", "black", "+opaque", colour, "-fill", "white", "-opaque", colour,
                          "-format", "%[fx:int(mean*w*h)]", "info:"], capture_output=True, text=True).stdout.strip()
    return int(out or 0)


def probe_until(work, name, points, seconds=LIMIT):
    """Takes the screen until every point shows its colour; the failures of
    the last take."""
    end = time.time() + seconds
    while True:
        path = shot(work, name)
        wrong = [f"{what} at {p} shows {pixel(path, *p)}, not {c}" for what, p, c in points
                 if not near(pixel(path, *p), c)]
        if not wrong or time.time() > end:
            return wrong
        time.sleep(0.3)


def click(point):
    # The display hands the program the pointer's move and the button in the
    # order they were made; what the click does is waited for by the caller.
    subprocess.run(["xdotool", "mousemove", "--sync", str(point[0]), str(point[1])], check=True, timeout=20)
    subprocess.run(["xdotool", "click", "1"], check=True, timeout=20)


def registry_palette(wine_run):
    out = subprocess.run([wine_run, "reg", "query", PALETTE_KEY], capture_output=True, text=True, timeout=120).stdout
    values = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] == "REG_SZ":
            values[parts[0]] = parts[2]
    return values


def run(wine_run, tool_path, work):
    tool = Tool(wine_run, tool_path)
    failures = []
    try:
        s = tool.size
        if s < 50:
            return [f"the field's square is {s} pixels"]
        points = [
            ("the square's top left (white)", tool.field_point(2, 2), (255, 255, 255)),
            # (the marker of the current colour sits in the very corner)
            ("the square's top right (red)", tool.field_point(s - 9, 8), (255, 0, 0)),
            ("the square's bottom (black)", tool.field_point(s // 2, s - 2), (0, 0, 0)),
            ("the square's middle (dark pink)", tool.field_point(s // 2, s // 2), (128, 64, 64)),
        ]
        wrong = probe_until(work, "field", points)
        if wrong:
            failures += wrong
        else:
            print(f"field: a square of {s} pixels in hue mode, white, red and black at its corners")
        # The eyedropper button shows its picture (the pipette's blue bulb
        # and dark outline), never the word "Pick".
        ex, ey, ew, eh = tool.controls[2039]
        sx, sy = tool.screen(ex, ey)
        path = shot(work, "eyedropper")
        blue = colour_count(path, sx, sy, ew, eh, "#4FB3F6")
        if blue < 6:
            failures.append(f"the eyedropper button shows no picture ({blue} pixels of its blue, {path})")
        else:
            print(f"eyedropper button: its picture ({blue} pixels of the bulb's blue)")
        # The bar, sampled down its middle.
        fx, fy = tool.controls[2001][:2]
        bx = tool.x + fx + tool.bar_x + tool.bar_width // 2
        bar = [
            ("the bar a sixth down (yellow)", (bx, tool.y + fy + tool.fy + s // 6), (255, 255, 0)),
            ("the bar a third down (green)", (bx, tool.y + fy + tool.fy + s // 3), (0, 255, 0)),
            ("the bar two thirds down (blue)", (bx, tool.y + fy + tool.fy + 2 * s // 3), (0, 0, 255)),
        ]
        wrong = probe_until(work, "bar", bar)
        failures += wrong
        if not wrong:
            print("bar: yellow, green and blue down the hue rainbow")

        # The hue slider's rainbow, sampled along its middle row.
        hx, hy, hw, hh = tool.controls[2003]
        slider = [
            # (its left end holds the marker of hue 0)
            ("the hue slider half way (cyan)", tool.screen(hx + 1 + (hw - 2) // 2, hy + hh // 2), (0, 255, 255)),
            ("the hue slider a third along (green)", tool.screen(hx + 1 + (hw - 2) // 3, hy + hh // 2), (0, 255, 0)),
        ]
        wrong = probe_until(work, "slider", slider)
        failures += wrong
        if not wrong:
            print("hue slider: green a third along, cyan half way")

        # A click on the square's bottom edge picks black (no value).
        px, py, pw, ph = tool.controls[2038]
        new_half = tool.screen(px + pw // 5, py + ph // 2)
        click(tool.field_point(s // 3, s - 1))
        wrong = probe_until(work, "square_click", [("the preview's new half", new_half, (0, 0, 0))])
        if wrong:
            failures.append("a click on the square's bottom did not pick black: " + "; ".join(wrong))
        else:
            print("square: a click on its bottom edge picks black")

        tx, ty, tw, th, r, g, b = tool.target
        expected = f"{r:02x}{g:02x}{b:02x}"
        click(tool.centre(2039))
        click((tx + tw // 2, ty + th // 2))
        wrong = probe_until(work, "preview", [("the preview's new half", new_half, (r, g, b))])
        if wrong:
            failures.append("the eyedropper did not take the painted window's colour: " + "; ".join(wrong))
        else:
            print(f"eyedropper: the preview shows {expected} from the painted window")

        click(tool.centre(1))
        result = None
        end = time.time() + LIMIT
        while time.time() < end:
            words = tool.next_line(1)
            if words and words[0] == "result":
                result = words
                break
        if not result:
            return failures + ["the dialog did not end after OK was clicked"]
        if result[1] != "1" or result[2] != expected:
            failures.append(f"OK gave result {result[1]} with colour {result[2]}, expected 1 with {expected}")
        else:
            print(f"OK: result 1, colour {result[2]}")
        tool.proc.wait(timeout=30)
    finally:
        if tool.proc.poll() is None:
            tool.proc.kill()
            tool.proc.wait()

    values = registry_palette(wine_run)
    stored = {k: values.get(f"Swatch0_{k}") for k in "RGBA"}
    want = {"R": str(r), "G": str(g), "B": str(b), "A": "255"}
    if stored != want:
        failures.append(f"the registry holds swatch 0 as {stored}, expected {want} (all: {values})")
    elif "Swatch1_R" in values:
        failures.append(f"OK stored more than one swatch: {values}")
    else:
        print(f"registry: ColorPalette Swatch0 = {stored}")
    return failures


def main():
    wine_run, tool, work = sys.argv[1:4]
    with private_display() as display:
        os.environ["DISPLAY"] = display
        failures = run(wine_run, tool, work)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
