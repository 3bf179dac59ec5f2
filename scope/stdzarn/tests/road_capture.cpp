// A capture process as the scope application runs one: it locks the 16-bit emulated system
// through the acquisition API, captures several records of its sine (channel 1) and square
// (channel 3) inputs, fills one waveform buffer per channel as a buffer stage does, measures
// it on a view's range, saves the signal file with its waveform-parameter file and measures
// the reloaded file again. It prints one line per step:
//
//   road_capture FOLDER
//
//   capture <status of each API call, in order>
//   config <sample rate> <records> <depth> <pre-trigger> <tick frequency>
//   ticks<c> <tick frequency the time-stamp transfer reports>
//   fill<c> <hr>
//   stamps<c> <time stamp of each record, in ticks>
//   measured<c> <Frequency> <Amplitude> <Mean> <RMS>      (record 0, base units)
//   save<c> <hr>
//   reloaded<c> <Frequency> <Amplitude> <Mean> <RMS>

#include "platform/com/com.h"
#include "platform/sync/waitable.h"
#include "scope/qxzarnex/qxzarnex.h"
#include "scope/stdzarn/stdzarn.h"
#include "scope/stdzarn/tests/road_settings.h"
#include "standins/qxssm/qxssm.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using zarn::com::Bstr;
using zarn::com::ComPtr;
using zarn::com::Variant;
using namespace stdzarn::road;

// What a capture control keeps of its committed configuration.
struct Capture {
    uint32_t handle = 0;
    QXACQUISITIONCONFIG acq{};
    QXCHANNELCONFIG channels[4]{};
    QXTRIGGERCONFIG trigger{};
    int64_t ticksPerSecond = 0;
    int64_t preTrigger = 0;
    int32_t counterBits = 44;
};

std::string statuses;
int32_t step(int32_t status) {
    statuses += " " + std::to_string(status);
    return status;
}

bool configureAndCapture(Capture& c) {
    if (step(QxInitialize()) < 1 ||
        step(QxGetSystem(&c.handle, 0, kChannelCount, kSampleBits, 0)) < 0)
        return false;
    QXACQUISITIONCONFIG acq{};
    acq.Size = sizeof acq;
    step(QxGet(c.handle, QX_GET_ACQUISITION, QX_CONFIG_PENDING, &acq));
    acq.SampleRate = kSampleRate;
    acq.SegmentCount = kRecords;
    acq.Depth = kDepth;
    acq.SegmentSize = kDepth + kPreTrigger;
    acq.TriggerHoldoff = kPreTrigger; // samples kept before the trigger
    acq.TimeStampConfig |= 1;         // the fixed time-stamp clock
    step(QxSet(c.handle, 6, &acq));
    for (uint32_t channel : {kSineChannel, kSquareChannel}) {
        QXCHANNELCONFIG ch{};
        ch.Size = sizeof ch;
        ch.ChannelIndex = channel;
        step(QxGet(c.handle, QX_GET_CHANNEL, QX_CONFIG_PENDING, &ch));
        ch.InputRange = kInputRangeMv;
        ch.Impedance = 50;
        ch.Coupling = 1;
        ch.DcOffset = 0;
        step(QxSet(c.handle, 4, &ch));
    }
    QXTRIGGERCONFIG trig{};
    trig.Size = sizeof trig;
    trig.TriggerIndex = 1;
    step(QxGet(c.handle, QX_GET_TRIGGER, QX_CONFIG_PENDING, &trig));
    trig.Source = static_cast<int32_t>(kSineChannel);
    trig.Condition = 1;
    trig.Level = 0;
    step(QxSet(c.handle, 5, &trig));
    if (step(QxDo(c.handle, 1)) < 0)
        return false;

    // The committed configuration, as the capture control reads it back.
    c.acq.Size = sizeof c.acq;
    step(QxGet(c.handle, QX_GET_ACQUISITION, QX_CONFIG_COMMITTED, &c.acq));
    for (uint32_t i = 0; i < 4; ++i) {
        c.channels[i].Size = sizeof(QXCHANNELCONFIG);
        c.channels[i].ChannelIndex = i + 1;
        step(QxGet(c.handle, QX_GET_CHANNEL, QX_CONFIG_COMMITTED, &c.channels[i]));
    }
    c.trigger.Size = sizeof c.trigger;
    c.trigger.TriggerIndex = 1;
    step(QxGet(c.handle, QX_GET_TRIGGER, QX_CONFIG_COMMITTED, &c.trigger));
    // The tick frequency where the driver tells it, else the fixed clock the acquisition
    // asked for above.
    if (QxGet(c.handle, QX_GET_DRIVER_PARAM, 10, &c.ticksPerSecond) < 0 || c.ticksPerSecond <= 0) {
        c.ticksPerSecond = kFixedTickFrequency;
        c.counterBits = 0;
    }
    c.preTrigger = c.acq.SegmentSize - c.acq.Depth;

    QXHANDLE endHandle = nullptr;
    if (step(QxGetEventHandle(c.handle, 1, &endHandle)) < 0)
        return false;
    auto* end = static_cast<zarn::sync::Event*>(endHandle);
    end->reset();
    if (step(QxDo(c.handle, 2)) < 0)
        return false;
    return step(zarn::sync::waitOne(*end, 10000).status == zarn::sync::WaitStatus::Signaled
                    ? 1
                    : -1) == 1;
}

// The trigger's date and time in the packed form of the signal-file header.
uint32_t packedDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const uint32_t date =
        static_cast<uint32_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    const uint32_t time =
        static_cast<uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    return date << 16 | time;
}

// One record of one channel into 32-bit values: each code less the sample offset.
bool readRecord(const Capture& c, uint16_t channel, uint32_t record, int64_t start, int64_t length,
                int32_t* out) {
    std::vector<int16_t> codes(static_cast<size_t>(length));
    QXTRANSFERREQUEST request{};
    request.Channel = channel;
    request.Segment = record;
    request.StartAddress = start;
    request.Length = length;
    request.Buffer = codes.data();
    QXTRANSFERRESULT result{};
    const int32_t status = QxTransfer(c.handle, &request, &result);
    if (status < 0 || result.ActualStart != start || result.ActualLength != length) {
        std::fprintf(stderr, "transfer %d %lld %lld\n", status,
                     static_cast<long long>(result.ActualStart),
                     static_cast<long long>(result.ActualLength));
        return false;
    }
    const int16_t offset = static_cast<int16_t>(c.acq.SampleOffset);
    for (int64_t k = 0; k < length; ++k)
        out[k] = int32_t{codes[static_cast<size_t>(k)]} - offset;
    return true;
}

// The buffer-stage fill of a whole capture: every record of the channel, its time stamps,
// the scaling from the input range and the header words.
HRESULT fillLikeAStage(const Capture& c, uint32_t channel, IZarnBuffer* b) {
    const QXCHANNELCONFIG& ch = c.channels[channel - 1];
    b->put_Type(dtInt32);
    b->put_Name(Bstr(channelName(channel)).get());
    b->put_Comment(Bstr("Saved from Velotrace for Windows").get());
    b->put_DateTime(packedDateTime());

    const int64_t length = c.acq.Depth;
    const int64_t start = -c.preTrigger;
    const auto records = static_cast<LONG>(c.acq.SegmentCount);
    b->put_Records(records);
    b->put_MultiSampleCount(1);
    if (HRESULT hr = b->put_Size(length); FAILED(hr))
        return hr;
    LONG_PTR base = 0;
    if (HRESULT hr = b->get_BaseData(&base); FAILED(hr))
        return hr;
    for (LONG r = 0; r < records; ++r)
        if (!readRecord(c, static_cast<uint16_t>(channel), static_cast<uint32_t>(r + 1), start,
                        length, reinterpret_cast<int32_t*>(base) + r * length))
            return E_FAIL;

    // Time stamps: one per record, counted at the tick frequency.
    b->put_TMB(1);
    if (HRESULT hr = b->put_TMBEventCount(static_cast<ULONG>(records)); FAILED(hr))
        return hr;
    b->put_TimeStampInc(1.0 / static_cast<double>(c.ticksPerSecond));
    b->put_TmbCounterBits(c.counterBits);
    LONG_PTR stamps = 0;
    b->get_TMBData(&stamps);
    QXTRANSFERREQUEST request{};
    request.Channel = 1;
    request.Mode = 2;
    request.Segment = 1;
    request.StartAddress = 1;
    request.Length = records;
    request.Buffer = reinterpret_cast<void*>(stamps);
    QXTRANSFERRESULT result{};
    if (const int32_t status = QxTransfer(c.handle, &request, &result); status < 0) {
        std::fprintf(stderr, "time stamps %d\n", status);
        return E_FAIL;
    }
    std::printf("ticks%u %u\n", channel, result.TickFrequencyLow);

    b->put_SampleBits(static_cast<LONG>(c.acq.SampleBits));
    const uint32_t inputFlags = 1 | GetImpedCoupling(ch.Coupling, ch.Impedance);
    const uint32_t triggerWord =
        GetTrigConfig(c.trigger.Condition, static_cast<uint32_t>(c.trigger.Source),
                      static_cast<uint32_t>(c.trigger.Level), 0);
    const auto periodPs = std::llround(1e12 / static_cast<double>(c.acq.SampleRate));
    const double delta = static_cast<double>(periodPs) * 1e-12;
    b->put_Start(static_cast<double>(start) * delta);
    b->put_Finish(static_cast<double>(start + length) * delta);
    const double half = ch.InputRange / 2000.0;
    const double offset = ch.DcOffset / 1000.0;
    b->put_Min(offset - half);
    b->put_Max(offset + half);
    b->put_Scale(1.0);
    b->put_Resolution(c.acq.SampleResolution);
    b->put_SampleRate(c.acq.SampleRate);
    b->put_SampleOffset(c.acq.SampleOffset);
    b->put_ExtClock(static_cast<LONG>(c.acq.ExternalClock));
    b->put_SkipCount(static_cast<LONG>(c.acq.ExtClockSampleSkip));
    b->put_ImpedCoupling(inputFlags);
    b->put_TrigConfig(triggerWord);
    return b->BufferChanged();
}

double value(IZarnParameters* params, const char* name) {
    ComPtr<IZarnParameter> p;
    Variant index = Variant::text(name);
    if (FAILED(params->get_Item(index, p.out())))
        return NAN;
    Variant v;
    if (FAILED(p->get_Value(pvStandard, Variant::i4(1), v.out())))
        return NAN;
    Variant r8;
    return SUCCEEDED(v.changeType(VT_R8, r8)) ? r8.dblVal : NAN;
}

// The channel's display keeps a range of its own (its number as the cookie) with the
// measurements the user checked; record 0's values are printed.
void measure(IZarnBuffer* b, LONG cookie, const std::string& label) {
    ComPtr<IRanges> ranges;
    ComPtr<IRange> range;
    double start = 0, finish = 0;
    b->get_Start(&start);
    b->get_Finish(&finish);
    b->put_CurrentRecord(0);
    if (FAILED(b->get_Range(cookie, range.out()))) {
        b->get_Ranges(ranges.out());
        ranges->Add(cookie, start, finish, range.out());
    }
    ComPtr<IZarnParameters> params;
    range->get_Parameters(params.out());
    for (const char* name : kCheckedMeasurements) {
        ComPtr<IZarnParameter> p;
        params->get_Item(Variant::text(name), p.out());
        if (p)
            p->put_Checked(1);
    }
    std::printf("%s %.9g %.9g %.9g %.9g\n", label.c_str(), value(params.get(), "Frequency"),
                value(params.get(), "Amplitude"), value(params.get(), "Mean"),
                value(params.get(), "RMS"));
}

void road(const Capture& c, uint32_t channel, const std::filesystem::path& folder) {
    const std::string n = std::to_string(channel);
    ComPtr<IZarnBuffer> b;
    HRESULT hr = CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IZarnBuffer), b.outVoid());
    if (SUCCEEDED(hr))
        hr = fillLikeAStage(c, channel, b.get());
    std::printf("fill%s 0x%08X\n", n.c_str(), static_cast<unsigned>(hr));
    if (FAILED(hr))
        return;
    std::printf("stamps%s", n.c_str());
    for (LONG r = 0; r < static_cast<LONG>(c.acq.SegmentCount); ++r) {
        LONG low = 0, high = 0;
        b->get_TimeStamp(r, &low, &high);
        std::printf(" %lld", static_cast<long long>((uint64_t{static_cast<uint32_t>(high)} << 32) |
                                                    static_cast<uint32_t>(low)));
    }
    std::printf("\n");
    const auto cookie = static_cast<LONG>(channel);
    measure(b.get(), cookie, "measured" + n);

    b->put_SaveWFPFile(1);
    const std::filesystem::path file = folder / fileName(channel);
    std::printf("save%s 0x%08X\n", n.c_str(),
                static_cast<unsigned>(b->SaveAs(Bstr(file.string()).get())));

    // Loaded again as the application loads a saved file: the whole file through Global.
    ComPtr<IGlobal> global;
    ComPtr<IZarnBuffer> reloaded;
    hr = CoCreateInstance(CLSID_Global, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IGlobal),
                          global.outVoid());
    if (SUCCEEDED(hr))
        hr = global->LoadBuffer(Bstr(file.string()).get(), reloaded.out());
    if (FAILED(hr)) {
        std::printf("reloaded%s failed 0x%08X\n", n.c_str(), static_cast<unsigned>(hr));
        return;
    }
    measure(reloaded.get(), cookie, "reloaded" + n);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 2) {
        std::fprintf(stderr, "usage: road_capture FOLDER\n");
        return 2;
    }
    if (FAILED(CoInitialize(nullptr)))
        return 3;
    Capture c;
    const bool captured = configureAndCapture(c);
    std::printf("capture%s\n", statuses.c_str());
    if (!captured)
        return 1;
    std::printf("config %lld %u %lld %lld %lld\n", static_cast<long long>(c.acq.SampleRate),
                c.acq.SegmentCount, static_cast<long long>(c.acq.Depth),
                static_cast<long long>(c.preTrigger), static_cast<long long>(c.ticksPerSecond));
    for (uint32_t channel : {kSineChannel, kSquareChannel})
        road(c, channel, argv[1]);
    QxFreeSystem(c.handle);
    CoUninitialize();
    return 0;
}
