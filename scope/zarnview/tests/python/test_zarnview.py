"""A script drives the display control through zarncom without a site, and zarnaxhost hosts it
with the automation channel: grab shows grid and trace, a press on the bar's zoom-in button
zooms to the middle half of the samples and the host logs the event."""

import json
import os
import socket
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

os.environ["ZARN_REGISTRY"] = tempfile.mkdtemp(prefix="zarnview-registry-")
for lib in (os.environ["STDZARN_LIB"], os.environ["ZARNVIEW_LIB"]):
    subprocess.run([os.environ["ZARNCOM"], "register", lib], check=True,
                   stdout=subprocess.DEVNULL)

import numpy  # noqa: E402

import zarncom  # noqa: E402

PROGID = "ZARNVIEW.ZarnViewCtrl.1"
CTL_E_INVALIDPROPERTYVALUE = 0x800A017C
CTL_E_SETNOTSUPPORTED = 0x800A017F
DT_INT16 = 16


def ramp_file(folder, n=1000):
    """A signal file of a ramp from -0.9 to 0.9 over n samples."""
    buf = zarncom.Dispatch("StdZarn.ZarnBuffer")
    buf.CreateEmpty(DT_INT16, n)
    buf.Start, buf.Finish, buf.Min, buf.Max = 0.0, 1.0, -1.0, 1.0
    codes = numpy.linspace(-0.9 * 1024, 0.9 * 1024, n).astype(numpy.int16)
    zarncom.array_at(buf.Data, numpy.int16, n)[:] = codes
    path = os.path.join(folder, "ramp.sig")
    buf.SaveAs(path)
    return path


def read_png(path):
    """Width, height and rows of RGB(A) pixels of a PNG without filters beyond Qt's."""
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
    def close(self):
        self.file.close()
        self.sock.close()

    def __init__(self, path):
        deadline = time.time() + 20
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        self.file = self.sock.makefile("rw")

    def ask(self, **request):
        self.file.write(json.dumps(request) + "\n")
        self.file.flush()
        return json.loads(self.file.readline())


class ScriptTest(unittest.TestCase):
    def test_members_without_a_site(self):
        view = zarncom.Dispatch(PROGID)
        self.assertEqual((view.GridColor, view.NumVertDiv, view.GridVisible), (0xFFFF, 10, 1))
        self.assertEqual((view.Start, view.Finish), (0.0, 0.0))
        with self.assertRaises(zarncom.ComError) as refused:
            view.NumVertDiv = 0
        self.assertEqual(refused.exception.hresult, CTL_E_INVALIDPROPERTYVALUE)
        self.assertEqual(view.NumVertDiv, 10)
        with self.assertRaises(zarncom.ComError) as refused:
            view.Start = 1.0
        self.assertEqual(refused.exception.hresult, CTL_E_SETNOTSUPPORTED)
        folder = tempfile.mkdtemp(prefix="zarnview-files-")
        self.assertNotEqual(view.AddGraphicFromFile(os.path.join(folder, "missing.sig")), 0)
        self.assertEqual(view.AddGraphicFromFile(ramp_file(folder)), 0)
        self.assertEqual(len(view.Graphics), 1)
        view.EnableCursor(0, 1, None)
        self.assertEqual(view.IsCursorEnabled(0), 1)
        cursor = view.GetCursor(0)
        cursor = cursor[-1] if isinstance(cursor, tuple) else cursor
        self.assertEqual(cursor.Visible, 1)
        self.assertTrue(cursor.PositionString.endswith(" Hz"))

    def test_host_zooms_from_the_bar(self):
        folder = tempfile.mkdtemp(prefix="zarnview-host-")
        signal = ramp_file(folder)
        channel_path = os.path.join(folder, "automation")
        env = dict(os.environ, ZARN_UI_AUTOMATION=channel_path, QT_QPA_PLATFORM="offscreen")
        host = subprocess.Popen([os.environ["ZARNAXHOST"], PROGID, "--size", "600x300",
                                 "--put", "GridColor", "255", "--call", "AddGraphicFromFile", signal],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        try:
            channel = Channel(channel_path)
            found = channel.ask(op="wait", title=PROGID, ms=10000)
            self.assertTrue(found["ok"], found)
            window = found["id"]
            before = os.path.join(folder, "before.png")
            self.assertTrue(channel.ask(op="grab", window=window, path=before)["ok"])
            width, height, rows = read_png(before)
            red = sum(1 for row in rows for p in row if p == (255, 0, 0))
            self.assertGreater(red, 500)  # grid and labels in the grid colour
            # Trace rows above the horizontal labels and the bar.
            trace = [y for y, row in enumerate(rows[:height - 40]) if any(
                p not in ((0, 0, 0), (255, 0, 0)) for p in row[80:560])]
            self.assertTrue(trace)
            full = max(trace) - min(trace)
            # Button 59955 sits at the bar's left end, the bar along the bottom.
            for action in ("move", "down", "up"):
                answer = channel.ask(op="mouse", window=window, x=12, y=height - 8,
                                     action=action, button="left")
                self.assertTrue(answer["ok"], answer)
            self.assertTrue(channel.ask(op="idle")["ok"])
            after = os.path.join(folder, "after.png")
            self.assertTrue(channel.ask(op="grab", window=window, path=after)["ok"])
            _, _, rows = read_png(after)
            trace = [y for y, row in enumerate(rows[:height - 40]) if any(
                p not in ((0, 0, 0), (255, 0, 0)) for p in row[80:560])]
            # The middle half of the ramp: half its height over the whole width.
            self.assertAlmostEqual((max(trace) - min(trace)) / full, 0.5, delta=0.1)
            self.assertTrue(channel.ask(op="close", window=window)["ok"])
            channel.close()
            output, _ = host.communicate(timeout=20)
        finally:
            if host.poll() is None:
                host.kill()
                host.communicate()
        self.assertEqual(host.returncode, 0, output)
        self.assertIn("event HorizontalLabelUpdate(", output)


if __name__ == "__main__":
    unittest.main()
