"""A script fills a buffer from NumPy, saves it, loads it again and compares."""

import os
import subprocess
import tempfile
import unittest

# A registry of this test's own, before the library first reads it.
os.environ["ZARN_REGISTRY"] = tempfile.mkdtemp(prefix="stdzarn-py-")
subprocess.run([os.environ["ZARNCOM"], "register", os.environ["STDZARN_LIB"]], check=True,
               stdout=subprocess.DEVNULL)

import numpy  # noqa: E402

import zarncom  # noqa: E402

DT_INT16 = 16
RG_MIN_MAX = 1


class StdZarnScriptTest(unittest.TestCase):
    def test_buffer_from_numpy_round_trip(self):
        folder = tempfile.mkdtemp(prefix="stdzarn-files-")
        buf = zarncom.Dispatch("StdZarn.ZarnBuffer")
        buf.Start = -1e-6
        buf.Finish = 9e-6
        buf.Min = -1.0
        buf.Max = 1.0
        buf.CreateEmpty(DT_INT16, 1000)
        buf.Resolution = 2048
        samples = zarncom.array_at(buf.Data, numpy.int16, 1000)
        wave = (1000 * numpy.sin(numpy.linspace(0, 6.28, 1000))).astype(numpy.int16)
        samples[:] = wave
        buf.BufferChanged()
        path = os.path.join(folder, "sine")
        buf.SaveAs(path)
        self.assertTrue(os.path.exists(path + ".sig"))

        back = zarncom.Dispatch("StdZarn.ZarnBuffer")
        back.Load(path + ".sig", 0, 2147483647, 2147483647, 2147483647)
        self.assertEqual(back.Size, 1000)
        self.assertEqual(back.Resolution, 2048)
        self.assertAlmostEqual(back.Start, -1e-6, places=15)
        self.assertAlmostEqual(back.Finish, 9e-6, places=15)
        self.assertAlmostEqual(back.Max, 1.0)
        loaded = zarncom.array_at(back.Data, numpy.int32, 1000)
        numpy.testing.assert_array_equal(loaded, wave.astype(numpy.int32))
        # Scaling equal: the index of a time and back.
        self.assertEqual(back.GetIndex(back.Finish), 999)

    def test_picture_of_a_buffer(self):
        buf = zarncom.Dispatch("StdZarn.ZarnBuffer")
        buf.Finish = 1.0
        buf.Min = -1.0
        buf.Max = 1.0
        buf.CreateEmpty(DT_INT16, 1000)
        samples = zarncom.array_at(buf.Data, numpy.int16, 1000)
        samples[:] = (500 * numpy.sin(numpy.linspace(0, 6.28, 1000))).astype(numpy.int16)
        pic = buf.GetPicture(64, 32, 0.0, 1.0, 1.0, -1.0, RG_MIN_MAX, 0)
        self.assertEqual(pic.Type, 1)  # a bitmap
        self.assertEqual(pic.Width, 1693)  # 64 pixels in HIMETRIC
        self.assertEqual(pic.Height, 847)
        self.assertNotEqual(pic.Handle, 0)
        # Later pictures keep the first one's size.
        again = buf.GetPicture(128, 128, 0.0, 1.0, 1.0, -1.0, RG_MIN_MAX, 0)
        self.assertEqual(again.Width, 1693)


if __name__ == "__main__":
    unittest.main()
