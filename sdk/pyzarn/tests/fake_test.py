"""PyZarn2_32 over the recording fake of the acquisition API: what each function sends, what
it makes of the answers, and its errors."""

import ctypes
import gc
import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy  # noqa: E402

import PyZarn2_32 as pz  # noqa: E402
from fake_support import (ACQUISITION, ACQUISITION_FIELDS, BOARDS, CHANNEL, COMMITTED,  # noqa: E402
                          HANDLE, PENDING, TRIGGER, Fake, SigFileInfo, pack_fields,
                          unpack_fields)

FAKE = Fake()

# The functions in the order of the API reference, with their doc texts.
FUNCTIONS = [
    ("Initialize", "Initialize a Quadralynx system."),
    ("GetSystem", "Get a handle to a Quadralynx system"),
    ("FreeSystem", "Frees the handle associated with a Quadralynx system"),
    ("GetSystemInfo", "Returns information about a Quadralynx system"),
    ("GetBoardsInfo", "Returns information about the boards in a Quadralynx system"),
    ("GetAcquisitionConfig", "Returns capture parameters from a Quadralynx system"),
    ("SetAcquisitionConfig", "Sets the capture parameters for a Quadralynx system"),
    ("GetChannelConfig", "Returns channel parameters from a Quadralynx system"),
    ("SetChannelConfig", "Sets the channel parameters for a Quadralynx system"),
    ("GetTriggerConfig", "Returns trigger parameters from a Quadralynx system"),
    ("SetTriggerConfig", "Sets the trigger parameters for a Quadralynx system"),
    ("Commit", "Sends the capture parameters to the driver and hardware"),
    ("StartCapture", "Starts a capture from a Quadralynx system"),
    ("ForceCapture", "Forces a capture in a Quadralynx system"),
    ("AbortCapture", "Aborts a capture in a Quadralynx system"),
    ("GetStatus", "Returns the capture status from a Quadralynx system"),
    ("TransferData", "Transfers data from a Quadralynx system"),
    ("GetStreamingBuffer", "Returns a buffer suitable for streaming"),
    ("FreeStreamingBuffer", "Frees a streaming buffer"),
    ("TransferStreamingData", "Transfer streaming data to a buffer"),
    ("GetStreamingTransferStatus", "Get status of streaming transfer"),
    ("ConvertToSigHeader", "Convert structure to a SIG file header"),
    ("GetErrorString", "Convert error code to a string"),
    ("GetSystemCaps", "Returns various system capabilities"),
    ("SetDataPackingMode", "Set mode for packing streameing data"),
    ("SetStreamingCaptureMode", "Set streaming mode on or off"),
    ("SetFftConfig", "Set various expert FFT parameters"),
    ("SetFftWindowConfig", "Set expert FFT windowing coefficients"),
    ("SetMulRecAverageCount", "Set number of averages for expert multiple record averaging"),
    ("SetIdentifyLed", "Flash an identifying LED on a board"),
    ("SetOneSampleResolution", "Change depth resolution to one sample"),
    ("GetExtendedBoardOptions", "Return extended board options"),
    ("GetStreamTotalDataSizeInBytes", "Return total stsreaming data size in bytes"),
    ("GetStreamSegmentDataSizeInSamples", "Return size of streaming segment in samples"),
    ("GetTimeStampFrequency", "Return frequency of the time stamp clock"),
    ("GetDataPackingMode", "Return type of packing for streaming data"),
    ("GetStreamingCaptureMode", "Return capture mode, memory or streaming"),
    ("GetDataFormatInfo", "Return format of data in streaming mode"),
    ("GetTriggeredInfo", "Return infomration about what triggered the capture"),
    ("GetFftConfig", "Return fft firmware configuration"),
    ("GetSegmentTailSizeInBytes", "Return size of the tail data in bytes"),
    ("GetMulRecAverageCount", "Return number of averages set for mulrec averaging"),
]

# A pending acquisition record unlike the fake's defaults in every field a script may set.
DISTINCT_ACQUISITION = {
    "Size": 112, "SampleRate": 500000000, "ExternalClock": 1, "ExtClockSampleSkip": 3,
    "Mode": 2, "SampleBits": 16, "SampleResolution": -32768, "SampleSize": 2,
    "SegmentCount": 7, "Depth": 4096, "SegmentSize": 6000, "TriggerTimeout": 123,
    "TriggerDelay": 5, "TriggerHoldoff": 9, "SampleOffset": -1, "TimeStampConfig": 4,
    "SegmentCountHigh": 0}


class FakeCase(unittest.TestCase):
    """Each case starts from one held 16-bit system and an empty log."""

    def setUp(self):
        FAKE.reset()
        FAKE.add_system()
        self.assertEqual(pz.GetSystem(0, 0, 0, 0), HANDLE)
        FAKE.clear_log()

    def pending_acquisition(self):
        return unpack_fields(FAKE.record(ACQUISITION, PENDING, 112), ACQUISITION_FIELDS)


class ModuleTest(unittest.TestCase):
    def test_functions_in_order_with_their_doc_texts(self):
        names = [n for n in pz.__dict__ if not n.startswith("__")]
        self.assertEqual(names, [name for name, _ in FUNCTIONS])
        for name, doc in FUNCTIONS:
            with self.subTest(name=name):
                self.assertEqual(getattr(pz, name).__doc__, doc)
        self.assertIsNone(pz.__doc__)

    def test_import_fails_with_the_numpy_text_when_numpy_cannot_be_imported(self):
        script = ("import sys\n"
                  "sys.modules['numpy.core._multiarray_umath'] = None\n"
                  "try:\n"
                  "    import PyZarn2_32\n"
                  "except ImportError as e:\n"
                  "    print('ImportError:', e)\n")
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(run.stdout.strip(),
                         "ImportError: numpy.core.multiarray failed to import")
        # NumPy's own error is printed first.
        self.assertIn("numpy.core._multiarray_umath", run.stderr)


class SystemTest(FakeCase):
    def test_system_info_with_an_ansi_board_name(self):
        FAKE.reset()
        FAKE.add_system(name=b"Demo \xb12 V \x81")
        handle = pz.GetSystem(0, 0, 0, 0)
        info = pz.GetSystemInfo(handle)
        self.assertEqual(info["BoardName"], "Demo \u00b12 V \ufffd")
        self.assertEqual(list(info), ["MaxMemory", "SampleBits", "SampleResolution",
                                      "SampleSize", "SampleOffset", "BoardType", "BoardName",
                                      "AddonOptions", "BaseBoardOptions",
                                      "TriggerMachineCount", "ChannelCount", "BoardCount"])
        self.assertEqual((info["MaxMemory"], info["SampleResolution"], info["ChannelCount"]),
                         (1 << 30, -32768, 4))

    def test_errors_come_back_as_negative_ints(self):
        self.assertEqual(pz.GetSystem(0, 0, 0, 0), -21)  # the only system is held
        self.assertEqual(pz.GetSystemInfo(0x999), -6)
        self.assertEqual(pz.GetAcquisitionConfig(0x999), -6)
        self.assertEqual(pz.FreeSystem(HANDLE), 1)
        self.assertEqual(pz.GetBoardsInfo(HANDLE), -6)

    def test_boards_info_asks_for_every_board_and_decodes_serials(self):
        FAKE.reset()
        FAKE.add_system(boards=2)
        handle = pz.GetSystem(0, 0, 0, 0)
        boards = bytearray(struct.pack("<I", 2))
        for index, serial in ((1, b"AB\xb1001"), (2, b"CD0002")):
            boards += struct.pack("<III32s8I", 76, index, 0x30, serial, 0x102, 0x30405, 7, 8,
                                  9, 10, 11, 12)
        FAKE.set_record(BOARDS, 0, bytes(boards))
        FAKE.clear_log()
        info = pz.GetBoardsInfo(handle)
        self.assertEqual([b["SerialNumber"] for b in info], ["AB\u00b1001", "CD0002"])
        self.assertEqual(info[0]["BaseBoardFirmwareVersion"], 0x30405)
        self.assertEqual(info[1]["BaseBoardHwOptions"], 12)
        self.assertEqual(FAKE.operations(), ["QxGetSystemInfo", "QxGet"])
        self.assertEqual(FAKE.calls()[1][2][:2], (1, 0))

    def test_error_string_is_the_utf16_text(self):
        text = pz.GetErrorString(-6)
        self.assertIsInstance(text, str)
        buffer = ctypes.create_string_buffer(512)
        self.assertEqual(FAKE.lib.QxGetErrorString(-6, buffer, 512), 1)
        self.assertEqual(text, buffer.value.decode("cp1252"))

    def test_actions_and_status(self):
        for function, action in ((pz.Commit, 1), (pz.StartCapture, 2), (pz.ForceCapture, 3),
                                 (pz.AbortCapture, 4)):
            self.assertEqual(function(HANDLE), 1)
        self.assertEqual(pz.GetStatus(HANDLE), 0)
        self.assertEqual([(c[0], c[2][0]) for c in FAKE.calls()],
                         [("QxDo", 1), ("QxDo", 2), ("QxDo", 3), ("QxDo", 4),
                          ("QxGetStatus", 0)])

    def test_arguments_are_positional_and_checked_by_the_interpreter(self):
        with self.assertRaises(TypeError):
            pz.GetSystemInfo(handle=HANDLE)
        with self.assertRaises(TypeError):
            pz.GetSystemInfo("one")
        with self.assertRaises(TypeError):
            pz.Initialize(1)
        self.assertEqual(FAKE.operations(), [])


class RecordTest(FakeCase):
    def test_a_set_reads_the_pending_record_and_changes_only_the_given_key(self):
        FAKE.set_record(ACQUISITION, PENDING, pack_fields(112, ACQUISITION_FIELDS,
                                                          DISTINCT_ACQUISITION))
        FAKE.clear_log()
        self.assertEqual(pz.SetAcquisitionConfig(HANDLE, {"Depth": 8192}), 1)
        self.assertEqual([(c[0], c[2][:2]) for c in FAKE.calls()],
                         [("QxGet", (6, 1)), ("QxSet", (6, FAKE.calls()[1][2][1]))])
        self.assertEqual(self.pending_acquisition(), dict(DISTINCT_ACQUISITION, Depth=8192))

    def test_an_empty_dictionary_still_sends_the_record(self):
        self.assertEqual(pz.SetTriggerConfig(HANDLE, 1, {}), 1)
        self.assertEqual(FAKE.operations(), ["QxGet", "QxSet"])

    def test_described_system_fields_are_accepted_and_not_stored(self):
        before = self.pending_acquisition()
        self.assertEqual(pz.SetAcquisitionConfig(HANDLE, {
            "SampleBits": 8, "SampleSize": 1, "SampleResolution": 5, "SampleOffset": 3,
            "ExtClockSampleSkip": 2, "SampleRate": 10**6, "Mode": 4,
            "TriggerTimeout": -1, "TimeStampConfig": 0x10}), 1)
        self.assertEqual(self.pending_acquisition(),
                         dict(before, SampleRate=10**6, Mode=4, TimeStampConfig=0x10))

    def test_segment_count_splits_into_the_low_and_the_high_word(self):
        cases = [((1 << 32) | 2, 2, 1), (-1, 0xFFFFFFFF, -1), (5, 5, 0),
                 (-2, 0xFFFFFFFE, 0), ((3 << 32) | 0xFFFFFFFF, 0xFFFFFFFF, 3)]
        for value, low, high in cases:
            with self.subTest(value=value):
                self.assertEqual(pz.SetAcquisitionConfig(HANDLE, {"SegmentCount": value}), 1)
                record = self.pending_acquisition()
                self.assertEqual((record["SegmentCount"], record["SegmentCountHigh"]),
                                 (low, high))

    def test_segment_count_read_back_from_both_words(self):
        cases = [(0, 9, 9), (0xFFFFFFFF, 9, 0xFFFFFFFF), (2, 5, (2 << 32) | 5)]
        for high, low, expected in cases:
            with self.subTest(high=high):
                values = dict(DISTINCT_ACQUISITION, SegmentCount=low,
                              SegmentCountHigh=struct.unpack("<i", struct.pack("<I", high))[0])
                FAKE.set_record(ACQUISITION, COMMITTED, pack_fields(112, ACQUISITION_FIELDS,
                                                                    values))
                config = pz.GetAcquisitionConfig(HANDLE, 2)
                self.assertEqual(config["SegmentCount"], expected)
        self.assertEqual(config["SampleRate"], 500000000)
        self.assertEqual(config["SampleOffset"], -1)
        self.assertEqual(list(config), ["SampleRate", "ExternalClock", "ExtClockSampleSkip",
                                        "Mode", "SampleBits", "SampleResolution", "SampleSize",
                                        "SegmentCount", "Depth", "SegmentSize",
                                        "TriggerTimeout", "TriggerDelay", "TriggerHoldoff",
                                        "SampleOffset", "TimeStampConfig"])

    def test_channel_and_trigger_records_of_the_given_index(self):
        self.assertEqual(pz.SetChannelConfig(HANDLE, 2, {"DcOffset": -150, "InputRange": 400,
                                                         "Coupling": 2}), 1)
        channel = FAKE.record(CHANNEL, PENDING, 32, index=2)
        self.assertEqual(struct.unpack_from("<IIIIIIi", channel),
                         (32, 2, 2, 400, 50, 0, -150))
        self.assertEqual(pz.GetChannelConfig(HANDLE, 2),
                         {"InputRange": 400, "Impedance": 50, "Filter": 0, "DcOffset": -150,
                          "Coupling": 2})
        self.assertEqual(pz.GetChannelConfig(HANDLE, 2, 2)["InputRange"], 2000)
        self.assertEqual(pz.SetTriggerConfig(HANDLE, 2, {"Level": -30, "Source": -1,
                                                         "Relation": 1}), 1)
        trigger = FAKE.record(TRIGGER, PENDING, 48, index=2)
        self.assertEqual(struct.unpack_from("<IIIii", trigger), (48, 2, 1, -30, -1))
        self.assertEqual(struct.unpack_from("<I", trigger, 44), (1,))
        self.assertEqual(pz.GetTriggerConfig(HANDLE, 2)["Level"], -30)
        self.assertEqual(pz.SetChannelConfig(HANDLE, 9, {}), -23)
        self.assertEqual(pz.GetTriggerConfig(HANDLE, 9), -24)

    def test_dictionary_errors_raise_and_send_nothing(self):
        setters = [
            ("AcquisitionConfig", lambda d: pz.SetAcquisitionConfig(HANDLE, d)),
            ("ChannelConfig", lambda d: pz.SetChannelConfig(HANDLE, 1, d)),
            ("TriggerConfig", lambda d: pz.SetTriggerConfig(HANDLE, 1, d)),
            ("FftConfig", lambda d: pz.SetFftConfig(HANDLE, d)),
        ]
        long_key = "K" * 300
        for record, setter in setters:
            cases = [([1, 2], "Expecting a dictionary"),
                     ({"Range": 1}, f"Range is not a valid field in {record}"),
                     ({long_key: 1}, f"{long_key} is not a valid field in {record}"),
                     ({7: 1}, f"All fields in {record} must be strings"),
                     ({b"Depth": 1}, f"All fields in {record} must be strings")]
            for dictionary, message in cases:
                with self.subTest(record=record, dictionary=str(dictionary)[:20]):
                    with self.assertRaises(TypeError) as raised:
                        setter(dictionary)
                    self.assertEqual(str(raised.exception), message)
        self.assertEqual(FAKE.operations(), [])

    def test_a_bad_value_raises_and_sends_nothing(self):
        for dictionary in ({"Depth": "many"}, {"Depth": 1.5}, {"Depth": 1 << 70}):
            with self.subTest(dictionary=dictionary):
                with self.assertRaises((TypeError, OverflowError)):
                    pz.SetAcquisitionConfig(HANDLE, dictionary)
        with self.assertRaises(OverflowError):
            pz.SetChannelConfig(HANDLE, 1, {"DcOffset": 1 << 31})
        self.assertNotIn("QxSet", FAKE.operations())

    def test_a_failed_read_returns_its_status_and_sends_nothing(self):
        FAKE.answer("QxGet", -11)
        self.assertEqual(pz.SetAcquisitionConfig(HANDLE, {"Depth": 64}), -11)
        self.assertEqual(FAKE.operations(), ["QxGet"])

    def test_fft_window_config_behaves_as_fft_config(self):
        FAKE.set_record(0, 15, struct.pack("<IHHiiiiii", 32, 1024, 0, 1, 0, 1, 0, 0, 0))
        config = {"FftSize": 2048, "Windowing": 1, "FftMr": -1}
        logs = []
        for setter in (pz.SetFftConfig, pz.SetFftWindowConfig):
            FAKE.clear_log()
            self.assertEqual(setter(HANDLE, config), 1)
            logs.append([(c[0], c[2][:2]) for c in FAKE.calls()])
        self.assertEqual(logs[0], [("QxGet", (0, 15)), ("QxSet", (15, FAKE.calls()[1][2][1]))])
        self.assertEqual(logs[0], logs[1])
        self.assertEqual(pz.GetFftConfig(HANDLE),
                         {"FftSize": 1024, "Enable": 1, "Average": 0, "RealOnly": 1,
                          "Windowing": 0, "IFft": 0, "FftMr": 0})


class ParameterTest(FakeCase):
    def test_parameters_read_in_their_widths(self):
        FAKE.set_record(0, 9, struct.pack("<q", 1 << 40))
        FAKE.set_record(0, 10, struct.pack("<q", 100000000))
        FAKE.set_record(0, 206, struct.pack("<I", 2))
        FAKE.set_record(0, 201, struct.pack("<I", 0xFFFFFFF0))
        FAKE.set_record(0, 207, struct.pack("<7I", 28, 1, 0, 12, 16, 0xFFFFFFFC, 2048))
        self.assertEqual(pz.GetExtendedBoardOptions(HANDLE), 1 << 40)
        self.assertEqual(pz.GetTimeStampFrequency(HANDLE), 100000000)
        self.assertEqual(pz.GetDataPackingMode(HANDLE), 2)
        self.assertEqual(pz.GetSegmentTailSizeInBytes(HANDLE), 0xFFFFFFF0)
        self.assertEqual(pz.GetDataFormatInfo(HANDLE),
                         {"Signed": 1, "Packed": 0, "SampleBits": 12, "SampleSizeBits": 16,
                          "SampleOffset": -4, "SampleResolution": 2048})
        self.assertEqual(pz.GetStreamTotalDataSizeInBytes(HANDLE), -7)  # nothing canned
        self.assertEqual([c[2][:2] for c in FAKE.calls()][:2], [(0, 9), (0, 10)])

    def test_setters_send_their_ids(self):
        self.assertEqual(pz.SetDataPackingMode(HANDLE, 1), 1)
        self.assertEqual(pz.SetStreamingCaptureMode(HANDLE, 0), 1)
        self.assertEqual(pz.SetMulRecAverageCount(HANDLE, 16), 1)
        self.assertEqual(pz.SetIdentifyLed(HANDLE), 1)
        self.assertEqual(pz.SetOneSampleResolution(HANDLE), 1)
        calls = FAKE.calls()
        self.assertEqual([c[2][0] for c in calls], [206, 205, 17, 204, 20])
        self.assertEqual([c[2][1] == 0 for c in calls], [False, False, False, True, True])

    def test_triggered_info_defaults_to_the_committed_segment_count(self):
        FAKE.set_record(ACQUISITION, COMMITTED, pack_fields(112, ACQUISITION_FIELDS,
                                                            dict(DISTINCT_ACQUISITION)))
        FAKE.set_record(0, 200, struct.pack("<IIII", 24, 1, 7, 14))
        sources = pz.GetTriggeredInfo(HANDLE)
        self.assertEqual(sources, [0] * 7)
        self.assertEqual([(c[0], c[2][:2]) for c in FAKE.calls()],
                         [("QxGet", (6, 2)), ("QxGet", (0, 200))])
        FAKE.answer("QxGet", -7)
        self.assertEqual(pz.GetTriggeredInfo(HANDLE, 2, 3), -7)


class TransferTest(FakeCase):
    def use_sample_size(self, size):
        FAKE.set_record(ACQUISITION, PENDING, pack_fields(
            112, ACQUISITION_FIELDS, dict(DISTINCT_ACQUISITION, SampleSize=size)))

    def test_samples_arrive_in_an_array_that_owns_them(self):
        FAKE.set_samples(1, numpy.array([-3, 7, 32767, -32768, 5], "<i2").tobytes())
        data, start, length = pz.TransferData(HANDLE, 1, 0, 1, 1, 8)
        self.assertEqual((start, length), (1, 4))
        self.assertEqual(data.dtype, numpy.int16)
        self.assertTrue(data.flags.owndata and data.flags.c_contiguous and data.flags.writeable)
        # What the transfer did not reach reads 0.
        self.assertEqual(data.tolist(), [7, 32767, -32768, 5, 0, 0, 0, 0])
        transfer = FAKE.calls()[-1]
        self.assertEqual((transfer[0], transfer[2][:3]), ("QxTransfer", (1, 1, 8)))
        self.assertEqual(transfer[2][3], data.ctypes.data)

    def test_element_type_follows_the_mode_and_the_sample_size(self):
        cases = [(0, 1, numpy.uint8), (0, 2, numpy.int16), (0, 4, numpy.int32),
                 (0x10, 2, numpy.int32), (0x30, 2, numpy.uint32), (2, 2, numpy.int64)]
        for mode, size, dtype in cases:
            with self.subTest(mode=mode, size=size):
                # A system whose samples have that size.
                FAKE.reset()
                FAKE.add_system(sample_bits=8 * size, sample_size=size)
                pz.GetSystem(0, 0, 0, 0)
                FAKE.set_samples(1, bytes(range(1, 4 * size + 1)))
                data, _, length = pz.TransferData(HANDLE, 1, mode, 1, 0, 4)
                self.assertEqual((data.dtype, len(data), length), (dtype, 4, 4))
                if mode == 0:
                    self.assertEqual(data.tobytes(), bytes(range(1, 4 * size + 1)))

    def test_refused_transfers_make_no_call(self):
        cases = [((1, 1, 0, 1), 2, -58), ((1, 0x80000000, 0, 1), 2, -58),
                 ((1, 0, 0, 1), 3, -58), ((1, 0, 0, 0), 2, -26), ((1, 0, 0, -5), 2, -26),
                 ((1, 0, 0, 1 << 62), 2, -26)]
        for (channel, mode, start, length), size, status in cases:
            with self.subTest(mode=mode, size=size, length=length):
                self.use_sample_size(size)
                FAKE.clear_log()
                self.assertEqual(pz.TransferData(HANDLE, channel, mode, 1, start, length),
                                 status)
                self.assertNotIn("QxTransfer", FAKE.operations())

    def test_failures_return_their_status(self):
        FAKE.answer("QxGet", -11)
        self.assertEqual(pz.TransferData(HANDLE, 1, 0, 1, 0, 4), -11)
        self.assertEqual(FAKE.operations(), ["QxGet"])
        FAKE.reset()
        FAKE.add_system()
        pz.GetSystem(0, 0, 0, 0)
        self.assertEqual(pz.TransferData(HANDLE, 3, 0, 1, 0, 4), -23)  # no samples canned
        self.assertEqual(pz.TransferData(HANDLE, 1, 0, 1, 0, 1 << 40), -9)

    def test_sig_header_defaults_read_back(self):
        header = pz.ConvertToSigHeader({})
        self.assertEqual((header.dtype, header.shape), (numpy.uint8, (512,)))
        info, comment, name = self.read_header(header)
        self.assertEqual(
            (info.SampleRate, info.RecordStart, info.RecordLength, info.RecordCount,
             info.SampleBits, info.SampleSize, info.SampleOffset, info.SampleRes,
             info.Channel, info.InputRange, info.DcOffset, comment, name),
            (10000000, 0, 8160, 1, 14, 2, -4, -32768, 1, 2000, 0, b"", b""))

    def test_sig_header_from_a_dictionary_and_ansi_texts(self):
        header = pz.ConvertToSigHeader(
            {"SampleRate": 100000000, "RecordStart": -16, "RecordLength": 4096,
             "SampleBits": 16, "SampleRes": -32768, "SampleOffset": 0, "Channel": 2,
             "InputRange": 1000, "DcOffset": -50, "Unknown": "ignored",
             "TimeStamp": {"Hour": 12, "Minute": 34, "Second": 56, "Point1Second": 78}},
            "\u00b11 V range", "ch2")
        info, comment, name = self.read_header(header)
        # The header has no field for the channel.
        self.assertEqual((info.SampleRate, info.RecordStart, info.RecordLength,
                          info.InputRange, info.DcOffset),
                         (100000000, -16, 4096, 1000, -50))
        self.assertEqual((info.Hour, info.Minute, info.Second, info.Point1Second),
                         (12, 34, 56, 78))
        self.assertEqual((comment, name), (b"\xb11 V range", b"ch2"))

    def test_sig_header_errors(self):
        with self.assertRaises(TypeError) as raised:
            pz.ConvertToSigHeader({"TimeStamp": 5})
        self.assertEqual(str(raised.exception), "Expecting a dictionary")
        with self.assertRaises(TypeError):
            pz.ConvertToSigHeader([])
        with self.assertRaises(UnicodeEncodeError):
            pz.ConvertToSigHeader({}, "\u20ac\u4e2d")  # no code page for the second one
        self.assertEqual(FAKE.operations(), [])

    @staticmethod
    def read_header(header):
        info = SigFileInfo(size=72)
        comment, name = ctypes.create_string_buffer(256), ctypes.create_string_buffer(9)
        assert FAKE.lib.QxConvertFromSigHeader(header.ctypes.data, ctypes.byref(info), comment,
                                               name) == 1
        return info, comment.value, name.value


class CapsTest(FakeCase):
    def test_capabilities_by_category(self):
        def entry40(value, text, flags=0):
            return struct.pack("<I32sI", value, text, flags)

        FAKE.set_caps(0x10000, struct.pack("<q32s", 1000000000, b"1 GS/s") +
                      struct.pack("<q32s", 1 << 33, b"8.6 GS/s"), 2)
        FAKE.set_caps(0x20000, entry40(2000, b"\xb11 V", 3) + entry40(400, b"\xb1200 mV"), 2)
        FAKE.set_caps(0x40001, entry40(1, b"DC") + entry40(2, b"AC"), 2)
        FAKE.set_caps(0x50000, struct.pack("<I", 3))
        FAKE.set_caps(0x50001, struct.pack("<I", 0))
        FAKE.set_caps(0x60000, struct.pack("<I", 12))
        FAKE.set_caps(0x60001, struct.pack("<I", 0))
        FAKE.set_caps(0x90000, struct.pack("<6i", -2, -1, 0, 1, 12, 123456), 6)
        FAKE.set_caps(0xA0000, struct.pack("<II", 20, 200000))
        FAKE.set_caps(0xA0001, struct.pack("<H", 1))
        FAKE.set_caps(0xF0000, struct.pack("<7i", 28, 0, 1, -2, 3, 4, 5))
        FAKE.set_caps(0x100000, struct.pack("<128sI", b"FIR \xb1", 17))
        FAKE.set_caps(0x70000, struct.pack("<I", 0xFFFFFFFF))
        FAKE.set_caps(0x420000, struct.pack("<q", 1 << 40))
        FAKE.set_caps(0xC0000, b"", 0)
        cases = [
            (0x10000, [("1 GS/s", 1000000000), ("8.6 GS/s", 1 << 33)]),
            (0x20000, [("\u00b11 V", 2000), ("\u00b1200 mV", 400)]),
            (0x40001, [("DC", 1), ("AC", 2)]),
            (0x50000, [("Dual", 2), ("Single", 1)]),
            (0x50001, -32767),
            (0x60000, [("Direct ADC", 8), ("Differential Input", 4)]),
            (0x60001, -45),
            (0x90000, [("External", -2), ("External", -1), ("Disable", 0), ("Channel 1", 1),
                       ("Channel 12", 12), ("Channel 123456", 123456)]),
            (0xA0000, [("Low Cutoff", 20), ("High Cutoff", 200000)]),
            (0xA0001, -26),
            (0xF0000, [("ClockOut", 1), ("TriggerOut", -2), ("TrigOut_In", 3),
                       ("AuxInput", 4), ("AuxOutput", 5)]),
            (0x100000, [("FIR \u00b1", 17)]),
            (0x70000, 0xFFFFFFFF),
            (0x420000, 1 << 40),
            (0xC0000, 1),
            (0xD0000, -7),           # a support test the system fails
            (0x300000, -27),         # a category the module does not know
            (0x30000, -7),           # a table the system does not have
        ]
        for caps_id, expected in cases:
            with self.subTest(caps=hex(caps_id)):
                self.assertEqual(pz.GetSystemCaps(HANDLE, caps_id), expected)

    def test_calls_for_a_table_and_for_a_support_test(self):
        FAKE.set_caps(0x30000, struct.pack("<I32sI", 50, b"50 Ohm", 0), 1)
        self.assertEqual(pz.GetSystemCaps(HANDLE, 0x30000), [("50 Ohm", 50)])
        FAKE.set_caps(0x160000, b"", 0)
        self.assertEqual(pz.GetSystemCaps(HANDLE, 0x160000), 1)
        calls = [c[2] for c in FAKE.calls()]
        self.assertEqual([(a[0], a[1] != 0, a[2] != 0) for a in calls],
                         [(0x30000, False, True), (0x30000, True, True),
                          (0x160000, False, False)])
        FAKE.answer("QxGetSystemCaps", -9)
        self.assertEqual(pz.GetSystemCaps(HANDLE, 0x30000), -9)


class StreamingTest(FakeCase):
    def frees(self):
        return FAKE.operations().count("QxStmFreeBuffer")

    def test_a_buffer_written_after_free_stays_valid_until_its_last_array_goes(self):
        buffer = pz.GetStreamingBuffer(HANDLE, 1, 4096)
        self.assertEqual((buffer.dtype, buffer.shape), (numpy.uint8, (4096,)))
        self.assertFalse(buffer.flags.owndata)
        view = buffer[100:200]
        self.assertEqual(pz.FreeStreamingBuffer(HANDLE, 2, buffer), -48)  # another card
        self.assertEqual(pz.FreeStreamingBuffer(HANDLE + 1, 1, buffer), -48)
        self.assertEqual(pz.FreeStreamingBuffer(HANDLE, 1, numpy.zeros(8, numpy.uint8)), -48)
        self.assertEqual(pz.FreeStreamingBuffer(HANDLE, 1, "not an array"), -48)
        self.assertEqual(pz.FreeStreamingBuffer(HANDLE, 1, buffer), 1)
        self.assertEqual(pz.FreeStreamingBuffer(HANDLE, 1, view), 1)
        buffer[:] = 0x5A
        del buffer
        gc.collect()
        self.assertEqual(self.frees(), 0)
        view[:] = 0xA5
        self.assertEqual(int(view.sum()), 0xA5 * 100)
        del view
        gc.collect()
        self.assertEqual(self.frees(), 1)
        free = [c for c in FAKE.calls() if c[0] == "QxStmFreeBuffer"][0]
        self.assertEqual((free[2][0], free[3]), (1, 1))

    def test_a_buffer_that_is_never_freed_goes_back_with_its_array(self):
        pz.GetStreamingBuffer(HANDLE, 1, 64)
        gc.collect()
        self.assertEqual(self.frees(), 1)
        FAKE.answer("QxStmAllocateBuffer", -57)
        self.assertEqual(pz.GetStreamingBuffer(HANDLE, 1, 64), -57)

    def test_transfer_wants_a_contiguous_writable_array_of_the_samples(self):
        buffer = pz.GetStreamingBuffer(HANDLE, 1, 1024)
        readonly = numpy.zeros(1024, numpy.uint8)
        readonly.flags.writeable = False
        FAKE.clear_log()
        cases = [(buffer[::2], 256), (readonly, 256), (buffer, 513), ([0] * 1024, 1),
                 (numpy.zeros((4, 4), numpy.uint8).T, 1)]
        for array, samples in cases:
            with self.subTest(samples=samples):
                self.assertEqual(pz.TransferStreamingData(HANDLE, 1, array, samples), -26)
        self.assertNotIn("QxStmTransferToBuffer", FAKE.operations())
        self.assertEqual(pz.TransferStreamingData(HANDLE, 1, buffer, 512), 1)
        transfer = FAKE.calls()[-1]
        self.assertEqual(transfer[0], "QxStmTransferToBuffer")
        self.assertEqual(transfer[2][1:3], (buffer.ctypes.data, 512))
        self.assertEqual(pz.GetStreamingTransferStatus(HANDLE, 1, 100), (0, 0, 1))
        FAKE.answer("QxStmGetTransferStatus", -804)
        self.assertEqual(pz.GetStreamingTransferStatus(HANDLE, 1, 100), -804)


if __name__ == "__main__":
    unittest.main()
