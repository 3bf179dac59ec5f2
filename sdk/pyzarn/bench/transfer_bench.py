"""How fast PyZarn2_32 brings samples into NumPy: 16 Mi samples of a 16-bit channel from one
capture, through TransferData (a new array each call) against what a script does without the
module: numpy.empty of the same array and QxTransfer, called by ctypes, into it. Both make the
array the caller gets; they alternate in the same run. Starts its own resource-manager service
over the emulated systems, as the tests do.

    build/bench/pyzarn_transfer_bench.py [--rounds N]
    /usr/bin/python3 sdk/pyzarn/bench/transfer_bench.py [--rounds N]

Run it with the interpreter the build found (Debian's); from the source tree the build tree
defaults to build/ ($ZARN_BUILD_DIR overrides).

It runs twice, each time in a process of its own: as the C library comes, where each new
32 MiB array is fresh memory from the kernel, whose first touch of every page costs, and with
the C library keeping freed blocks of that size for reuse (GLIBC_TUNABLES below). The ratio is
the baseline's time over TransferData's: 1 means the module costs nothing over the baseline.
"""

import argparse
import ctypes
import os
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
BUILD = os.environ.get("ZARN_BUILD_DIR", os.path.join(SOURCE, "build"))
os.environ.setdefault("ZARN_BIN_DIR", os.path.join(BUILD, "bin"))
os.environ.setdefault("ZARN_SOURCE_DIR", SOURCE)
sys.path[:0] = [os.path.join(BUILD, "lib", "python"), os.path.join(HERE, "..", "tests")]

import numpy  # noqa: E402

from service_support import Service  # noqa: E402

SAMPLES = 16 * 1024 * 1024

# Blocks up to 64 MiB come from the heap and stay there when freed.
REUSE_TUNABLES = "glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=268435456"


class TransferRequest(ctypes.Structure):
    _fields_ = [("Channel", ctypes.c_uint16), ("Padding2", ctypes.c_uint16),
                ("Mode", ctypes.c_uint32), ("Segment", ctypes.c_uint32),
                ("Padding12", ctypes.c_uint32), ("StartAddress", ctypes.c_int64),
                ("Length", ctypes.c_int64), ("Buffer", ctypes.c_void_p),
                ("Event", ctypes.c_void_p)]


class TransferResult(ctypes.Structure):
    _fields_ = [("ActualStart", ctypes.c_int64), ("ActualLength", ctypes.c_int64),
                ("TickFrequencyLow", ctypes.c_uint32), ("Reserved20", ctypes.c_uint32)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--one", action="store_true",
                        help="one measurement in this process, under its own C library settings")
    options = parser.parse_args()
    if not options.one:
        for title, tunables in (("fresh memory for each new array", None),
                                ("freed memory reused", REUSE_TUNABLES)):
            environment = dict(os.environ)
            if tunables is not None:
                environment["GLIBC_TUNABLES"] = tunables
            print(f"{title}:", flush=True)
            subprocess.run([sys.executable, os.path.abspath(__file__), "--one", "--rounds",
                            str(options.rounds)], env=environment, check=True)
        return
    rounds = options.rounds

    service = Service()
    service.start()
    try:
        import PyZarn2_32 as pz
        api = ctypes.CDLL(os.path.join(BUILD, "lib", "libQxSsm.so"))
        api.QxTransfer.argtypes = [ctypes.c_uint32, ctypes.POINTER(TransferRequest),
                                   ctypes.POINTER(TransferResult)]
        assert pz.Initialize() > 0
        handle = pz.GetSystem(0, 0, 16, 0)
        assert handle > 0, handle
        assert pz.SetAcquisitionConfig(handle, {"Mode": 1, "Depth": SAMPLES,
                                                "SegmentSize": SAMPLES}) == 1
        assert pz.SetChannelConfig(handle, 1, {"InputRange": 10000, "Impedance": 1000000}) == 1
        assert pz.Commit(handle) == 1, "commit"
        assert pz.StartCapture(handle) == 1

        result = TransferResult()

        def module_call():
            data, _, length = pz.TransferData(handle, 1, 0, 1, 0, SAMPLES)
            assert length == SAMPLES
            return data

        def baseline_call():
            data = numpy.empty(SAMPLES, numpy.int16)
            request = TransferRequest(Channel=1, Mode=0, Segment=1, StartAddress=0,
                                      Length=SAMPLES, Buffer=data.ctypes.data)
            assert api.QxTransfer(handle, ctypes.byref(request), ctypes.byref(result)) == 1
            assert result.ActualLength == SAMPLES
            return data

        # One warm-up each, reading the same sine; then the two ways alternate, so drift
        # hits both alike.
        correlation = numpy.corrcoef(module_call()[:65536], baseline_call()[:65536])[0, 1]
        assert correlation > 0.99, f"both read the same capture ({correlation})"
        baseline = "numpy.empty + QxTransfer"
        times = {"TransferData": [], baseline: []}
        faults = {"TransferData": [], baseline: []}
        for _ in range(rounds):
            for name, call in (("TransferData", module_call), (baseline, baseline_call)):
                faulted = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
                start = time.perf_counter()
                data = call()
                times[name].append(time.perf_counter() - start)
                faults[name].append(resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faulted)
                del data
        pz.FreeSystem(handle)
    finally:
        service.stop()

    print(f"{SAMPLES} samples of a 16-bit channel, {rounds} rounds, median (min .. max):")
    medians = {}
    for name, values in times.items():
        medians[name] = statistics.median(values)
        rate = SAMPLES / medians[name] / 1e6
        print(f"  {name:26} {medians[name] * 1e3:8.1f} ms "
              f"({min(values) * 1e3:.1f} .. {max(values) * 1e3:.1f})  {rate:6.1f} MS/s  "
              f"{statistics.median(faults[name]):.0f} page faults")
    ratio = medians[baseline] / medians["TransferData"]
    extra = (medians["TransferData"] - medians[baseline]) * 1e3
    best = min(times[baseline]) / min(times["TransferData"])
    print(f"  ratio (baseline time / TransferData time): {ratio:.3f} of the medians, "
          f"{best:.3f} of the fastest rounds (TransferData takes {extra:+.1f} ms over the "
          f"baseline)")

if __name__ == "__main__":
    main()
