"""PyZarn2_32 for real: the module of the build tree in Debian's interpreter, through the
acquisition API, the resource-manager service and the dispatcher to the emulated systems."""

import os
import subprocess
import sys
import textwrap
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy  # noqa: E402

from service_support import Service  # noqa: E402

SERVICE = Service()
pz = None

# Channel 1 of each emulated system of the default configuration: a 1600 mV sine.
SINE_FREQUENCY = {8: 10e6, 16: 1e6}
INPUT_RANGE = 10000  # mV full span: the whole sine fits


def setUpModule():
    global pz
    SERVICE.start()
    import PyZarn2_32
    pz = PyZarn2_32
    assert pz.Initialize() == 4, "the four emulated systems"


def tearDownModule():
    SERVICE.stop()


def fit_sine(samples, frequency, sample_rate):
    """Amplitude and residual RMS of a + b cos(wt) + c sin(wt), in sample codes."""
    k = numpy.arange(len(samples))
    w = 2 * numpy.pi * frequency / sample_rate
    basis = numpy.column_stack([numpy.ones(len(k)), numpy.cos(w * k), numpy.sin(w * k)])
    coefficients, *_ = numpy.linalg.lstsq(basis, samples.astype(float), rcond=None)
    residual = samples - basis @ coefficients
    return numpy.hypot(coefficients[1], coefficients[2]), numpy.sqrt(numpy.mean(residual ** 2))


class CaptureTest(unittest.TestCase):
    def capture(self, sample_bits, dtype):
        handle = pz.GetSystem(0, 0, sample_bits, 0)
        self.assertGreater(handle, 0, "a free system of that resolution")
        try:
            info = pz.GetSystemInfo(handle)
            self.assertEqual(info["SampleBits"], sample_bits)
            self.assertEqual(pz.SetAcquisitionConfig(handle, {"Depth": 8192,
                                                              "SegmentSize": 8192}), 1)
            self.assertEqual(pz.SetChannelConfig(handle, 1, {"InputRange": INPUT_RANGE,
                                                             "Impedance": 1000000}), 1)
            self.assertEqual(pz.GetChannelConfig(handle, 1, 2)["InputRange"], 2000,
                             "nothing is in force before the commit")
            self.assertEqual(pz.Commit(handle), 1)
            committed = pz.GetAcquisitionConfig(handle, 2)
            self.assertEqual(committed["Depth"], 8192)
            self.assertEqual(pz.GetChannelConfig(handle, 1, 2)["InputRange"], INPUT_RANGE)
            self.assertEqual(pz.StartCapture(handle), 1)

            result = pz.TransferData(handle, 1, 0, 1, 0, 8192)
            self.assertIsInstance(result, tuple, f"the transfer failed: {result}")
            samples, start, length = result
            self.assertEqual((start, length), (0, 8192))
            self.assertEqual(samples.dtype, dtype)
            self.assertTrue(samples.flags.owndata)
            codes = samples.astype(float) - info["SampleOffset"]
            amplitude, residual = fit_sine(codes, SINE_FREQUENCY[sample_bits],
                                           committed["SampleRate"])
            mv_per_code = (INPUT_RANGE / 2) / abs(info["SampleResolution"])
            self.assertAlmostEqual(amplitude * mv_per_code, 1600, delta=80)
            self.assertLess(residual * mv_per_code, 40)
            return info
        finally:
            self.assertEqual(pz.FreeSystem(handle), 1)
            self.assertEqual(pz.GetSystemInfo(handle), -6, "a freed system is not ours")

    def test_16_bit_capture_gives_int16_samples_of_the_configured_sine(self):
        self.capture(16, numpy.int16)

    def test_8_bit_capture_gives_uint8_samples(self):
        self.capture(8, numpy.uint8)


class LockTest(unittest.TestCase):
    def test_other_threads_run_while_a_transfer_waits(self):
        handle = pz.GetSystem(0, 0, 16, 0)
        self.assertGreater(handle, 0)
        samples = 16 * 1024 * 1024
        counter = {"n": 0, "stop": False}

        def count():
            # Gives the lock back at every step, so the main thread takes it when it wants.
            while not counter["stop"]:
                counter["n"] += 1
                time.sleep(0)

        def counted(length):
            """How far the counter got during one transfer of `length` samples."""
            before = counter["n"]
            result = pz.TransferData(handle, 1, 0, 1, 0, length)
            during = counter["n"] - before
            self.assertIsInstance(result, tuple)
            self.assertEqual(result[2], length)
            return during

        # With a long switch interval this thread keeps the interpreter lock between its
        # statements: the counter runs only where the module gives the lock up.
        interval = sys.getswitchinterval()
        sys.setswitchinterval(30)
        worker = threading.Thread(target=count)
        try:
            self.assertEqual(pz.SetAcquisitionConfig(handle, {"Mode": 1, "Depth": samples,
                                                              "SegmentSize": samples}), 1)
            self.assertEqual(pz.Commit(handle), 1)
            self.assertEqual(pz.StartCapture(handle), 1)
            worker.start()
            short = counted(1)  # only the calls around the transfer itself
            long = counted(samples)
        finally:
            counter["stop"] = True
            sys.setswitchinterval(interval)
            if worker.is_alive():
                worker.join()
            pz.FreeSystem(handle)
        self.assertGreater(long, 10 * short + 20,
                           f"no other thread ran during the transfer ({short}, {long})")


class ModuleFileTest(unittest.TestCase):
    def test_the_module_carries_its_version_record(self):
        run = subprocess.run([os.path.join(os.environ["ZARN_BIN_DIR"], "zarnver"), pz.__file__],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        fields = dict(line.split(": ", 1) for line in run.stdout.splitlines() if ": " in line)
        self.assertEqual(fields["OriginalFilename"], "PyZarn2_32.pyd")
        self.assertEqual(fields["ProductName"], "Quadralynx")
        self.assertTrue(
            pz.__file__.endswith("lib/python/PyZarn2_32.cpython-311-x86_64-linux-gnu.so"))


class QueryTest(unittest.TestCase):
    def setUp(self):
        self.handle = pz.GetSystem(0, 0, 16, 0)
        self.assertGreater(self.handle, 0)

    def tearDown(self):
        pz.FreeSystem(self.handle)

    def test_system_boards_and_capabilities(self):
        info = pz.GetSystemInfo(self.handle)
        self.assertEqual((info["BoardName"], info["ChannelCount"], info["BoardCount"]),
                         ("QxDemo 16-bit", 4, 1))
        boards = pz.GetBoardsInfo(self.handle)
        self.assertEqual(len(boards), 1)
        self.assertIsInstance(boards[0]["SerialNumber"], str)
        self.assertTrue(boards[0]["SerialNumber"])
        self.assertEqual(boards[0]["BoardType"], info["BoardType"])

        rates = pz.GetSystemCaps(self.handle, 0x10000)
        self.assertIn(("100 MS/s", 100000000), rates)
        ranges = pz.GetSystemCaps(self.handle, 0x20001)
        self.assertIn(("\u00b11 V", 2000), ranges)
        self.assertEqual(pz.GetSystemCaps(self.handle, 0x50000),
                         [("Quad", 4), ("Dual", 2), ("Single", 1)])
        self.assertEqual(pz.GetSystemCaps(self.handle, 0x90000)[:3],
                         [("External", -1), ("Disable", 0), ("Channel 1", 1)])
        self.assertTrue(pz.GetErrorString(-6))

    def test_another_process_gets_another_system_meanwhile(self):
        script = textwrap.dedent("""
            import sys
            import PyZarn2_32 as pz
            print(pz.Initialize(), pz.GetSystem(0, 0, 16, 0), flush=True)
            handle = pz.GetSystem(0, 0, 0, 0)
            print(handle, flush=True)
            sys.stdin.read()
            print(pz.FreeSystem(handle), flush=True)
        """)
        child = subprocess.Popen([sys.executable, "-c", script], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(child.stdout.readline().split(), ["4", "-21"],
                             "the only 16-bit system is this process's")
            other = int(child.stdout.readline())
            self.assertGreater(other, 0)
            self.assertNotEqual(other, self.handle)
            self.assertEqual(pz.GetSystemInfo(other), -5, "locked by the other process")
            child.stdin.close()
            self.assertEqual(child.stdout.readline().strip(), "1")
        finally:
            child.wait(30)
        self.assertEqual(child.returncode, 0)


if __name__ == "__main__":
    unittest.main()
