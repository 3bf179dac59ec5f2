"""A script makes a buffer through the application object, fills it from NumPy, measures,
saves it with its waveform-parameter file and loads it back through the same object."""

import os
import struct
import subprocess
import tempfile
import unittest

os.environ["ZARN_REGISTRY"] = tempfile.mkdtemp(prefix="stdzarn-global-")
subprocess.run([os.environ["ZARNCOM"], "register", os.environ["STDZARN_LIB"]], check=True,
               stdout=subprocess.DEVNULL)

import numpy  # noqa: E402

import zarncom  # noqa: E402

DT_INT16 = 16
RG_MIN_MAX = 1


class GlobalScriptTest(unittest.TestCase):
    def test_create_measure_save_and_load(self):
        glob = zarncom.Dispatch("StdZarn.Global")
        self.assertEqual(glob.VoltToString(0.0125), "12.500 mV")
        self.assertEqual(glob.SmplToSring(1500), "2 kSmpl")

        n = 2000
        buf = glob.CreateBuffer(0.0, n * 1e-6, -1.0, 1.0, DT_INT16, n, "square")
        buf.Resolution = 2048
        # 5 kHz between -0.5 V and +0.5 V: ten periods of 200 samples at 1 µs.
        codes = numpy.where((numpy.arange(n) // 100) % 2 == 0, -1024, 1024).astype(numpy.int16)
        zarncom.array_at(buf.Data, numpy.int16, n)[:] = codes
        buf.BufferChanged()
        second = buf.Ranges.Add(1, buf.Start, buf.Finish)
        second.Parameters.Item("Frequency").Checked = 1
        second.Parameters.Item("Amplitude").Checked = 1
        buf.SaveWFPFile = 1
        folder = tempfile.mkdtemp(prefix="stdzarn-global-files-")
        path = os.path.join(folder, "square.sig")
        self.assertEqual(buf.SaveAs(path), None)

        with open(os.path.join(folder, "square.wfp"), "rb") as f:
            data = f.read()
        records, parameters, per_record = struct.unpack_from("<iii", data, 316)
        self.assertEqual((records, parameters, per_record), (1, 2, 1))
        entries = {}
        for k in range(parameters):
            kind, value = struct.unpack_from("<i4xd", data, 332 + 56 * k)
            name = data[332 + 56 * k + 16:332 + 56 * k + 48].split(b"\0")[0].decode()
            unit = data[332 + 56 * k + 48:332 + 56 * k + 56].split(b"\0")[0].decode()
            self.assertEqual(kind, 4)
            entries[name] = (value, unit)
        # Values in the unit of their texts; the sign of the scale does not matter here.
        self.assertAlmostEqual(entries["Amplitude"][0], 1.0, places=2)
        self.assertEqual(entries["Amplitude"][1], "V")
        self.assertAlmostEqual(entries["Frequency"][0], 5.0, places=2)
        self.assertEqual(entries["Frequency"][1], "kHz")

        back = glob.LoadBuffer(path)
        self.assertEqual(back.Size, n)
        loaded = zarncom.array_at(back.Data, numpy.int32, n)
        numpy.testing.assert_array_equal(loaded, codes.astype(numpy.int32))
        graphic = glob.CreateGraphic(100, 50, 0.0, back.Finish, -1.0, 1.0, back, RG_MIN_MAX)
        self.assertEqual(graphic.Finish, back.Finish)
        with self.assertRaises(Exception):
            glob.LoadBuffer(os.path.join(folder, "square.wfp"))


if __name__ == "__main__":
    unittest.main()
