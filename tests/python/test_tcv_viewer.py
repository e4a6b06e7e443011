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
from tolm.core import Plane, _to_tcv_json
from tolm.core.modeling import edges, faces

CHROMIUM_NAMES = ("chromium", "chromium-browser")
CANVAS = {"cadWidth": 640, "height": 480, "theme": "light"}
# WebGL without a GPU: Chromium's software rasteriser.
CHROMIUM_ARGS = ["--use-angle=swiftshader", "--enable-unsafe-swiftshader"]


def viewer_page_dir():
    # The package's folder without importing it: its Python half needs
    # packages the page does not.
    spec = importlib.util.find_spec("tcv_screenshots")
    if spec is None or not spec.submodule_search_locations:
        return None
    folder = pathlib.Path(list(spec.submodule_search_locations)[0])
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
# are grey.
COUNT_COLOURED = """async (dataUrl) => {
    const image = new Image();
    await new Promise((resolve, reject) => { image.onload = resolve; image.onerror = reject; image.src = dataUrl; });
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let count = 0;
    for (let i = 0; i < pixels.length; i += 4) {
        const r = pixels[i] / 255, g = pixels[i + 1] / 255, b = pixels[i + 2] / 255;
        const max = Math.max(r, g, b), min = Math.min(r, g, b);
        if (max < 0.3 || max - min < 0.5 * max || max !== r) continue;
        const hue = 60 * (g - b) / (max - min);
        if (hue >= 30 && hue <= 58) count++;
    }
    return { count, width: canvas.width, height: canvas.height };
}"""


def draw(viewer_server, name, shape):
    browser, base, scenes = viewer_server
    # The page takes a data message; our text goes into it byte for byte.
    text = _to_tcv_json(shape)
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


# A circle edge has no vertex, so its group has no "bb"; the page sizes its
# camera from the group's "bb" and stops at its absence. The text stays as it
# is: readers may rely on the missing key.
@pytest.mark.xfail(strict=True, reason="the viewer's page needs the group's bb, which a circle edge lacks")
def test_viewer_draws_a_circle_edge(viewer_server):
    problems, coloured = draw(viewer_server, "circle", edges.circle(Plane.xy(), 1))
    assert problems == [] and coloured["count"] >= 100
