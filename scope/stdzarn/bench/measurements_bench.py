"""Measuring a large buffer from a script: the 22 measurements for occurrence 1 and the
averages of the averaged ones, on 16 Mi samples of 1000 trapezoid cycles, timed beside one
NumPy pass (max) over the same samples.

    PYTHONPATH=build/lib/python ZARNCOM=build/bin/zarncom STDZARN_LIB=build/lib/libStdZarn.so \\
        /usr/bin/python3 scope/stdzarn/bench/measurements_bench.py
"""

import os
import subprocess
import tempfile
import time

os.environ.setdefault("ZARN_REGISTRY", tempfile.mkdtemp(prefix="stdzarn-bench-"))
subprocess.run([os.environ["ZARNCOM"], "register", os.environ["STDZARN_LIB"]], check=True,
               stdout=subprocess.DEVNULL)

import numpy  # noqa: E402

import zarncom  # noqa: E402

SAMPLES = 16 * 1024 * 1024
CYCLES = 1000
DT_INT16 = 16


def trapezoids():
    period = SAMPLES // CYCLES
    k = numpy.arange(period)
    one = numpy.clip(numpy.minimum(k - 100, period // 2 - k) * 40, 0, 1600)
    one = one + numpy.where((k > 140) & (k < period // 2 - 40),
                            60 * numpy.exp(-(k - 140) / 30.0) * numpy.sin(k / 6.0), 0)
    codes = numpy.zeros(SAMPLES, dtype=numpy.int16)
    codes[:period * CYCLES] = numpy.tile(numpy.round(one).astype(numpy.int16), CYCLES)
    return codes


def main():
    codes = trapezoids()
    buf = zarncom.Dispatch("StdZarn.ZarnBuffer")
    buf.Start = 0.0
    buf.Finish = SAMPLES * 1e-9
    buf.Min = -1.0
    buf.Max = 1.0
    buf.CreateEmpty(DT_INT16, SAMPLES)
    buf.Resolution = 2048
    buf.Polarity = 0
    zarncom.array_at(buf.Data, numpy.int16, SAMPLES)[:] = codes
    buf.BufferChanged()
    params = buf.Range(0).Parameters

    begin = time.perf_counter()
    values = {}
    for p in params:
        try:
            values[p.Name] = p.Value(0, 1)
        except zarncom.ComError:
            values[p.Name] = None
        if p.IsAverage:
            try:
                values[p.Name + " average"] = p.Value(1, 1)
            except zarncom.ComError:
                values[p.Name + " average"] = None
    measured = time.perf_counter() - begin

    samples = zarncom.array_at(buf.Data, numpy.int16, SAMPLES)
    begin = time.perf_counter()
    peak = samples.max()
    numpy_pass = time.perf_counter() - begin

    for name, value in values.items():
        print("%-22s %s" % (name, value))
    print("NumPy max: %d" % peak)
    print("22 measurements and averages: %.3f s; one NumPy pass (max): %.4f s; ratio %.0f"
          % (measured, numpy_pass, measured / numpy_pass))


if __name__ == "__main__":
    main()
