"""What the waveform measurements of a range should be, worked out with NumPy alone from the
same samples: plateau levels as histogram modes, level crossings by interpolation, and per
pulse the extremes between the middle crossings."""

import numpy

REFERENCES = (0.1, 0.5, 0.9)


def levels(codes, vmin, vmax, resolution):
    """Volts of integer codes on the natural scale (code +resolution at vmax)."""
    return (vmin + vmax) / 2 + (vmax - vmin) * codes.astype(numpy.float64) / (2 * resolution)


def times(count, start, finish):
    return start + (finish - start) * numpy.arange(count, dtype=numpy.float64) / count


def plateaus(v):
    """The most frequent value in the lower and in the upper half of the value span."""
    middle = (v.min() + v.max()) / 2
    result = []
    for part in (v[v < middle], v[v >= middle]):
        values, counts = numpy.unique(part, return_counts=True)
        result.append(values[numpy.argmax(counts)])
    return result[0], result[1]


def _cross(t, v, i, j, level):
    return t[i] + (level - v[i]) * (t[j] - t[i]) / (v[j] - v[i])


def nearest_index(position, count, start, finish):
    return int(numpy.clip(numpy.trunc((position - start) * count / (finish - start) + 0.5),
                          0, count - 1))


def analyse(t, v, bottom, top, histogram=True):
    """The measurements of a whole-buffer range: per-occurrence lists and single values."""
    count = len(v)
    low, middle, high = (bottom + (top - bottom) * f for f in REFERENCES)
    rises, falls = [], []  # (position, sample index after the crossing)
    for j in range(1, count - 1):  # the search leaves out the last sample
        if v[j - 1] <= middle < v[j]:
            rises.append(_cross(t, v, j - 1, j, middle))
        elif v[j - 1] >= middle > v[j]:
            falls.append(_cross(t, v, j - 1, j, middle))
    index = [nearest_index(p, count, t[0], t[0] + (t[1] - t[0]) * count) for p in rises]
    fall_index = [nearest_index(p, count, t[0], t[0] + (t[1] - t[0]) * count) for p in falls]

    rise_low, rise_high, fall_high, fall_low = [], [], [], []
    for r in rises:
        j = int(numpy.searchsorted(t, r))  # first sample after the crossing
        below = numpy.nonzero(v[:j] < low)[0]
        rise_low.append(_cross(t, v, below[-1], below[-1] + 1, low))
        above = j + numpy.nonzero(v[j:] > high)[0]
        rise_high.append(_cross(t, v, above[0] - 1, above[0], high))
    for f in falls:
        j = int(numpy.searchsorted(t, f))
        above = numpy.nonzero(v[:j] > high)[0]
        fall_high.append(_cross(t, v, above[-1], above[-1] + 1, high))
        below = j + numpy.nonzero(v[j:] < low)[0]
        fall_low.append(_cross(t, v, below[0] - 1, below[0], low))

    # Extremes: before the first rise, then between each rise and the following fall, and
    # between each fall and the following rise (the last one up to the last sample but one).
    assert rises[0] < falls[0], "the signals start low"
    peaks = [v[index[k] - 1:fall_index[k]].max() for k in range(min(len(rises), len(falls)))]
    # Points are counted strictly after the range's start: a lowest sample at the very
    # start (the earliest of equal ones is taken) is not an occurrence.
    first_low = int(numpy.argmin(v[:index[0] + 2]))
    troughs = [v[first_low]] if t[first_low] > t[0] else []
    for k, fi in enumerate(fall_index):
        end = index[k + 1] if k + 1 < len(index) else count - 1
        troughs.append(v[fi - 1:end].min())

    period = numpy.diff(rises)
    pos_width = numpy.array([next(f for f in falls if f > r) - r for r in rises if falls[-1] > r])
    neg_width = numpy.array([next(r for r in rises if r > f) - f for f in falls if rises[-1] > f])
    n_duty = min(len(pos_width), len(period))
    p2p = numpy.array(peaks[:len(troughs)]) - numpy.array(troughs[:len(peaks)])
    occurrences = {
        "PeakToPeak": p2p,
        "Period": period,
        "Frequency": 1.0 / period,
        "FallTime": numpy.array(fall_low) - numpy.array(fall_high),
        "RiseTime": numpy.array(rise_high) - numpy.array(rise_low),
        "PosWidth": pos_width,
        "NegWidth": neg_width,
        "PosDuty": pos_width[:n_duty] * 100 / period[:n_duty],
        "NegDuty": neg_width[:min(len(neg_width), len(period))] * 100
        / period[:min(len(neg_width), len(period))],
        "Peak": numpy.array(peaks),
        "Trough": numpy.array(troughs),
    }
    if histogram:
        occurrences["PosOvershoot"] = numpy.maximum(0, numpy.array(peaks) - top)
        occurrences["NegOvershoot"] = numpy.minimum(0, numpy.array(troughs) - bottom)
    measured = v[:-1]  # statistics leave out the last sample
    mean = measured.mean()
    rms = numpy.sqrt(numpy.mean(measured ** 2))
    single = {
        "Top": top,
        "Bottom": bottom,
        "Mean": mean,
        "RMS": rms,
        "Sigma": measured.std(),
        "Amplitude": top - bottom,
        "NumCycles": len(rises) - 1,
    }
    return single, occurrences
