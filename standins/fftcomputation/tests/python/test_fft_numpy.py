"""A script drives the FFT component as any automation object: an off-bin sine in a waveform
buffer, transformed under every window the component offers, beside numpy.fft of the same
samples under the same window. The main lobe and the leakage around it must read the same in
dB; a wrong window, a symmetric window for the periodic one, or a wrong scaling does not."""

import os
import subprocess
import sys
import tempfile
import unittest

# A registry of this test's own, before the library first reads it.
os.environ["ZARN_REGISTRY"] = tempfile.mkdtemp(prefix="fftcomputation-py-")
for library in (os.environ["STDZARN_LIB"], os.environ["FFT_LIB"]):
    subprocess.run([os.environ["ZARNCOM"], "register", library], check=True,
                   stdout=subprocess.DEVNULL)

try:
    import numpy
except ImportError:  # the scripting module stands on numpy: nothing to compare against
    print("skipped: numpy is not installed")
    sys.exit(77)

import zarncom  # noqa: E402

DT_INT16, DT_INT32, DT_DOUBLE = 16, 32, 61696
DBFS, DBM, DBV = 0, 1, 2
FLOOR_DB = -200.0
WINDOWS = ("rectangle", "Bartlett", "Hann", "Welch", "Hamming", "exact Blackman",
           "Blackman-Harris", "flat top")


def cosine_sum(coefficients, n):
    """a0 - a1 cos x + a2 cos 2x - ..., x = 2 pi i / n: the periodic form."""
    x = 2 * numpy.pi * numpy.arange(n) / n
    return sum((-1) ** k * a * numpy.cos(k * x) for k, a in enumerate(coefficients))


def window(kind, n):
    """Window `kind` in its periodic form (numpy's symmetric one of n + 1 points less the last
    where numpy has it), scaled to a mean of 1 so that a bin-centre sine reads its amplitude."""
    if kind == 0:
        w = numpy.ones(n)
    elif kind == 1:
        w = numpy.bartlett(n + 1)[:-1]
    elif kind == 2:
        w = numpy.hanning(n + 1)[:-1]
    elif kind == 3:  # numpy has no Welch window
        w = 1 - ((numpy.arange(n) - n / 2) / (n / 2)) ** 2
    elif kind == 4:
        w = numpy.hamming(n + 1)[:-1]
    elif kind == 5:  # numpy.blackman has the rounded 0.42, 0.5, 0.08, not the exact terms
        w = cosine_sum((7938 / 18608, 9240 / 18608, 1430 / 18608), n)
    elif kind == 6:  # four terms
        w = cosine_sum((0.35875, 0.48829, 0.14128, 0.01168), n)
    else:
        w = cosine_sum((0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368), n)
    return w / w.mean()


def reference(volts, kind, fft_type, full_scale):
    """Peak amplitudes of bins 0 ... n/2 and their levels in dB, as numpy.fft shows them."""
    n = len(volts)
    amplitude = numpy.abs(numpy.fft.rfft(volts * window(kind, n))) * 2 / n
    amplitude[0] /= 2  # a constant shows its value n, not half of it
    if n % 2 == 0:
        amplitude[-1] /= 2
    zero_db = {DBFS: full_scale ** 2, DBM: 2 * 50 * 0.001, DBV: 2.0}[fft_type]
    with numpy.errstate(divide="ignore"):
        levels = 10 * numpy.log10(amplitude ** 2 / zero_db)
    return amplitude, numpy.maximum(levels, FLOOR_DB), zero_db


class Case:
    """An off-bin sine of `cycles` periods per `points` samples in a record of `record`
    samples, transformed from `offset` (zeros past the record's end)."""

    def __init__(self, points, cycles, record, offset, source, resolution, fft_type):
        self.points, self.cycles, self.record, self.offset = points, cycles, record, offset
        self.source, self.resolution, self.fft_type = source, resolution, fft_type


CASES = (
    Case(1024, 100.37, 1024, 0, DT_INT16, 20000, DBFS),
    # Not a power of two, half-way between bins, from an offset into a longer record.
    Case(1000, 37.5, 1400, 250, DT_INT32, 1 << 20, DBV),
    # The record ends before the points do.
    Case(4096, 517.81, 3000, 0, DT_DOUBLE, 0, DBM),
)
AMPLITUDE = 1.6  # volts, of a +-2.5 V input range
MIN_V, MAX_V = -2.5, 2.5
RATE = 1e6


class FftAgainstNumpyTest(unittest.TestCase):
    def setUp(self):
        self.fft = zarncom.Dispatch("FftComputation.FftComputation")
        self.input = zarncom.Dispatch("StdZarn.ZarnBuffer")
        self.output = zarncom.Dispatch("StdZarn.ZarnBuffer")
        self.fft.InputBuffer = self.input
        self.fft.OutputBuffer = self.output

    def fill(self, case):
        """The sine in the input buffer; the volts the component reads from `Offset` on."""
        buf = self.input
        buf.Min, buf.Max = MIN_V, MAX_V
        buf.Start, buf.Finish = 0.0, case.record / RATE
        buf.CreateEmpty(case.source, case.record)
        phase = 2 * numpy.pi * case.cycles * (numpy.arange(case.record) - case.offset) / case.points
        volts = AMPLITUDE * numpy.sin(phase + 0.3)
        if case.source == DT_DOUBLE:
            zarncom.array_at(buf.Data, numpy.float64, case.record)[:] = volts
            stored = volts
        else:
            buf.Resolution = case.resolution
            scale = (MAX_V - MIN_V) / 2 / case.resolution  # volts per code, either sign
            codes = numpy.round(volts / scale)
            zarncom.array_at(buf.Data, {DT_INT16: numpy.int16, DT_INT32: numpy.int32}[case.source],
                             case.record)[:] = codes
            stored = codes * scale
        buf.BufferChanged()
        seen = numpy.zeros(case.points)
        part = stored[case.offset:case.offset + case.points]
        seen[:len(part)] = part
        return seen

    def spectrum(self):
        return zarncom.array_at(self.output.Data, numpy.float64, self.output.Size).copy()

    def test_every_window_leaks_as_numpy_fft_shows(self):
        for case in CASES:
            volts = self.fill(case)
            self.fft.NumPoints = case.points
            self.fft.Offset = case.offset
            self.fft.FftType = case.fft_type
            # 16-bit sources go through single precision: levels within 70 dB of the peak to
            # 0.01 dB, the rest as amplitudes to a millionth of the peak's. Wider sources go
            # through double precision and agree almost exactly. The nearest wrong windows
            # (a symmetric Hann, the rounded Blackman) are 0.03 dB or more off in the lobe.
            single = case.source == DT_INT16
            span_db, db_tol, amp_tol = (70.0, 0.01, 1e-6) if single else (150.0, 1e-6, 1e-10)
            for kind, name in enumerate(WINDOWS):
                with self.subTest(points=case.points, source=case.source, window=name):
                    self.fft.WindowType = kind
                    self.assertEqual(self.fft.WindowType, kind)
                    self.fft.Compute()
                    got = self.spectrum()
                    amplitude, expected, zero_db = reference(volts, kind, case.fft_type,
                                                             (MAX_V - MIN_V) / 2)
                    self.assertEqual(len(got), case.points // 2 + 1)
                    # Half-way between bins the two highest may tie: the peak is either.
                    self.assertAlmostEqual(int(numpy.argmax(got)), case.cycles, delta=1)
                    peak = int(numpy.argmax(expected))
                    # The main lobe and every bin of the leakage that stands clear of the
                    # transform's rounding, in dB.
                    near = expected > expected[peak] - span_db
                    worst = numpy.max(numpy.abs(got[near] - expected[near]))
                    self.assertLess(worst, db_tol, "%d bins compared" % numpy.count_nonzero(near))
                    # The lobe is wide: its neighbours of the peak are part of what is compared.
                    self.assertTrue(near[peak - 2:peak + 3].all())
                    # Below that, the amplitudes (the floor aside).
                    far = ~near & (got > FLOOR_DB)
                    got_amplitude = numpy.sqrt(zero_db * 10 ** (got[far] / 10))
                    self.assertLess(numpy.max(numpy.abs(got_amplitude - amplitude[far]),
                                              initial=0.0), amp_tol * amplitude[peak])
            self.assertAlmostEqual(self.output.Finish, (case.points // 2 + 1) * RATE / case.points)


if __name__ == "__main__":
    unittest.main()
