"""The viewer JSON in the viewer it is made for: the viewer's own page (shipped
by the tcv-screenshots package) loads the text of _to_tcv_json from a server on
the loopback address, in Debian's Chromium driven headless by Playwright, and
draws it: no error reaches the browser console, and a screenshot holds pixels
of the shape's colour.

scripts/test installs the three tools for the test run only; without them the
test is skipped."""

import base64
import http.server
import importlib.util
import json
import math
import pathlib
import shutil
import threading

import pytest

import tolm.core
from tolm.core import Axis, Plane, Point, Vector, _to_tcv_json
from tolm.core.modeling import edges, faces

CHROMIUM_NAMES = ("chromium", "chromium-browser")
CANVAS = {"cadWidth": 640, "height": 480, "theme": "light"}
# WebGL without a GPU: Chromium's software rasteriser.
CHROMIUM_ARGS = ["--use-angle=swiftshader", "--enable-unsafe-swiftshader"]


def viewer_page_dir():
    # The package's folder without importing it: its Python half needs
    # packages the page does not.
    module_found = importlib.util.find_spec("tcv_screenshots")
    if module_found is None or not module_found.submodule_search_locations:
        return None
    folder = pathlib.Path(list(module_found.submodule_search_locations)[0])
    page = folder / "viewer.html"
    script = folder / "static" / "three-cad-viewer.esm.js"
    return folder if page.is_file() and script.is_file() else None


def chromium_path():
    for name in CHROMIUM_NAMES:
        found = shutil.which(name)
        if found:
            return found
    return None


@pytest.fixture(scope="module")
def viewer_server():
    playwright = pytest.importorskip("playwright.sync_api")
    folder = viewer_page_dir()
    browser_path = chromium_path()
    if folder is None or browser_path is None:
        pytest.skip("the viewer page (tcv-screenshots) or Debian's chromium is not installed")
    scenes = {}

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=str(folder), **kwargs)

        def do_GET(self):
            body = scenes.get(self.path)
            if body is None:
                return super().do_GET()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    with playwright.sync_playwright() as driver:
        browser = driver.chromium.launch(executable_path=browser_path, headless=True, args=CHROMIUM_ARGS)
        try:
            yield browser, f"http://127.0.0.1:{server.server_address[1]}", scenes
        finally:
            browser.close()
            server.shutdown()
            thread.join(timeout=10)


# Counts the pixels of the screenshot whose hue lies near the shape colour's
# (#e8b024: 43.5 degrees), strongly saturated and not dark: shading changes
# brightness, not hue; the light background and the black edge lines of faces
# are grey. Also their extent: the columns and rows of the first and last.
COUNT_COLOURED = """async (dataUrl) => {
    const image = new Image();
    await new Promise((resolve, reject) => { image.onload = resolve; image.onerror = reject; image.src = dataUrl; });
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let count = 0, left = canvas.width, right = -1, top = canvas.height, bottom = -1;
    for (let i = 0; i < pixels.length; i += 4) {
        const r = pixels[i] / 255, g = pixels[i + 1] / 255, b = pixels[i + 2] / 255;
        const max = Math.max(r, g, b), min = Math.min(r, g, b);
        if (max < 0.3 || max - min < 0.5 * max || max !== r) continue;
        const hue = 60 * (g - b) / (max - min);
        if (hue < 30 || hue > 58) continue;
        count++;
        const x = (i / 4) % canvas.width, y = Math.floor(i / 4 / canvas.width);
        left = Math.min(left, x); right = Math.max(right, x);
        top = Math.min(top, y); bottom = Math.max(bottom, y);
    }
    return { count, width: canvas.width, height: canvas.height, left, right, top, bottom };
}"""


def draw(viewer_server, name, shape, edit=None):
    browser, base, scenes = viewer_server
    # The page takes a data message; our text goes into it byte for byte.
    text = _to_tcv_json(shape)
    if edit is not None:
        text = edit(text)
    message = '{"type":"data","data":{"shapes":' + text + '},"config":' + json.dumps(CANVAS) + "}"
    path = f"/scenes/{name}"
    scenes[path] = message.encode()
    page = browser.new_page(viewport={"width": 700, "height": 600})
    problems = []
    page.on("console", lambda m: problems.append(m.text) if m.type in ("error", "warning") else None)
    page.on("pageerror", lambda e: problems.append(str(e)))
    page.on("requestfailed", lambda r: problems.append(f"request failed: {r.url}"))
    try:
        page.goto(f"{base}/viewer.html")
        page.wait_for_function("window.viewerLoaded === true", timeout=60_000)
        page.evaluate("(url) => window.loadModel(url)", path)
        image = page.evaluate("(name) => window.getImage(name)", name)
        assert isinstance(image, str) and image.startswith("data:image/png;base64,")
        base64.b64decode(image.split(",", 1)[1], validate=True)
        coloured = page.evaluate(COUNT_COLOURED, image)
    finally:
        page.close()
    return problems, coloured


def solids_or_skip():
    if not hasattr(tolm.core.modeling, "solids"):
        pytest.skip("tolm.core.modeling.solids is not built yet")
    return tolm.core.modeling.solids


DRAWN = [
    ("block", lambda: solids_or_skip().block(1, 2, 3), 20_000),
    ("sphere", lambda: solids_or_skip().sphere(1), 20_000),
    ("rectangle face", lambda: faces.rectangle(1, 2), 20_000),
    ("half-circle arc", lambda: edges.arc(Plane.xy(), 1, 0, math.pi), 100),
]


@pytest.mark.parametrize("make, least", [c[1:] for c in DRAWN], ids=[c[0] for c in DRAWN])
def test_viewer_draws_the_shape(viewer_server, make, least):
    problems, coloured = draw(viewer_server, "shape", make())
    assert problems == []
    assert (coloured["width"], coloured["height"]) == (CANVAS["cadWidth"], CANVAS["height"])
    assert coloured["count"] >= least


# A circle edge has no vertex: its group's "bb", which the page sizes its
# camera from, comes from its polyline alone.
def test_viewer_draws_a_circle_edge(viewer_server):
    problems, coloured = draw(viewer_server, "circle", edges.circle(Plane.xy(), 1))
    assert problems == [] and coloured["count"] >= 100


def three_turn_helix():
    return edges.helix(Axis(Point(0, 0, 0), Vector(0, 0, 1)), 1, 1, 0, 6 * math.pi)


def framed_whole(coloured, margin=10, off_centre=0.15):
    """The drawn pixels keep clear of every border of the picture and their
    middle lies near the picture's."""
    width, height = coloured["width"], coloured["height"]
    left, right, top, bottom = (coloured[k] for k in ("left", "right", "top", "bottom"))
    inside = margin <= left and right <= width - 1 - margin and margin <= top and bottom <= height - 1 - margin
    centred = (abs((left + right) / 2 - width / 2) <= off_centre * width
               and abs((top + bottom) / 2 - height / 2) <= off_centre * height)
    return inside and centred


def vertex_box_only(text):
    # The group's box as it was before: over the two vertex points alone.
    group = json.loads(text)
    points = group["parts"][0]["shape"]["obj_vertices"]
    xs, ys, zs = points[0::3], points[1::3], points[2::3]
    group["bb"] = {"xmin": min(xs), "xmax": max(xs), "ymin": min(ys), "ymax": max(ys),
                   "zmin": min(zs), "zmax": max(zs)}
    return json.dumps(group, separators=(",", ":"))


# Both ends of a three-turn helix lie above each other, so a box over its
# vertices is flat in x and y: the page then centres the camera on the axis's
# side and clips the turns. Framed by the box over its polyline, the whole
# helix lies inside the picture, about its middle.
def test_viewer_frames_a_helix_whole(viewer_server):
    problems, coloured = draw(viewer_server, "helix", three_turn_helix())
    assert problems == [] and coloured["count"] >= 100
    assert framed_whole(coloured), coloured
    # The check sees the fault: the same text with the old box is not framed.
    _, misframed = draw(viewer_server, "helix-old-box", three_turn_helix(), vertex_box_only)
    assert not framed_whole(misframed), misframed
