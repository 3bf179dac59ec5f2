"""The scope control by name from a script, and hosted by zarnaxhost over a raw streaming file
and over a signal file the waveform server saved, with the automation channel: grab shows the
trace where the file's bytes put it, clicks select and the host logs the samples, the wheel
and a right drag move the picture as computed, and the stream form survives a save and a
load."""

import json
import math
import os
import socket
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

os.environ["ZARN_REGISTRY"] = tempfile.mkdtemp(prefix="plenvarui-registry-")
LIBS = [os.environ["ZARNOLE_LIB"], os.environ["PLENVARUI_LIB"]]
if os.environ.get("STDZARN_LIB"):
    LIBS.append(os.environ["STDZARN_LIB"])
for lib in LIBS:
    subprocess.run([os.environ["ZARNCOM"], "register", lib], check=True,
                   stdout=subprocess.DEVNULL)

try:
    import numpy  # noqa: E402
    import zarncom  # noqa: E402
except ImportError:  # the module needs numpy
    zarncom = None

PROGID = "PlenvarUI.ScopeCtrl"
E_INVALIDARG = 0x80070057
E_UNEXPECTED = 0x8000FFFF
VT_I2 = 2
W, H, FOOT = 600, 300, 20  # the plot is W x (H - FOOT): the bottom band is outside it
FRAMES = 600
NONE = 2 ** 64 - 1


def value(i):
    return 150 + int(100 * math.sin(i / 50.0))


def raw_file(folder):
    """A 1-channel 16-bit file after a 16-byte header."""
    path = os.path.join(folder, "sine.raw")
    with open(path, "wb") as f:
        f.write(b"HEADER--HEADER--")
        for i in range(FRAMES):
            f.write(struct.pack("<h", value(i)))
    return path


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    pos, chunks, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, _, kind = struct.unpack(">IIBB", body[:10])
        elif tag == b"IDAT":
            chunks += body
        pos += 12 + length
    channels = {2: 3, 6: 4}[kind]
    raw = zlib.decompress(chunks)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = line
    return width, height, rows


class Channel:
    def __init__(self, path):
        deadline = time.time() + 20
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        self.file = self.sock.makefile("rw")

    def ask(self, **request):
        self.file.write(json.dumps(request) + "\n")
        self.file.flush()
        return json.loads(self.file.readline())

    def close(self):
        self.file.close()
        self.sock.close()


class View:
    """The window onto the data as the control computes it."""

    def __init__(self, start, page, lo, hi, values=None):
        self.start, self.page, self.lo, self.hi = start, page, lo, hi
        self.value = values.__getitem__ if values is not None else value

    def xscale(self):
        return W / (self.page - 1)

    def yscale(self):
        return (H - FOOT) / abs(self.hi - self.lo - 1)

    def point(self, i):
        p = i - self.start
        return int(p * self.xscale()), (H - FOOT - 1) - int((self.value(i) - self.lo) * self.yscale())

    def sample_at(self, x):
        offset = x / self.xscale()
        return self.start + int(offset) + (1 if offset - int(offset) > 0.5 else 0)


GREEN = (0, 255, 0)


@unittest.skipIf(zarncom is None, "the scripting module needs numpy")
class ScriptTest(unittest.TestCase):
    def test_members_by_name(self):
        view = zarncom.Dispatch(PROGID)
        for name, expected in (("PageWidth", 8192), ("MaxPageWidth", 1048576),
                               ("MaxSampleValue", 255), ("MinSampleValue", 0),
                               ("PointRadius", 2), ("GridRows", 4), ("AutoXLabels", True),
                               ("ContextMenuEnabled", False), ("SampleValueTipsChannelId",
                                                               0xFFFFFFFF)):
            self.assertEqual(getattr(view, name), expected, name)
        view.PageWidth = 3
        self.assertEqual(view.PageWidth, 8)
        for name, bad, code in (("AutoXLabelRadix", 1, E_INVALIDARG),
                                ("PointRadius", 17, E_INVALIDARG),
                                ("HScrollBar", 3, E_UNEXPECTED)):
            with self.assertRaises(zarncom.ComError) as refused:
                setattr(view, name, bad)
            self.assertEqual(refused.exception.hresult, code, name)


class HostTest(unittest.TestCase):
    def host(self, folder, *args):
        channel_path = os.path.join(folder, "automation")
        env = dict(os.environ, ZARN_UI_AUTOMATION=channel_path, QT_QPA_PLATFORM="offscreen",
                   LC_NUMERIC="C")
        puts = []
        for name, v in (("AutoXLabels", "0"), ("AutoYLabels", "0"), ("MarginLeft", "0"),
                        ("MarginTop", "0"), ("MarginRight", "0"),
                        ("MarginBottom", str(FOOT)), ("GridRows", "0"), ("GridColumns", "0"),
                        ("HScrollBar", "2"), ("ScopeBackColor", "0"),
                        ("ScopeForeColor", "4210752"), ("MinSampleValue", "0"),
                        ("MaxSampleValue", str(H - FOOT + 1))):
            puts += ["--put", name, v]
        return subprocess.Popen([os.environ["ZARNAXHOST"], PROGID, "--size", "%dx%d" % (W, H)]
                                + puts + list(args), env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True), channel_path

    def grab(self, channel, window, folder, name):
        path = os.path.join(folder, name)
        self.assertTrue(channel.ask(op="idle")["ok"])
        self.assertTrue(channel.ask(op="grab", window=window, path=path)["ok"])
        return read_png(path)[2]

    def assert_trace(self, rows, view, frames):
        for i in frames:
            x, y = view.point(i)
            self.assertEqual(rows[y][x], GREEN, "frame %d at %d,%d" % (i, x, y))

    def mouse(self, channel, window, action, x, y, **more):
        answer = channel.ask(op="mouse", window=window, x=x, y=y, action=action, **more)
        self.assertTrue(answer["ok"], answer)

    def test_host_shows_selects_zooms_and_pans(self):
        folder = tempfile.mkdtemp(prefix="plenvarui-host-")
        data = raw_file(folder)
        host, channel_path = self.host(folder, "--call", "AddFileChannelSource", data, "sine",
                                       str(VT_I2), "1", "16", "0", "1", "16")
        try:
            channel = Channel(channel_path)
            found = channel.ask(op="wait", title=PROGID, ms=10000)
            self.assertTrue(found["ok"], found)
            window = found["id"]
            view = View(0, FRAMES, 0, H - FOOT + 1)
            rows = self.grab(channel, window, folder, "first.png")
            self.assert_trace(rows, view, range(1, FRAMES - 1, 7))

            # A click, a Shift-click, and the inverted band between them.
            for action in ("move", "down", "up"):
                self.mouse(channel, window, action, 301, 150, button="left")
            for action in ("down", "up"):
                self.mouse(channel, window, action, 451, 150, button="left", modifiers="Shift")
            rows = self.grab(channel, window, folder, "band.png")
            lo, hi = view.sample_at(301), view.sample_at(451)
            inside = int((lo - view.start) * view.xscale()) + 5
            self.assertEqual(rows[5][inside], (255, 255, 255))  # black plot, inverted
            self.assertEqual(rows[5][inside - 10], (0, 0, 0))
            for action in ("down", "up"):  # below the plot: clears
                self.mouse(channel, window, action, 300, H - 5, button="left")

            # One wheel notch over x = 300 shrinks the page to 75 % about that sample.
            self.mouse(channel, window, "wheel", 300, 150, delta=120)
            anchor = view.start + int(300 / view.xscale())
            page = int(view.page * 0.75)
            view = View(0, page, view.lo, view.hi)
            view.start = anchor - int(300 / view.xscale())
            rows = self.grab(channel, window, folder, "wheel.png")
            self.assert_trace(rows, view, range(view.start + 1, view.start + page - 1, 5))

            # Ctrl + wheel: the value span shrinks about its centre.
            self.mouse(channel, window, "wheel", 300, 150, delta=120, modifiers="Ctrl")
            centre, span = (view.hi + view.lo) // 2, view.hi - view.lo
            half = max(int(span * 0.75), 8) // 2
            view.lo, view.hi = centre - half, centre + half
            rows = self.grab(channel, window, folder, "values.png")
            inside_rows = [i for i in range(view.start + 1, view.start + page - 1, 5)
                           if 0 <= view.point(i)[1] < H - FOOT]
            self.assertTrue(inside_rows)
            self.assert_trace(rows, view, inside_rows)

            # A right drag of 100 pixels to the left moves the start by 100 / scale samples.
            self.mouse(channel, window, "down", 300, 100, button="right")
            self.mouse(channel, window, "move", 250, 100, button="right")
            self.mouse(channel, window, "move", 200, 100, button="right")
            self.mouse(channel, window, "up", 200, 100, button="right")
            moved = int(50 / view.xscale())
            view.start = min(view.start + 2 * moved, FRAMES - page)
            rows = self.grab(channel, window, folder, "dragged.png")
            frames = [i for i in range(view.start + 1, view.start + page - 1, 5)
                      if 0 <= view.point(i)[1] < H - FOOT]
            self.assert_trace(rows, view, frames)

            self.assertTrue(channel.ask(op="close", window=window)["ok"])
            channel.close()
            output, _ = host.communicate(timeout=20)
        finally:
            if host.poll() is None:
                host.kill()
                host.communicate()
        self.assertEqual(host.returncode, 0, output)
        self.assertIn("event OnSourceAdded(0)", output)
        self.assertIn("AddFileChannelSource = 0", output)
        self.assertIn("event OnSelectionChange(%d, %d)" % (lo, lo), output)
        self.assertIn("event OnSelectionChange(%d, %d)" % (lo, hi), output)
        self.assertIn("event OnSelectionChange(%d, %d)" % (NONE, NONE), output)

    @unittest.skipIf(zarncom is None or not os.environ.get("STDZARN_LIB"),
                     "needs the scripting module and the waveform server")
    def test_host_shows_a_signal_file_saved_by_the_waveform_server(self):
        folder = tempfile.mkdtemp(prefix="plenvarui-sig-")
        path = os.path.join(folder, "capture.sig")
        buf = zarncom.Dispatch("StdZarn.ZarnBuffer")
        buf.Type = 16
        buf.Records = 1
        buf.Size = FRAMES
        buf.Start, buf.Finish = 0.0, FRAMES * 1e-6
        buf.Min, buf.Max = -1.0, 1.0
        buf.Resolution = -32768
        codes = zarncom.array_at(buf.BaseData, numpy.int16, FRAMES)
        codes[:] = [120 + int(90 * math.cos(i / 40.0)) for i in range(FRAMES)]
        buf.BufferChanged()
        buf.SaveAs(path)
        del codes, buf
        # The trace is computed from the file's own bytes: the header's 512 bytes, then the
        # samples of the one record.
        with open(path, "rb") as f:
            stored = f.read()
        self.assertEqual(len(stored), 512 + 2 * FRAMES)
        values = struct.unpack("<%dh" % FRAMES, stored[512:])
        host, channel_path = self.host(folder, "--call", "AddFileChannelSource", path, "sig",
                                       str(VT_I2), "1", "16", "0", "1", "512")
        try:
            channel = Channel(channel_path)
            found = channel.ask(op="wait", title=PROGID, ms=10000)
            self.assertTrue(found["ok"], found)
            window = found["id"]
            rows = self.grab(channel, window, folder, "sig.png")
            view = View(0, FRAMES, 0, H - FOOT + 1, values)
            self.assert_trace(rows, view, range(1, FRAMES - 1, 7))
            self.assertTrue(channel.ask(op="close", window=window)["ok"])
            channel.close()
            output, _ = host.communicate(timeout=20)
        finally:
            if host.poll() is None:
                host.kill()
                host.communicate()
        self.assertEqual(host.returncode, 0, output)
        self.assertIn("AddFileChannelSource = 0", output)

    def test_stream_survives_save_and_load(self):
        folder = tempfile.mkdtemp(prefix="plenvarui-stream-")
        first, second = os.path.join(folder, "a.bin"), os.path.join(folder, "b.bin")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        for args in (["--put", "GridRows", "7", "--put", "Caption", "saved", "--save", first],
                     ["--load", first, "--save", second]):
            done = subprocess.run([os.environ["ZARNAXHOST"], PROGID, "--screenshot",
                                   os.path.join(folder, "shot.png")] + args, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  timeout=60)
            self.assertEqual(done.returncode, 0, done.stdout)
        with open(first, "rb") as a, open(second, "rb") as b:
            self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    unittest.main()
