"""Drives the test server from Python through zarncom, as a script writer would."""

import os
import subprocess
import sys
import tempfile
import threading
import unittest

# A registry of this test's own, before the library first reads it.
os.environ["ZARN_REGISTRY"] = tempfile.mkdtemp(prefix="zarncom-py-")
subprocess.run([os.environ["ZARNCOM"], "register", os.environ["ZARN_TEST_SERVER"]], check=True,
               stdout=subprocess.DEVNULL)
subprocess.run([os.environ["ZARNCOM"], "register", os.environ["ZARN_OLE_LIB"]], check=True,
               stdout=subprocess.DEVNULL)

import numpy  # noqa: E402

import zarncom  # noqa: E402


class Sink:
    def __init__(self):
        self.ticks = []
        self.threads = set()

    def Tick(self, n, text):
        self.ticks.append((n, text))
        self.threads.add(threading.get_ident())


class ZarncomTest(unittest.TestCase):
    def setUp(self):
        self.v = zarncom.Dispatch("ZarnComTest.Values")

    def test_properties_of_every_kind(self):
        cases = [("I1", -5), ("UI1", 200), ("I2", -300), ("UI2", 60000), ("I4", -7), ("UI4", 4000000000),
                 ("I8", -(2 ** 40)), ("UI8", 2 ** 63 + 5), ("R8", 0.25), ("R4", 1.5), ("Text", "Grüße ☃"),
                 ("Flag", True), ("Any", None), ("Any", "x"), ("Cy", 12.5), ("Decimal", 1.25)]
        for name, value in cases:
            with self.subTest(name=name, value=value):
                setattr(self.v, name, value)
                got = getattr(self.v, name)
                self.assertEqual(got, value)
                self.assertIs(type(got), type(value))
        self.v.I4 = "42"  # converted by the server's type
        self.assertEqual(self.v.i4, 42)  # names are case-insensitive
        other = zarncom.Dispatch("{6A1D2C10-3B4E-4F50-9A61-7B8C9D0E1F20}")
        other.I4 = 3
        self.v.Object = other
        self.assertEqual(self.v.Object, other)
        self.assertEqual(self.v.Object.I4, 3)
        self.v.Object = None
        self.assertIsNone(self.v.Object)

    def test_methods_optional_and_out_parameters(self):
        self.assertEqual(self.v.Sum3(1, 2, 3), 6)
        self.assertEqual(self.v.Optional(1), "1,5,missing")
        self.assertEqual(self.v.Optional(1, 2, 3.5), "1,2,3.5")
        self.assertEqual(self.v.Divide(17, 5), (True, 3, 2))
        self.assertEqual(self.v.Divide(1, 0), (False, 0, 0))

    def test_collection_protocol(self):
        for item in (1, "two", 3.0):
            self.v.Add(item)
        self.assertEqual(len(self.v), 3)
        self.assertEqual(self.v[2], "two")
        self.assertEqual(list(self.v), [1, "two", 3.0])
        with self.assertRaises(zarncom.ComError) as caught:
            self.v[9]
        self.assertEqual(caught.exception.hresult, 0x80004005)

    def test_arrays_to_and_from_numpy(self):
        ramp = self.v.Ramp(4)
        self.assertIsInstance(ramp, numpy.ndarray)
        self.assertEqual(ramp.dtype, numpy.float64)
        numpy.testing.assert_array_equal(ramp, [0, 0.5, 1, 1.5])
        self.assertEqual(self.v.Total(numpy.arange(10, dtype=numpy.int16)), 45.0)
        self.assertEqual(self.v.Total(numpy.ones((3, 4), dtype=numpy.float32)), 12.0)
        self.assertEqual(self.v.Total([1, "2", 3.5]), 6.5)
        view = zarncom.array_at(self.v.Address, numpy.float64, 4)
        numpy.testing.assert_array_equal(view, [0.5, 1.5, 2.5, 3.5])

    def test_failures_raise_com_errors(self):
        with self.assertRaises(zarncom.ComError) as caught:
            self.v.Fail("out of paper")
        self.assertEqual(caught.exception.hresult, 0x80070057)
        self.assertEqual(caught.exception.text, "out of paper")
        with self.assertRaises(AttributeError) as unknown:
            self.v.NoSuchMember
        self.assertIsInstance(unknown.exception, zarncom.ComError)
        self.assertEqual(unknown.exception.hresult, 0x80020006)
        with self.assertRaises(zarncom.ComError) as overflow:
            self.v.UI1 = 300
        self.assertEqual(overflow.exception.hresult, 0x8002000A)
        with self.assertRaises(zarncom.ComError):
            zarncom.Dispatch("No.Such.Class")

    def test_events_through_connect(self):
        sink = Sink()
        connection = zarncom.connect(self.v, sink)
        self.v.Fire(2)
        self.v.Fire(1, True)  # from the server's own thread
        self.assertEqual(sink.ticks, [(1, "tick 1"), (2, "tick 2"), (1, "tick 1")])
        self.assertEqual(len(sink.threads), 2)
        connection.disconnect()
        self.v.Fire(1)
        self.assertEqual(len(sink.ticks), 3)

    def test_stock_font(self):
        font = zarncom.Dispatch("StdFont")
        font.Name = "Grüße Sans"
        font.Size = 10.5
        font.Bold = True
        self.assertEqual((font.Name, font.Size, font.Bold, font.Weight), ("Grüße Sans", 10.5, True, 700))
        font.Weight = 400
        self.assertFalse(font.Bold)
        self.v.Object = font  # kept by another object and persisted through it
        self.assertEqual(self.v.Object.Name, "Grüße Sans")
        with self.assertRaises(zarncom.ComError) as caught:
            font.Weight = -5
        self.assertEqual(caught.exception.hresult, 0x80070057)

    def test_dispatch_only_class(self):
        plain = zarncom.Dispatch("ZarnComTest.DispOnly")
        self.assertEqual(plain.Name, "plain")
        plain.Name = "other"
        self.assertEqual(plain.Name, "other")
        self.assertEqual(plain.Twice(21), 42)
        self.assertIn("Twice", dir(plain))


if __name__ == "__main__":
    unittest.main(verbosity=1)
