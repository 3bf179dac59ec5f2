"""Python calls per second through zarncom: a property get and a 3-argument method.

    ZARNCOM=build/bin/zarncom ZARN_TEST_SERVER=build/tests/libZarnComTestServer.so \
    PYTHONPATH=build/lib/python /usr/bin/python3 platform/com/bench/python_calls.py
"""

import os
import subprocess
import tempfile
import timeit

os.environ["ZARN_REGISTRY"] = tempfile.mkdtemp(prefix="zarncom-bench-")
subprocess.run([os.environ["ZARNCOM"], "register", os.environ["ZARN_TEST_SERVER"]], check=True,
               stdout=subprocess.DEVNULL)

import zarncom  # noqa: E402

v = zarncom.Dispatch("ZarnComTest.Values")
v.I4 = 7
for label, call in [("property get", lambda: v.I4), ("Sum3(1, 2, 3)", lambda: v.Sum3(1, 2, 3))]:
    n = 200000
    seconds = min(timeit.repeat(call, number=n, repeat=3))
    print("%-16s %10.0f calls/s  %6.2f us/call" % (label, n / seconds, seconds / n * 1e6))
