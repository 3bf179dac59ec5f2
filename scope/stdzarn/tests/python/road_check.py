"""Reads back what the road's capture process saved, as a script of a user would: each
channel's signal file through zarncom and its waveform-parameter file in the order the
parameter-file viewer reads it, and checks them against each other, against NumPy on the
saved samples and against what the systems file configures.

    road_check.py SETTINGS

SETTINGS is a JSON text: {"frequency": Hz, "amplitude": V, "records": R, "increment": s,
"channels": [{"file": ..., "name": ..., "stamps": [ticks, ...]}, ...]}. The server must be
registered in the registry the environment names. Exits 0 when every check holds.
"""

import json
import sys

import numpy

import zarncom

PV_STANDARD = 0

WFP_HEADER = numpy.dtype([
    ("size", "<i4"), ("zero", "<i4"), ("one", "<i4"), ("name", "S32"), ("file", "S256"),
    ("time", "<u2", (8,)), ("records", "<u4"), ("parameters", "<u4"), ("per_record", "<u4"),
    ("reserved", "<u4")])
WFP_ENTRY = numpy.dtype([
    ("type", "<i4"), ("zero", "<i4"), ("value", "V8"), ("name", "S32"), ("unit", "S8")])
# The prefixes of the server's value texts; "<" stands for micro.
PREFIX = {"f": 1e-15, "p": 1e-12, "n": 1e-9, "<": 1e-6, "m": 1e-3, "k": 1e3, "M": 1e6,
          "G": 1e9, "T": 1e12}


def entry_value(entry):
    """An entry's value by its type, scaled from its prefixed unit to the base unit."""
    raw = entry["value"].tobytes()
    kind = int(entry["type"])
    if kind == 4:
        value = numpy.frombuffer(raw, "<f8")[0]
    elif kind == 8:
        value = numpy.frombuffer(raw[:4], "<i4")[0]
    elif kind == 1:
        value = numpy.frombuffer(raw[:4], "<u4")[0]
    elif kind == 2:
        value = numpy.frombuffer(raw[:4], "<f4")[0]
    else:
        raise ValueError("entry of value type %d" % kind)
    unit = entry["unit"].decode("cp1252")
    factor = PREFIX.get(unit[:1], 1.0) if len(unit) > 1 else 1.0
    return float(value) * factor, unit


def read_wfp(path):
    """The header and, per record and measurement, {parameter name: (value, unit)}."""
    data = numpy.fromfile(path, dtype=numpy.uint8)
    header = data[:WFP_HEADER.itemsize].view(WFP_HEADER)[0]
    assert header["size"] == 332, header["size"]
    r, p, m = int(header["records"]), int(header["parameters"]), int(header["per_record"])
    entries = data[int(header["size"]):].view(WFP_ENTRY)
    assert len(entries) == r * m * p, (len(entries), r, m, p)
    names = [entries[k]["name"].decode("cp1252") for k in range(p)]
    table = []
    for record in range(1, r + 1):
        groups = []
        for measurement in range(m):
            base = ((record - 1) * m + measurement) * p
            groups.append({names[k]: entry_value(entries[base + k]) for k in range(p)})
        table.append(groups)
    return header, names, table


def crossings(t, v, level):
    """Interpolated positions and directions (+1 up, -1 down) where v passes level."""
    above = v > level
    k = numpy.nonzero(above[1:] != above[:-1])[0]
    k = k[k < len(v) - 2]  # the search leaves out the last sample
    positions = t[k] + (level - v[k]) * (t[k + 1] - t[k]) / (v[k + 1] - v[k])
    return positions, numpy.where(above[k + 1], 1, -1)


def densest_span(v, vmin, vmax):
    """The distance between the most frequent levels of the lower and the upper half of the
    values, in steps of a two-hundredth of the input range."""
    counts, edges = numpy.histogram(v, bins=200, range=(vmin, vmax))
    centres = (edges[:-1] + edges[1:]) / 2
    middle = (v.min() + v.max()) / 2
    low, high = centres < middle, centres >= middle
    return centres[high][numpy.argmax(counts[high])] - centres[low][numpy.argmax(counts[low])]


def close(got, expected, relative, what):
    if not abs(got - expected) <= relative * abs(expected):
        raise AssertionError("%s: %r, expected %r (relative %g)" % (what, got, expected, relative))


def check_channel(settings, channel):
    path = channel["file"]
    header, names, table = read_wfp(path[:-4] + ".wfp")
    records = settings["records"]
    assert header["name"].decode() == channel["name"], header["name"]
    assert header["file"].decode() == path, header["file"]
    assert (header["records"], header["per_record"]) == (records, 1), header
    assert names == ["Mean", "RMS", "Amplitude", "Frequency", "TimeStamp"], names

    buf = zarncom.Dispatch("StdZarn.Global").LoadBuffer(path)
    size = int(buf.Size)
    assert buf.Records == records and buf.Polarity == 0, (buf.Records, buf.Polarity)
    codes = zarncom.array_at(buf.BaseData, numpy.int32, records * size).reshape(records, size)
    vmin, vmax, resolution = buf.Min, buf.Max, buf.Resolution
    t = buf.Start + (buf.Finish - buf.Start) * numpy.arange(size) / size
    params = buf.Range(0).Parameters

    for r in range(records):
        values = table[r][0]
        v = (vmin + vmax) / 2 + (vmax - vmin) * codes[r].astype(numpy.float64) / (2 * resolution)
        measured = v[:-1]  # statistics leave out the last sample
        # Values are kept in the prefixed unit of their text, at three decimals.
        close(values["Mean"][0], measured.mean(), 1e-3, "Mean of record %d" % r)
        close(values["RMS"][0], numpy.sqrt(numpy.mean(measured ** 2)), 1e-3, "RMS %d" % r)
        # Period 1: between the first middle crossing and the next one of its direction,
        # the middle between the flat levels the server found.
        buf.CurrentRecord = r
        rng = buf.Range(0)
        middle = (rng.MinFlatValue + rng.MaxFlatValue) / 2
        positions, directions = crossings(t, v, middle)
        same = positions[directions == directions[0]]
        close(values["Frequency"][0], 1.0 / (same[1] - same[0]), 1e-3, "Frequency %d" % r)
        close(values["Frequency"][0], settings["frequency"], 0.01, "configured frequency")
        close(values["Amplitude"][0], rng.MaxFlatValue - rng.MinFlatValue, 1e-3, "Amplitude")
        # A sine's flat levels lie where its noisy crests are densest, a little inside them.
        close(values["Amplitude"][0], settings["amplitude"], 0.08, "configured amplitude")
        # The densest bin of a noisy crest moves from capture to capture by a few hundredths.
        close(values["Amplitude"][0], densest_span(v, vmin, vmax), 0.10, "NumPy amplitude")
        stamp = channel["stamps"][r] * settings["increment"]
        close(values["TimeStamp"][0], stamp, 1e-3, "TimeStamp %d" % r)
        # The reloaded file measures what the file holds.
        for name in ("Mean", "RMS", "Amplitude", "Frequency"):
            text = params[name].String(PV_STANDARD, 1)
            number, unit = text.split(" ")
            factor = PREFIX.get(unit[:1], 1.0) if len(unit) > 1 else 1.0
            close(float(number) * factor, values[name][0], 1e-12, "reloaded %s %d" % (name, r))
            assert unit == values[name][1], (unit, values[name][1])


def main():
    settings = json.loads(sys.argv[1])
    for channel in settings["channels"]:
        check_channel(settings, channel)
    print("checked", len(settings["channels"]), "channels")


if __name__ == "__main__":
    main()
