"""The recording fake of the acquisition API, driven through ctypes from the same process
as the module, which is linked to it: canned systems, scripted answers and the call log."""

import ctypes
import os
import struct

HANDLE = 0x4000B

ACQUISITION, CHANNEL, TRIGGER, BOARDS = 6, 4, 5, 1
PENDING, COMMITTED = 1, 2


class SystemInfo(ctypes.Structure):
    _pack_ = 1
    _fields_ = [
        ("Size", ctypes.c_uint32), ("Reserved4", ctypes.c_uint32),
        ("MaxMemory", ctypes.c_int64), ("SampleBits", ctypes.c_uint32),
        ("SampleResolution", ctypes.c_int32), ("SampleSize", ctypes.c_uint32),
        ("SampleOffset", ctypes.c_int32), ("BoardType", ctypes.c_uint32),
        ("BoardName", ctypes.c_char * 32), ("AddonOptions", ctypes.c_uint32),
        ("BaseBoardOptions", ctypes.c_uint32), ("TriggerMachineCount", ctypes.c_uint32),
        ("ChannelCount", ctypes.c_uint32), ("BoardCount", ctypes.c_uint32)]


class Call(ctypes.Structure):
    _fields_ = [("Operation", ctypes.c_char * 32), ("Handle", ctypes.c_uint32),
                ("Args", ctypes.c_int64 * 4), ("Status", ctypes.c_int32)]


class SigFileInfo(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32), ("reserved", ctypes.c_uint32),
        ("SampleRate", ctypes.c_int64), ("RecordStart", ctypes.c_int64),
        ("RecordLength", ctypes.c_int64), ("RecordCount", ctypes.c_uint32),
        ("SampleBits", ctypes.c_uint32), ("SampleSize", ctypes.c_uint32),
        ("SampleOffset", ctypes.c_int32), ("SampleRes", ctypes.c_int32),
        ("Channel", ctypes.c_uint32), ("InputRange", ctypes.c_uint32),
        ("DcOffset", ctypes.c_int32), ("Hour", ctypes.c_uint16), ("Minute", ctypes.c_uint16),
        ("Second", ctypes.c_uint16), ("Point1Second", ctypes.c_uint16)]


# Offsets of the acquisition record's fields: (offset, struct format).
ACQUISITION_FIELDS = {
    "Size": (0, "<I"), "SampleRate": (8, "<q"), "ExternalClock": (16, "<I"),
    "ExtClockSampleSkip": (20, "<I"), "Mode": (24, "<I"), "SampleBits": (28, "<I"),
    "SampleResolution": (32, "<i"), "SampleSize": (36, "<I"), "SegmentCount": (40, "<I"),
    "Depth": (48, "<q"), "SegmentSize": (56, "<q"), "TriggerTimeout": (64, "<q"),
    "TriggerDelay": (80, "<q"), "TriggerHoldoff": (88, "<q"), "SampleOffset": (96, "<i"),
    "TimeStampConfig": (100, "<I"), "SegmentCountHigh": (104, "<i")}


def pack_fields(size, layout, values):
    record = bytearray(size)
    for name, value in values.items():
        offset, fmt = layout[name]
        struct.pack_into(fmt, record, offset, value)
    return bytes(record)


def unpack_fields(record, layout):
    return {name: struct.unpack_from(fmt, record, offset)[0]
            for name, (offset, fmt) in layout.items()}


class Fake:
    """The fake library of this process (the module's own copy of it)."""

    def __init__(self):
        self.lib = ctypes.CDLL(os.environ["PYZARN_FAKE_LIBRARY"])
        self.lib.QxSsmFakeGetCall.argtypes = [ctypes.c_uint32, ctypes.POINTER(Call)]
        self.lib.QxSsmFakeSetRecord.argtypes = [
            ctypes.c_uint32, ctypes.c_int32, ctypes.c_int32, ctypes.c_uint32, ctypes.c_char_p,
            ctypes.c_uint32]
        self.lib.QxSsmFakeSetCaps.argtypes = [
            ctypes.c_uint32, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_uint32, ctypes.c_int32]
        self.lib.QxSsmFakeSetSamples.argtypes = [
            ctypes.c_uint32, ctypes.c_uint16, ctypes.c_char_p, ctypes.c_uint64]
        self.lib.QxSsmFakeSetAnswer.argtypes = [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_int32]
        self.lib.QxGet.argtypes = [ctypes.c_uint32, ctypes.c_int32, ctypes.c_int32,
                                   ctypes.c_void_p]
        self.lib.QxConvertFromSigHeader.argtypes = [
            ctypes.c_void_p, ctypes.POINTER(SigFileInfo), ctypes.c_char_p, ctypes.c_char_p]

    def reset(self):
        self.lib.QxSsmFakeReset()

    def add_system(self, handle=HANDLE, sample_bits=16, sample_size=2, channels=4, boards=1,
                   name=b"QxDemo 16-bit"):
        info = SystemInfo(Size=88, MaxMemory=1 << 30, SampleBits=sample_bits,
                          SampleResolution=-(1 << (sample_bits - 1)), SampleSize=sample_size,
                          SampleOffset=0, BoardType=0x30, BoardName=name,
                          TriggerMachineCount=2, ChannelCount=channels, BoardCount=boards)
        assert self.lib.QxSsmFakeAddSystem(handle, ctypes.byref(info)) == 1

    def set_record(self, selector, config, record, index=0, handle=HANDLE):
        assert self.lib.QxSsmFakeSetRecord(handle, selector, config, index, record,
                                           len(record)) == 1

    def set_caps(self, caps_id, data, entries=1, handle=HANDLE):
        assert self.lib.QxSsmFakeSetCaps(handle, caps_id, data, len(data), entries) == 1

    def set_samples(self, channel, data, handle=HANDLE):
        assert self.lib.QxSsmFakeSetSamples(handle, channel, data, len(data)) == 1

    def answer(self, operation, status, handle=HANDLE):
        self.lib.QxSsmFakeSetAnswer(operation.encode(), handle, status)

    def calls(self):
        """The log as (operation, handle, args, status), oldest first."""
        found = []
        for i in range(self.lib.QxSsmFakeCallCount()):
            call = Call()
            self.lib.QxSsmFakeGetCall(i, ctypes.byref(call))
            found.append((call.Operation.decode(), call.Handle, tuple(call.Args), call.Status))
        return found

    def operations(self):
        return [c[0] for c in self.calls()]

    def clear_log(self):
        self.lib.QxSsmFakeClearLog()

    def record(self, selector, config, size, index=0, handle=HANDLE):
        """A record as the fake holds it, read behind the module's back (not logged)."""
        buffer = ctypes.create_string_buffer(size)
        struct.pack_into("<II", buffer, 0, size, index)
        calls = len(self.calls())
        assert self.lib.QxGet(handle, selector, config, buffer) == 1
        assert len(self.calls()) == calls + 1
        return buffer.raw
