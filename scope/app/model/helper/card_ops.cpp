/*
 * Carries out card operations requested as JSON and turns configurations and autosave state into
 * JSON. HandleCardOperation opens a system, takes one capture or reads raw samples; it returns
 * false for an operation it does not know and throws when a known one fails, so the answer is
 * filled on success only. The API's initialized flag and the capture bookkeeping are shared by all
 * calls and have no lock, so operations must come one at a time.
 */
#include "scope/app/model/helper/card_ops.h"

#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/autosave_info.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"

#include <QJsonArray>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// Latin-1 turns each character into one byte, the reverse of what AutoSaveFields does for its
// strings. A missing or non-string value gives an empty string.
std::string bytes(const QJsonValue& v) {
    return v.toString().toLatin1().toStdString();
}

struct CaptureState {
    // The addresses serve only as identities and are not dereferenced.
    std::set<const void*> threads; // controls whose capture thread runs
    // Rises with each capture, so no two captures of a run ask for the same key.
    int32_t nextKey = 1;
};

CaptureState& captures() {
    static CaptureState state;
    return state;
}

void ensureApi() {
    std::string error;
    if (!VTAcquisitionApiBound() && !VTLoadAcquisitionApi(&error))
        throw std::runtime_error("the acquisition API cannot be loaded: " + error);
    // Set only after success, so a failed Initialize is tried again at the next call. Finding zero
    // systems is not a failure; only a negative result is.
    static bool initialized = false;
    if (!initialized) {
        const int32_t found = VTAcq().Initialize();
        if (found < 0)
            throw std::runtime_error("the acquisition API does not initialize: " +
                                     std::to_string(found));
        initialized = true;
    }
}

} // namespace

bool HandleCardOperation(const QString& op, const QJsonObject& request, HelperSetupAccess& access,
                         QJsonObject& answer) {
    if (op == "system") {
        ensureApi();
        uint32_t handle = 0;
        // Missing bits or index count as 0, as toInt gives that by default.
        const int32_t status =
            VTAcq().GetSystem(&handle, 0, 0, uint32_t(request.value("bits").toInt()),
                              uint32_t(request.value("index").toInt()));
        if (status < 0)
            throw std::runtime_error("no free system: " + std::to_string(status));
        // qint64 holds the whole unsigned 32-bit range, which int would not.
        answer = {{"ok", true}, {"handle", qint64(handle)}};
        return true;
    }
    // Tested before the card is looked up, so a foreign operation is declined without needing a
    // card.
    if (op != "capture" && op != "raw")
        return false;
    // The cast relies on find returning an object of the type named in its second argument; the
    // two must change together.
    auto* card = static_cast<VTCard*>(access.find(bytes(request.value("card")), "VTCard"));
    IDirectVelotraceControl& control = card->Control().Direct();
    if (op == "capture") {
        CaptureState& state = captures();
        // insert reports true only for a control not yet in the set, so its capture thread is
        // started here once.
        if (state.threads.insert(&control).second)
            control.StartCaptureThread();
        // The request before the start: the capture thread takes a request, then a start, so
        // a request some stage left pending cannot let the shot pass before this one.
        const int32_t key = state.nextKey++;
        zarn::sync::Event& done = control.RequestCapture(key, 1);
        control.OneShot();
        const uint32_t ms = uint32_t(request.value("ms").toInt(10000));
        // Running out of time is no error: the answer still has ok true, with done false and the
        // card's status beside it. Without a given limit the wait is 10000 ms.
        const bool ended = zarn::sync::waitOne(done, ms).status == zarn::sync::WaitStatus::Signaled;
        answer = {{"ok", true},
                  {"done", ended},
                  {"status", qint64(card->GetControlStatus())},
                  {"key", QJsonArray{key, 1}}};
        return true;
    }
    QXTRANSFERREQUEST r{};
    QXTRANSFERRESULT result{};
    r.Channel = uint16_t(request.value("channel").toInt(1));
    r.Segment = uint32_t(request.value("segment").toInt(1));
    r.StartAddress = request.value("start").toInteger();
    r.Length = request.value("length").toInteger();
    // The limit is 2 to the 26th, or 67108864 samples. It is checked before the length enters the
    // buffer size, where a negative value would turn into a huge unsigned one.
    if (r.Length < 0 || r.Length > (int64_t(1) << 26))
        throw std::runtime_error("a raw request takes 0 to 64 Mi samples");
    VTCaptureConfig& committed = control.Committed();
    committed.Lock();
    // At least 1, because the size is a divisor further down.
    const uint32_t size = std::max<uint32_t>(1, committed.Acquisition().SampleSize);
    committed.Unlock();
    // Room for the tail the driver may transfer beyond the request.
    std::vector<uint8_t> buffer(size_t(r.Length + control.Tail() + 4096) * size);
    r.Buffer = buffer.data();
    const int32_t status = VTAcq().Transfer(control.SystemHandle(), &r, &result);
    if (status < 0)
        throw std::runtime_error("the transfer failed: " + std::to_string(status));
    QJsonArray raw;
    // The driver may deliver more or less than was asked for; the copy stops at what the buffer
    // can hold, 5160 samples in the example above.
    const int64_t n = std::min<int64_t>(result.ActualLength, int64_t(buffer.size() / size));
    for (int64_t i = 0; i < n; ++i) {
        // Cleared for each sample because memcpy fills only the sample's own bytes, at most the
        // four that v has. On a little-endian machine the value comes out unsigned: the 2-byte
        // sample FFFF reads as 65535, not -1.
        uint32_t v = 0;
        std::memcpy(&v, buffer.data() + size_t(i) * size, size);
        raw.append(qint64(v));
    }
    // Start and length are the ones the driver reports, which may differ from the request. The
    // length is not clamped, so count the entries of raw to know how many samples came along.
    answer = {{"ok", true},
              {"start", qint64(result.ActualStart)},
              {"length", qint64(result.ActualLength)},
              {"raw", raw}};
    return true;
}

namespace {

// A name that fills its whole array has no terminating zero, so the search for one stops at the
// array's size.
QJsonValue latin1(const char* s, size_t n) {
    return QString::fromLatin1(s, qsizetype(strnlen(s, n)));
}

} // namespace

QJsonObject CaptureConfigFields(const VTCaptureConfig& config) {
    // Held until the last field is read, so all parts describe the same configuration; the
    // references taken below point into it and must not be used after the unlock.
    config.Lock();
    const QXSYSTEMINFO& i = config.Info();
    const QJsonObject info{{"Size", qint64(i.Size)},
                           {"MaxMemory", qint64(i.MaxMemory)},
                           {"SampleBits", qint64(i.SampleBits)},
                           {"SampleResolution", i.SampleResolution},
                           {"SampleSize", qint64(i.SampleSize)},
                           {"SampleOffset", i.SampleOffset},
                           {"BoardType", qint64(i.BoardType)},
                           {"BoardName", latin1(i.BoardName, sizeof i.BoardName)},
                           {"AddonOptions", qint64(i.AddonOptions)},
                           {"BaseBoardOptions", qint64(i.BaseBoardOptions)},
                           {"TriggerMachineCount", qint64(i.TriggerMachineCount)},
                           {"ChannelCount", qint64(i.ChannelCount)},
                           {"BoardCount", qint64(i.BoardCount)}};
    const QXACQUISITIONCONFIG& a = config.Acquisition();
    const QJsonObject acquisition{{"Size", qint64(a.Size)},
                                  {"SampleRate", qint64(a.SampleRate)},
                                  {"ExternalClock", qint64(a.ExternalClock)},
                                  {"ExtClockSampleSkip", qint64(a.ExtClockSampleSkip)},
                                  {"Mode", qint64(a.Mode)},
                                  {"SampleBits", qint64(a.SampleBits)},
                                  {"SampleResolution", a.SampleResolution},
                                  {"SampleSize", qint64(a.SampleSize)},
                                  {"SegmentCount", qint64(a.SegmentCount)},
                                  {"Depth", qint64(a.Depth)},
                                  {"SegmentSize", qint64(a.SegmentSize)},
                                  {"TriggerTimeout", qint64(a.TriggerTimeout)},
                                  {"AcquisitionFlag", qint64(a.AcquisitionFlag)},
                                  {"TriggerDelay", qint64(a.TriggerDelay)},
                                  {"TriggerHoldoff", qint64(a.TriggerHoldoff)},
                                  {"SampleOffset", a.SampleOffset},
                                  {"TimeStampConfig", qint64(a.TimeStampConfig)}};
    QJsonArray channels, flags, triggers;
    // Channels count from 1 but the arrays from 0: channel 1 is entry 0, both in channels and in
    // channel flags. Triggers follow the same rule.
    for (uint32_t n = 1; n <= config.ChannelCount(); ++n) {
        const QXCHANNELCONFIG& c = *config.Channel(n);
        channels.append(QJsonObject{{"Size", qint64(c.Size)},
                                    {"ChannelIndex", qint64(c.ChannelIndex)},
                                    {"Coupling", qint64(c.Coupling)},
                                    {"InputRange", qint64(c.InputRange)},
                                    {"Impedance", qint64(c.Impedance)},
                                    {"Filter", qint64(c.Filter)},
                                    {"DcOffset", c.DcOffset}});
        flags.append(qint64(config.ChannelFlag(n)));
    }
    for (uint32_t n = 1; n <= config.TriggerCount(); ++n) {
        const QXTRIGGERCONFIG& t = *config.Trigger(n);
        triggers.append(QJsonObject{{"Size", qint64(t.Size)},
                                    {"TriggerIndex", qint64(t.TriggerIndex)},
                                    {"Condition", qint64(t.Condition)},
                                    {"Level", t.Level},
                                    {"Source", t.Source},
                                    {"ExtCoupling", qint64(t.ExtCoupling)},
                                    {"ExtRange", qint64(t.ExtRange)},
                                    {"ExtImpedance", qint64(t.ExtImpedance)},
                                    {"Relation", qint64(t.Relation)}});
    }
    QJsonObject fields{{"system information", info},
                       {"acquisition", acquisition},
                       {"channels", channels},
                       {"channel flags", flags},
                       {"triggers", triggers},
                       {"decimation", qint64(config.Decimation())},
                       {"trigger time-out", qint64(config.TriggerTimeoutUs())},
                       {"tick period", config.TickPeriod()},
                       {"time-stamp kind", qint64(config.TimeStampKind())},
                       {"counter frequency", qint64(config.CounterFrequency())},
                       {"hardware time-out", config.HardwareTimeout()},
                       {"wait limit", qint64(config.WaitLimit())}};
    // The JSON holds copies by now, so the result can leave without the lock.
    config.Unlock();
    return fields;
}

// Each byte becomes one character, so a path in UTF-8 shows a two-byte letter as two characters,
// and bytes() restores the original bytes. The next file name is worked out by MakeFileName at the
// time of the call and stands beside the counter read in the same call.
QJsonObject AutoSaveFields(const ChannelAutoSaveInfo& r) {
    return {{"path", QString::fromLatin1(r.GetPath().c_str())},
            {"prefix", QString::fromLatin1(r.Prefix.c_str())},
            {"inter-sample delay", r.InterSampleDelay},
            {"records", r.Records},
            {"counter", r.GetCounter()},
            {"last state", r.GetLastState()},
            {"running", r.IsRunning()},
            {"second option", r.SecondOption},
            {"channels", QString::fromLatin1(r.Channels.c_str())},
            {"folder limit", r.FolderLimit},
            {"name form", QString::fromLatin1(r.NameForm.c_str())},
            {"numbered files", r.NumberedFiles},
            {"next file", QString::fromLatin1(r.MakeFileName().c_str())}};
}
