"""A script fills buffers from NumPy and reads the 22 measurements of their ranges through
zarncom; every expected value is worked out with NumPy from the same samples."""

import os
import subprocess
import sys
import tempfile
import unittest

os.environ["ZARN_REGISTRY"] = tempfile.mkdtemp(prefix="stdzarn-measure-")
subprocess.run([os.environ["ZARNCOM"], "register", os.environ["STDZARN_LIB"]], check=True,
               stdout=subprocess.DEVNULL)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy  # noqa: E402

import waveform_reference as ref  # noqa: E402
import zarncom  # noqa: E402

DT_INT16 = 16
PV_STANDARD, PV_AVERAGE, PV_DEVIATION = 0, 1, 2
CRM_MINMAX, CRM_HISTOGRAM = 0, 1
VMIN, VMAX, RESOLUTION = -1.0, 1.0, 2048
DT = 1e-8  # seconds per sample


def trapezoid_pulses(rng, pulses=12, base_period=1000):
    """Pulses with ramps of 40 and 60 samples, jittered periods and widths, ringing after
    each rising edge and undershoot after each falling one, between codes 0 and 1600."""
    top, rise, fall = 1600, 40, 60
    wave = []
    for _ in range(pulses):
        period = base_period + int(rng.integers(-120, 121))
        width = 420 + int(rng.integers(-60, 61))
        high = width - rise
        k = numpy.arange(high)
        ringing = 70 * numpy.exp(-k / 25.0) * numpy.sin(2 * numpy.pi * k / 37.0)
        k = numpy.arange(period - width - fall)
        undershoot = -45 * numpy.exp(-k / 30.0) * numpy.sin(2 * numpy.pi * k / 41.0)
        wave += [numpy.zeros(80), numpy.linspace(0, top, rise, endpoint=False), top + ringing,
                 numpy.linspace(top, 0, fall, endpoint=False), undershoot]
    wave.append(numpy.zeros(80))
    return numpy.round(numpy.concatenate(wave)).astype(numpy.int16)


def sine_codes(periods=7, per_period=880):
    """A sine starting and ending at its minimum, amplitude 1500 codes."""
    k = numpy.arange(periods * per_period + 1)
    return numpy.round(-1500 * numpy.cos(2 * numpy.pi * k / per_period)).astype(numpy.int16)


def make_buffer(codes, records=1):
    """A dtInt16 buffer of `records` records of len(codes[0]) samples on the natural scale."""
    per_record = len(codes[0])
    buf = zarncom.Dispatch("StdZarn.ZarnBuffer")
    buf.Start = 0.0
    buf.Finish = per_record * DT
    buf.Min = VMIN
    buf.Max = VMAX
    buf.Records = records
    buf.CreateEmpty(DT_INT16, per_record)
    buf.Resolution = RESOLUTION
    buf.Polarity = 0
    memory = zarncom.array_at(buf.BaseData, numpy.int16, per_record * records)
    for r, c in enumerate(codes):
        memory[r * per_record:(r + 1) * per_record] = c
    buf.BufferChanged()
    return buf


def occurrences(parameter, count_hint):
    """Values of occurrence 1, 2, ... until the first that has none."""
    values = []
    for n in range(1, count_hint + 5):
        try:
            values.append(parameter.Value(PV_STANDARD, n))
        except zarncom.ComError:
            break
    return numpy.array(values)


class MeasurementTest(unittest.TestCase):
    def check_range(self, buf, single, per_occurrence, histogram=True):
        params = buf.Range(0).Parameters
        self.assertEqual(len(params), 22)
        names = [p.Name for p in params]
        for name, expected in single.items():
            value = params[name].Value(PV_STANDARD, 1)
            if name == "NumCycles":
                self.assertEqual(value, expected)
            else:
                self.assertAlmostEqual(value, expected, delta=1e-9 * max(1.0, abs(expected)),
                                       msg=name)
        for name, expected in per_occurrence.items():
            p = params[name]
            self.assertEqual(p.IsAverage, 1, name)
            got = occurrences(p, len(expected))
            numpy.testing.assert_allclose(got, expected, rtol=1e-9, atol=1e-15, err_msg=name)
            self.assertAlmostEqual(p.Value(PV_AVERAGE, 3), expected.mean(),
                                   delta=1e-9 * abs(expected.mean()) + 1e-15, msg=name)
            self.assertAlmostEqual(p.Value(PV_DEVIATION), expected.std(),
                                   delta=1e-7 * abs(expected.mean()) + 1e-15, msg=name)
        if not histogram:
            for name in ("PosOvershoot", "NegOvershoot"):
                with self.assertRaises(zarncom.ComError, msg=name):
                    params[name].Value(PV_STANDARD, 1)
        return names

    def test_trapezoid_pulses_with_ringing_and_jitter(self):
        codes = trapezoid_pulses(numpy.random.default_rng(29))
        buf = make_buffer([codes])
        v = ref.levels(codes, VMIN, VMAX, RESOLUTION)
        t = ref.times(len(codes), 0.0, len(codes) * DT)
        bottom, top = ref.plateaus(v)
        single, per = ref.analyse(t, v, bottom, top)
        self.assertEqual(single["NumCycles"], 11)
        self.assertGreater(per["Period"].std(), 10 * DT)  # the jitter shows
        self.assertGreater(per["PosOvershoot"].min(), 0)
        self.assertLess(per["NegOvershoot"].max(), 0)  # every trough follows a fall
        names = self.check_range(buf, single, per)
        self.assertEqual(names[:6], ["Top", "Bottom", "Mean", "RMS", "Sigma", "Amplitude"])
        self.assertEqual(names[-1], "NumCycles")
        # A measurement without average and deviation refuses both.
        for kind in (PV_AVERAGE, PV_DEVIATION):
            with self.assertRaises(zarncom.ComError):
                buf.Range(0).Parameters["Top"].Value(kind, 1)

    def test_sine_with_min_max_references(self):
        codes = sine_codes()
        buf = make_buffer([codes])
        buf.Range(0).CalculateReferencesMethod = CRM_MINMAX
        v = ref.levels(codes, VMIN, VMAX, RESOLUTION)
        t = ref.times(len(codes), 0.0, len(codes) * DT)
        measured = v[:-1]
        single, per = ref.analyse(t, v, measured.min(), measured.max(), histogram=False)
        self.assertEqual(single["NumCycles"], 6)
        numpy.testing.assert_allclose(per["Period"], 880 * DT, rtol=1e-3)
        self.check_range(buf, single, per, histogram=False)

    def test_two_records_with_time_stamps(self):
        rng = numpy.random.default_rng(7)
        first = trapezoid_pulses(rng, pulses=4)
        # Half the amplitude and later: every measurement differs between the records.
        second = numpy.roll(first // 2, 150).astype(numpy.int16)
        buf = make_buffer([first, second], records=2)
        buf.TMB = 1
        buf.TMBEventCount = 2
        buf.TimeStampInc = 12.5e-9
        buf.TmbCounterBits = 40
        stamps = zarncom.array_at(buf.TMBData, numpy.int64, 2)
        wrap = 2 ** 40
        stamps[:] = [wrap - 1000, 3000]  # the counter wrapped between the records
        params = buf.Range(0).Parameters
        for record, codes in enumerate((first, second)):
            buf.CurrentRecord = record
            v = ref.levels(codes, VMIN, VMAX, RESOLUTION)
            t = ref.times(len(codes), 0.0, len(codes) * DT)
            bottom, top = ref.plateaus(v)
            single, per = ref.analyse(t, v, bottom, top)
            self.check_range(buf, single, per)
            self.assertAlmostEqual(params["TimeStamp"].Value(PV_STANDARD, 5),
                                   int(stamps[record]) * 12.5e-9, delta=1e-12)
        buf.CurrentRecord = 0
        interval = (3000 + wrap - (wrap - 1000)) * 12.5e-9
        self.assertAlmostEqual(params["TimeInterval"].Value(PV_STANDARD, 1), interval, delta=1e-15)
        self.assertAlmostEqual(params["TimeInterval"].Value(PV_AVERAGE), interval, delta=1e-15)
        self.assertEqual(params["TimeInterval"].Value(PV_DEVIATION), 0.0)
        # The second record has no later stamp, so no interval.
        buf.CurrentRecord = 1
        self.assertEqual(params["TimeInterval"].String(PV_STANDARD, 1), "--")
        # A negative count is a wrapped one.
        stamps[1] = -5
        buf.BufferChanged()
        self.assertAlmostEqual(params["TimeStamp"].Value(PV_STANDARD, 1),
                               (wrap - 5) * 12.5e-9, delta=1e-9)


if __name__ == "__main__":
    unittest.main()
