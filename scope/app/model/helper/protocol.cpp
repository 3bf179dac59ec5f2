/*
 * Turns one JSON request into work on the scope model and one JSON answer. ModelDriver::Handle
 * offers the request to the signal-file operations first, then to its own operations, and last to
 * the set-up, card and system handlers. Objects live in ModelDriver::State under names; an entry
 * either owns its object or merely points at a part of another one. A "call" goes through a static
 * table from "Class::Method" to a lambda that unpacks the arguments and casts the untyped object,
 * so the class text of an entry must be right. Failures are thrown anywhere below and become "ok":
 * false in Handle.
 */
#include "scope/app/model/helper/protocol.h"

#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/autosave_info.h"
#include "scope/app/model/avg_info.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/chain_factory.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/helper/card_ops.h"
#include "scope/app/model/helper/file_ops.h"
#include "scope/app/model/helper/setup_ops.h"
#include "scope/app/model/helper/system_ops.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/multi_file_channel.h"
#include "scope/app/model/setup_configuration.h"
#include "scope/app/model/stepped_variable.h"
#include "scope/app/model/sub_condition.h"
#include "scope/app/model/system_document.h"
#include "scope/app/model/trace.h"
#include "scope/app/model/vt_object.h"
#include "scope/app/model/zarn_exception.h"
#include "scope/app/util/cubic_spline.h"
#include "scope/app/util/format_values.h"
#include "scope/app/util/numeric.h"

#include <QJsonArray>
#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// ---- Values

// Texts of the model are single bytes (Latin-1 as far as the protocol goes).
QJsonValue text(const std::string& s) {
    // The length is passed along, so a zero byte inside the text survives. Each byte becomes one
    // character: 0xE9 is answered as the character U+00E9.
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
// The inverse of text() for characters up to U+00FF; characters beyond that have no byte here and
// are lost. A value that is not a text gives an empty string, which is why callers that need a
// text use word() instead.
std::string bytes(const QJsonValue& v) {
    return v.toString().toLatin1().toStdString();
}

// Carries a message meant for the requester. As a std::runtime_error it reaches the last handler
// in Handle, which copies its text into "error" unchanged.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The index counts from 0, the message from 1. Whole numbers are read as 64-bit integers, without
// the rounding a double brings above 2^53. A fraction makes toInteger take its fallback, which is
// the value cut toward zero: 2.7 gives 2 and -2.7 gives -2.
int64_t integer(const QJsonArray& args, int i) {
    if (i >= args.size() || !args[i].isDouble())
        throw Failure("argument " + std::to_string(i + 1) + " must be a number");
    return args[i].toInteger(static_cast<qint64>(args[i].toDouble()));
}
double real(const QJsonArray& args, int i) {
    if (i >= args.size() || !args[i].isDouble())
        throw Failure("argument " + std::to_string(i + 1) + " must be a number");
    return args[i].toDouble();
}
// Takes true and false as well as numbers, where any value but 0 is true. A text or null counts as
// 0 and so as false; only an argument past the end is refused.
bool flag(const QJsonArray& args, int i) {
    if (i >= args.size())
        throw Failure("argument " + std::to_string(i + 1) + " is missing");
    return args[i].isBool() ? args[i].toBool() : args[i].toDouble() != 0;
}
// Unlike bytes(), this refuses a number or null, so an operation never runs with an empty text by
// accident; an empty text given on purpose is accepted.
std::string word(const QJsonArray& args, int i) {
    if (i >= args.size() || !args[i].isString())
        throw Failure("argument " + std::to_string(i + 1) + " must be a text");
    return bytes(args[i]);
}

// ---- The stand-ins for the layers above the model

class HelperSystem : public VTSystemLink {
public:
    // With no views to refresh, the hints are simply collected in the order of the calls; the
    // object that came with a hint is dropped.
    void UpdateAllViews(int32_t hint, VTObject*) override { hints.push_back(hint); }
    void CountVisibleTrace(bool visible) override { visibleTraces += visible ? 1 : -1; }
    // Looks only at the channels in the list below, so a channel that has not been entered there
    // yet does not block a number.
    bool IsDisplayNumberUsed(int32_t number) const override {
        for (const VTChannel* c : channels)
            if (c->GetDisplayNumber() == number)
                return true;
        return false;
    }
    // Plain pointers without ownership. The channels belong to their entries in State or to a
    // card.
    std::vector<const VTChannel*> channels;
    std::vector<int32_t> hints;
    int32_t visibleTraces = 0;
};

class HelperView : public VTDisplayLink {
public:
    explicit HelperView(const QJsonObject& o) { Set(o); }
    // Fields that are not given keep their present value, so {"height":200} changes the height
    // alone. From the constructor the present values are the member defaults below, which are set
    // before its body runs.
    void Set(const QJsonObject& o) {
        divisions = o.value("divisions").toInt(divisions);
        height = o.value("height").toInt(height);
        width = o.value("width").toInt(width);
        t0 = o.value("t0").toDouble(t0);
        span = o.value("span").toDouble(span);
    }
    int32_t Divisions() const override { return divisions; }
    int32_t Height() const override { return height; }
    int32_t Width() const override { return width; }
    double LeftTime() const override { return t0; }
    double TimeSpan() const override { return span; }
    // The zero position lies in the middle, so 10 divisions run from -5 to 5. Dividing by 2.0
    // keeps the half of an odd count: 7 divisions give 3.5.
    double HighestPosition() const override { return divisions / 2.0; }
    double LowestPosition() const override { return -divisions / 2.0; }
    bool HasWindow() const override { return false; }
    // Redraw and Invalidate share one counter, so the two cannot be told apart from it.
    void Redraw() override { ++redraws; }
    void Invalidate() override { ++redraws; }
    void UpdateVerticalScroll() override {}
    void UpdateVerticalExtent() override { ++extentUpdates; }
    void RedrawLeftBar() override {}
    void ClampTracePositions() override {}
    void RefreshTraceStyles() override {}
    int32_t Cookie() const override { return 1; }
    int32_t divisions = 10, height = 400, width = 500;
    double t0 = 0, span = 1;
    int redraws = 0, extentUpdates = 0;
};

// Keeps what the model writes into a combo box, so that the list can be sent back as JSON. An item
// is a pair of its text and its data value.
class RecordingCombo : public VTComboTarget {
public:
    void ResetContent() override {
        items = QJsonArray();
        selected = -1;
    }
    // The data value starts at 0 until SetItemData replaces it. The returned index is that of the
    // new item, 0 for the first, which is what the model needs for SetItemData.
    int AddString(const std::string& s) override {
        items.append(QJsonArray{text(s), 0});
        return static_cast<int>(items.size()) - 1;
    }
    void SetItemData(int index, uintptr_t data) override {
        // toArray() gives a copy, so the changed pair has to be written back; changing the copy
        // alone would leave the list as it was.
        QJsonArray item = items[index].toArray();
        item[1] = static_cast<qint64>(data);
        items[index] = item;
    }
    void SetCurSel(int index) override { selected = index; }
    QJsonObject Answer() const { return {{"items", items}, {"selected", selected}}; }
    QJsonArray items;
    // -1 stands for no selection, both before the first SetCurSel and after ResetContent.
    int selected = -1;
};

// ---- Objects by name

struct Entry {
    // Compared as text with the class a request needs. It is the only record of the type behind
    // `object`, so it decides which cast is valid.
    std::string cls;
    std::shared_ptr<void> owner; // null for parts and objects the model owns
    // Has to point at exactly the type that goes with `cls`, because it is cast back from void*.
    // One case is indirect: a "VTStage" entry holds the channel, and the stage is fetched from it
    // when needed.
    void* object = nullptr;
    // Full names of the entries that go away with this one. The list is not followed further down,
    // so the parts of a part must be listed with the outermost owner.
    std::vector<std::string> parts;
};

} // namespace

struct ModelDriver::State {
    HelperSystems systems; // after the objects are gone: their documents close first
    std::map<std::string, Entry> objects;
    // Only counts up, so the name "#3" is not given out a second time after its object is deleted.
    int next = 1;
    // Members are destroyed in reverse order, so this one goes before `objects`. The owned
    // systems, channels and cards may hold its address, which is why ~ModelDriver removes them
    // beforehand.
    HelperSystem system;

    // Without `cls` the class is not checked, and asking for "VTObject" matches an entry of every
    // class. The cast from void* does no conversion, so T has to be the type stored in the entry.
    template <typename T> T* as(const std::string& name, const char* cls = nullptr) {
        const auto it = objects.find(name);
        if (it == objects.end())
            throw Failure("no object " + name);
        if (cls != nullptr && it->second.cls != cls && !(std::string(cls) == "VTObject"))
            throw Failure(name + " is a " + it->second.cls + ", not a " + cls);
        return static_cast<T*>(it->second.object);
    }
    // A missing or null argument means no object. A name that is given must still exist and have
    // the right class, or the request fails as with as().
    template <typename T> T* optional(const QJsonArray& args, int i, const char* cls) {
        if (i >= args.size() || args[i].isNull())
            return nullptr;
        return as<T>(bytes(args[i]), cls);
    }
    // Finds the name of an object met while following the model's pointers. The class is compared
    // too, because a channel and its stage entry hold the same address and the address alone could
    // yield "A.stage" for the channel A.
    QJsonValue nameOf(const void* object, const std::string& cls) {
        if (object == nullptr)
            return QJsonValue::Null;
        for (const auto& [name, e] : objects)
            if (e.object == object && e.cls == cls)
                return text(name);
        // An object without a name is entered now, so even a request that only reads fields can
        // add entries. The entry has no owner: the model keeps the object, and "delete" refuses
        // the name.
        const std::string name = "#" + std::to_string(next++);
        objects[name] = Entry{cls, nullptr, const_cast<void*>(object), {}};
        // Has to follow the line that makes the entry, since part() adds the new name to the
        // owner's list.
        if (cls == "VTChannel")
            part(name, "stage", "VTStage", const_cast<void*>(object));
        return text(name);
    }
    // A new object the caller owns (a dynamic creation), under the next "#n" name.
    QJsonValue own(CObject* object, const std::string& cls) {
        if (object == nullptr)
            return QJsonValue::Null;
        const std::string name = "#" + std::to_string(next++);
        add(name, cls, object);
        // From here on the channel counts when display numbers are compared, and it appears in the
        // list the other handlers get.
        if (cls == "VTChannel") {
            system.channels.push_back(static_cast<VTChannel*>(object));
            part(name, "stage", "VTStage", object);
        }
        return text(name);
    }
    // The deleter remembers T, because a shared_ptr<void> could not otherwise delete the object as
    // its own type. T is the static type at the call, so passing a base pointer deletes through
    // that base.
    template <typename T> void add(const std::string& name, const std::string& cls, T* object) {
        if (objects.count(name))
            throw Failure("an object " + name + " exists already");
        objects[name] =
            Entry{cls,
                  std::shared_ptr<void>(object, [](void* p) { delete static_cast<T*>(p); }),
                  object,
                  {}};
    }
    // Names a thing inside another object: owner "K" and suffix "channel1" give "K.channel1". It
    // takes no ownership, and the owner's entry must exist already, since indexing the map with an
    // unknown name would create an empty one.
    void part(const std::string& owner, const std::string& suffix, const std::string& cls,
              void* object) {
        const std::string name = owner + "." + suffix;
        objects[name] = Entry{cls, nullptr, object, {}};
        objects[owner].parts.push_back(name);
    }
    // Takes the names away before the object dies. The entry is moved out and erased first and its
    // owner released last, so the object's destructor, or the closing of a system document, runs
    // while neither the entry nor its parts can be found.
    void remove(const std::string& name) {
        const auto it = objects.find(name);
        if (it == objects.end())
            throw Failure("no object " + name);
        for (const std::string& p : it->second.parts)
            objects.erase(p);
        if (it->second.cls == "VTChannel")
            std::erase(system.channels, static_cast<const VTChannel*>(it->second.object));
        Entry doomed = std::move(it->second);
        objects.erase(it);
        doomed.owner.reset();
    }
};

namespace {

using Out = QJsonArray;
using Extra = QJsonObject;
using Call = std::function<QJsonValue(ModelDriver::State&, void*, const QJsonArray&, Out&, Extra&)>;

// Goes through 32 bits with sign so that failures are negative whatever the width of HRESULT:
// 0x80004005 is answered as -2147467259.
QJsonValue hresult(HRESULT hr) {
    return static_cast<qint64>(static_cast<int32_t>(hr));
}

// Builds a table entry for a VTChannel operation; the body sees the channel as `c`, the arguments
// as `a` and the driver's state as `s`. The macro is variadic because bodies hold commas outside
// parentheses, as in "lo = 0, hi = 0". The void casts keep bodies that use only some of the names
// free of warnings. The cast of `o` relies on Handle having compared the class with the text
// before "::".
#define CH(...)                                                                                    \
    [](ModelDriver::State& s, void* o, const QJsonArray& a, Out& out,                              \
       Extra& extra) -> QJsonValue {                                                               \
        auto* c = static_cast<VTChannel*>(o);                                                      \
        (void)s, (void)c, (void)a, (void)out, (void)extra;                                         \
        __VA_ARGS__                                                                                \
    }
#define TR(...)                                                                                    \
    [](ModelDriver::State& s, void* o, const QJsonArray& a, Out& out,                              \
       Extra& extra) -> QJsonValue {                                                               \
        auto* t = static_cast<VTTrace*>(o);                                                        \
        (void)s, (void)t, (void)a, (void)out, (void)extra;                                         \
        __VA_ARGS__                                                                                \
    }
#define SV(...)                                                                                    \
    [](ModelDriver::State& s, void* o, const QJsonArray& a, Out& out,                              \
       Extra& extra) -> QJsonValue {                                                               \
        auto* v = static_cast<VTSteppedVariable*>(o);                                              \
        (void)s, (void)v, (void)a, (void)out, (void)extra;                                         \
        __VA_ARGS__                                                                                \
    }
#define CD(...)                                                                                    \
    [](ModelDriver::State& s, void* o, const QJsonArray& a, Out& out,                              \
       Extra& extra) -> QJsonValue {                                                               \
        auto* k = static_cast<VTCard*>(o);                                                         \
        (void)s, (void)k, (void)a, (void)out, (void)extra;                                         \
        __VA_ARGS__                                                                                \
    }
#define AS(...)                                                                                    \
    [](ModelDriver::State& s, void* o, const QJsonArray& a, Out& out,                              \
       Extra& extra) -> QJsonValue {                                                               \
        auto* r = static_cast<ChannelAutoSaveInfo*>(o);                                            \
        (void)s, (void)r, (void)a, (void)out, (void)extra;                                         \
        __VA_ARGS__                                                                                \
    }
// For static operations and free routines: the object pointer has no name, so a body cannot use it
// by mistake, and the request leaves out "obj".
#define FREE(...)                                                                                  \
    [](ModelDriver::State& s, void*, const QJsonArray& a, Out& out, Extra& extra) -> QJsonValue {  \
        (void)s, (void)a, (void)out, (void)extra;                                                  \
        __VA_ARGS__                                                                                \
    }

// A setting-group argument {"ini":P,"group":full name}: the group with the keys `declare`
// makes, loaded from the setup file P; null when the argument is null.
struct LoadedGroup {
    // `group` points into the tree that hangs from this configuration's root, so the structure has
    // to stay alive for as long as the group is read.
    std::unique_ptr<VTSetupConfiguration> config;
    VTCompositeSettingValue* group = nullptr;
};
LoadedGroup loadedGroup(const QJsonArray& args, int i,
                        const std::function<void(VTCompositeSettingValue*)>& declare) {
    LoadedGroup g;
    if (i >= args.size() || args[i].isNull())
        return g;
    const QJsonObject o = args[i].toObject();
    const std::string path = bytes(o.value("ini"));
    const std::string full = bytes(o.value("group"));
    if (path.empty() || full.empty())
        throw Failure("a group argument names an \"ini\" file and a \"group\"");
    // The name is taken apart at its backslashes. For A\B\C the first cut is at 1, so the
    // configuration's root is A; the loop then adds B, from 2 with length 1, and C, from 4 to the
    // end. A name without a backslash is the root itself, and the loop does not run.
    const size_t cut = full.find('\\');
    g.config = std::make_unique<VTSetupConfiguration>(path, full.substr(0, cut));
    g.group = g.config->GetRoot();
    for (size_t at = cut; at != std::string::npos;) {
        const size_t next = full.find('\\', at + 1);
        // For the last piece `next` is npos, which substr takes as "up to the end"; otherwise the
        // length leaves out both backslashes.
        g.group = new VTCompositeSettingValue(
            g.group, full.substr(at + 1, next == std::string::npos ? next : next - at - 1));
        at = next;
    }
    // The keys are added to the innermost group before the file is loaded, since the load is meant
    // to fill them.
    declare(g.group);
    if (!g.config->Load(path))
        throw Failure("the setup file cannot be loaded");
    return g;
}

// Every status other than the two named ones is reported as "nothing".
QJsonValue waitName(zarn::sync::WaitStatus status) {
    switch (status) {
    case zarn::sync::WaitStatus::Signaled:
        return "signaled";
    case zarn::sync::WaitStatus::Timeout:
        return "timeout";
    default:
        return "nothing";
    }
}

// Lists only the points the trace reports as filled, not its whole array, so an unprepared trace
// with none filled gives an empty list.
QJsonArray pointsOf(const VTTrace& t) {
    QJsonArray list;
    for (int32_t i = 0; i < t.FilledPoints(); ++i)
        list.append(QJsonArray{t.Points()[i].x, t.Points()[i].y});
    return list;
}

// Built once, at the first call. The text before "::" in a key must be the class of the entries it
// works on, and the macro has to be the one that casts to that class; Handle checks only the text.
// A body returns the routine's own result, appends reference results to `out` in parameter order,
// and returns null where the routine returns nothing. Values read through a pointer are replaced
// by null when the HRESULT reports a failure.
const std::map<std::string, Call>& calls() {
    static const std::map<std::string, Call> table = {
        // ---- Channel data access
        {"VTChannel::GetSample",
         CH(int32_t v = 0;
            const HRESULT hr = c->GetSample(int32_t(integer(a, 0)), integer(a, 1), &v);
            out.append(SUCCEEDED(hr) ? QJsonValue(v) : QJsonValue::Null); return hresult(hr);)},
        {"VTChannel::GetMinMax",
         CH(int32_t lo = 0, hi = 0;
            const HRESULT hr =
                c->GetMinMax(int32_t(integer(a, 0)), integer(a, 1), integer(a, 2), &lo, &hi);
            out.append(SUCCEEDED(hr) ? QJsonValue(lo) : QJsonValue::Null);
            out.append(SUCCEEDED(hr) ? QJsonValue(hi) : QJsonValue::Null); return hresult(hr);)},
        {"VTChannel::GetMean",
         CH(int32_t m = 0;
            const HRESULT hr = c->GetMean(int32_t(integer(a, 0)), integer(a, 1), integer(a, 2), &m);
            out.append(SUCCEEDED(hr) ? QJsonValue(m) : QJsonValue::Null); return hresult(hr);)},
        {"VTChannel::PutSample",
         CH(return hresult(c->PutSample(int32_t(integer(a, 0)), integer(a, 1),
                                        int32_t(integer(a, 2))));)},
        {"VTChannel::GetRecordCount", CH(return c->GetRecordCount();)},
        {"VTChannel::GetRecordCountVirtual", CH(return c->GetRecordCountVirtual();)},
        {"VTChannel::SelectRecord",
         CH(c->SelectRecord(int32_t(integer(a, 0)), int32_t(integer(a, 1)));
            return QJsonValue::Null;)},
        {"VTChannel::GetCurrentRecord", CH(return c->GetCurrentRecord();)},
        {"VTChannel::GetStartAddress", CH(return qint64(c->GetStartAddress());)},
        {"VTChannel::GetDataLength", CH(return qint64(c->GetDataLength());)},
        {"VTChannel::AddressToTime", CH(return c->AddressToTime(integer(a, 0));)},
        {"VTChannel::TimeToSample", CH(return qint64(c->TimeToSample(real(a, 0)));)},
        {"VTChannel::TimeToAddressClamped",
         CH(return qint64(c->TimeToAddressClamped(real(a, 0)));)},
        {"VTChannel::SampleToUnits", CH(return qint64(c->SampleToUnits(int32_t(integer(a, 0))));)},
        {"VTChannel::RefreshFromBuffer", CH(return c->RefreshFromBuffer(uint32_t(integer(a, 0)));)},
        {"VTChannel::WaitRefreshFromBuffer", CH(return c->WaitRefreshFromBuffer();)},
        {"VTChannel::Unlock", CH(c->Unlock(uint32_t(integer(a, 0))); return QJsonValue::Null;)},
        {"VTChannel::RequestRefresh", CH(c->RequestRefresh(); return QJsonValue::Null;)},
        {"VTChannel::HasData", CH(return c->HasData();)},
        {"VTChannel::ClearData", CH(c->ClearData(); return QJsonValue::Null;)},
        {"VTChannel::AddParameter",
         CH(c->AddParameter(int32_t(integer(a, 0))); return QJsonValue::Null;)},
        // ---- Relations
        {"VTChannel::IsAvailable", CH(return c->IsAvailable();)},
        {"VTChannel::DependsOn",
         CH(return c->DependsOn(s.optional<VTChannel>(a, 0, "VTChannel"));)},
        {"VTChannel::IsDataAvailable", CH(return c->IsDataAvailable();)},
        {"VTChannel::IsLiveMultiRecord", CH(return c->IsLiveMultiRecord();)},
        // ---- Input settings
        {"VTChannel::GetRangeTableIndex", CH(return c->GetRangeTableIndex();)},
        {"VTChannel::GetRangeTableIndexForMode",
         CH(return c->GetRangeTableIndexForMode(uint32_t(integer(a, 0)));)},
        {"VTChannel::SetRangeIndex", CH(return c->SetRangeIndex(int32_t(integer(a, 0)));)},
        {"VTChannel::SetImpedance", CH(return c->SetImpedance(uint32_t(integer(a, 0)));)},
        {"VTChannel::SetCoupling", CH(return c->SetCoupling(uint32_t(integer(a, 0)));)},
        {"VTChannel::SetDiffInput", CH(return c->SetDiffInput(flag(a, 0));)},
        {"VTChannel::SetFilter", CH(return c->SetFilter(flag(a, 0));)},
        {"VTChannel::SetDirectAdc", CH(return c->SetDirectAdc(flag(a, 0));)},
        {"VTChannel::IsDirectAdc", CH(return c->IsDirectAdc();)},
        {"VTChannel::SetDcOffset", CH(return c->SetDcOffset(int32_t(integer(a, 0)));)},
        {"VTChannel::GetDcOffset", CH(return c->GetDcOffset();)},
        {"VTChannel::GetConfiguredDcOffset", CH(return c->GetConfiguredDcOffset();)},
        {"VTChannel::SetInvert", CH(c->SetInvert(flag(a, 0)); return QJsonValue::Null;)},
        {"VTChannel::GetCouplingMask", CH(return qint64(c->GetCouplingMask());)},
        {"VTChannel::FillRangeCombo", CH(RecordingCombo combo; c->FillRangeCombo(combo);
                                         out.append(combo.Answer()); return QJsonValue::Null;)},
        // ---- Numbering, colour, units, comment, texts
        {"VTChannel::SetNumber",
         CH(c->SetNumber(int32_t(integer(a, 0))); return QJsonValue::Null;)},
        {"VTChannel::SetColor", CH(c->SetColor(uint32_t(integer(a, 0)), a.size() > 1 && flag(a, 1));
                                   return QJsonValue::Null;)},
        {"VTChannel::GetName", CH(return text(c->GetName());)},
        {"VTChannel::GetFileName", CH(return text(c->GetFileName());)},
        {"VTChannel::SetUnitsFactor", CH(c->SetUnitsFactor(real(a, 0)); return QJsonValue::Null;)},
        {"VTChannel::SetEngUnits", CH(c->SetEngUnits(word(a, 0)); return QJsonValue::Null;)},
        {"VTChannel::GetEngUnits", CH(return text(c->GetEngUnits());)},
        {"VTChannel::SetComment", CH(c->SetComment(word(a, 0)); return QJsonValue::Null;)},
        {"VTChannel::GetComment", CH(return text(c->GetComment());)},
        {"VTChannel::FormatImpedanceOrCoupling",
         CH(return text(c->FormatImpedanceOrCoupling(flag(a, 0)));)},
        {"VTChannel::FormatTriggerDateTime",
         CH(return text(c->FormatTriggerDateTime(uint32_t(integer(a, 0))));)},
        {"VTChannel::GetTriggerDateTime", CH(return qint64(c->GetTriggerDateTime());)},
        {"VTChannel::FormatSampleRate", CH(return text(c->FormatSampleRate());)},
        {"VTChannel::FormatInputRange", CH(return text(c->FormatInputRange());)},
        {"VTChannel::FormatDcOffset", CH(return text(c->FormatDcOffset());)},
        {"VTChannel::FormatDescription", CH(return text(c->FormatDescription(flag(a, 0)));)},
        {"VTChannel::FormatPartialLoad",
         CH(return text(c->FormatPartialLoad(int32_t(integer(a, 0))));)},
        {"VTChannel::FormatWfpReference",
         CH(return text(c->FormatWfpReference(int32_t(integer(a, 0)), int32_t(integer(a, 1))));)},
        // ---- Trace
        {"VTTrace::SetVisible", TR(t->SetVisible(flag(a, 0)); return QJsonValue::Null;)},
        {"VTTrace::IsVisible", TR(return t->IsVisible();)},
        {"VTTrace::SetDrawStyle",
         TR(t->SetDrawStyle(uint32_t(integer(a, 0))); return QJsonValue::Null;)},
        {"VTTrace::SetConnectDots", TR(t->SetConnectDots(flag(a, 0)); return QJsonValue::Null;)},
        {"VTTrace::SetPenStyle",
         TR(t->SetPenStyle(uint32_t(integer(a, 0))); return QJsonValue::Null;)},
        {"VTTrace::SetPenWidth",
         TR(t->SetPenWidth(uint32_t(integer(a, 0))); return QJsonValue::Null;)},
        {"VTTrace::SetVerticalScale",
         TR(t->SetVerticalScale(real(a, 0)); return QJsonValue::Null;)},
        {"VTTrace::GetVerticalScale", TR(return t->GetVerticalScale();)},
        {"VTTrace::StepScaleUp", TR(t->StepScaleUp(); return QJsonValue::Null;)},
        {"VTTrace::StepScaleDown", TR(t->StepScaleDown(); return QJsonValue::Null;)},
        {"VTTrace::StepPositionUp", TR(t->StepPositionUp(); return QJsonValue::Null;)},
        {"VTTrace::StepPositionDown", TR(t->StepPositionDown(); return QJsonValue::Null;)},
        {"VTTrace::SetVerticalPosition",
         TR(t->SetVerticalPosition(real(a, 0)); return QJsonValue::Null;)},
        {"VTTrace::SetRecord", TR(t->SetRecord(int32_t(integer(a, 0))); return QJsonValue::Null;)},
        {"VTTrace::FormatVerticalScale", TR(return text(t->FormatVerticalScale());)},
        {"VTTrace::FormatVerticalPosition", TR(return text(t->FormatVerticalPosition());)},
        {"VTTrace::GetChannelName", TR(return text(t->GetChannelName());)},
        {"VTTrace::GetTooltipText", TR(return text(t->GetTooltipText(int32_t(integer(a, 0))));)},
        {"VTTrace::SampleToUnits", TR(return qint64(t->SampleToUnits(int32_t(integer(a, 0))));)},
        {"VTTrace::TimeToSample", TR(return qint64(t->TimeToSample(real(a, 0)));)},
        {"VTTrace::TimeToAddressClamped", TR(return qint64(t->TimeToAddressClamped(real(a, 0)));)},
        {"VTTrace::AddressToTime", TR(return t->AddressToTime(integer(a, 0));)},
        {"VTTrace::GetStartTime", TR(return t->GetStartTime();)},
        {"VTTrace::GetEndTime", TR(return t->GetEndTime();)},
        {"VTTrace::GetRangeRatio", TR(return t->GetRangeRatio();)},
        {"VTTrace::PrepareTransform", TR(t->PrepareTransform(); return QJsonValue::Null;)},
        {"VTTrace::RawToY", TR(return t->RawToY(int32_t(integer(a, 0)));)},
        {"VTTrace::SampleToY",
         TR(return t->SampleToY(int32_t(integer(a, 0)), int32_t(integer(a, 1)));)},
        {"VTTrace::UnitsToY", TR(return t->UnitsToY(real(a, 0));)},
        {"VTTrace::YToUnits", TR(return qint64(t->YToUnits(int32_t(integer(a, 0))));)},
        {"VTTrace::AddressToX", TR(return t->AddressToX(integer(a, 0));)},
        {"VTTrace::GetPointY", TR(return t->GetPointY(integer(a, 0));)},
        {"VTTrace::GetDisplayValue", TR(return t->GetDisplayValue(integer(a, 0));)},
        {"VTTrace::GetColumnValue",
         TR(int32_t lo = 0, hi = 0; t->GetColumnValue(integer(a, 0), integer(a, 1), &lo, &hi);
            out.append(lo); out.append(hi); return QJsonValue::Null;)},
        {"VTTrace::PreparePoints",
         TR(const int32_t n = t->PreparePoints(real(a, 0), real(a, 1), int32_t(integer(a, 2)));
            extra["points"] = pointsOf(*t); return n;)},
        {"VTTrace::DrawRecordMarks",
         TR(QJsonArray marks;
            for (const VTRecordMark& m
                 : t->ComputeRecordMarks(a.isEmpty() ? 16 : int32_t(integer(a, 0))))
                marks.append(
                    QJsonObject{{"x", m.x}, {"height", m.height}, {"label", text(m.label)}});
            return marks;)},
        // ---- Stepper
        {"VTSteppedVariable::StepUp", SV(v->StepUp(); return QJsonValue::Null;)},
        {"VTSteppedVariable::StepDown", SV(v->StepDown(); return QJsonValue::Null;)},
        {"VTSteppedVariable::GetText",
         SV(return text(v->GetText(a.isEmpty() ? 1 : int32_t(integer(a, 0))));)},
        {"VTSteppedVariable::GetValue", SV(return double(v->GetValue());)},
        {"VTSteppedVariable::SetValue",
         SV(v->SetValue(float(real(a, 0))); return QJsonValue::Null;)},
        // ---- Card
        {"VTCard::GetName", CD(return text(k->GetName());)},
        {"VTCard::SetName", CD(k->SetName(word(a, 0)); return QJsonValue::Null;)},
        {"VTCard::GetChannel",
         CD(return s.nameOf(k->GetChannel(int32_t(integer(a, 0))), "VTChannel");)},
        {"VTCard::IsMultipleRecordAvailable", CD(return k->IsMultipleRecordAvailable();)},
        {"VTCard::SetDecimation",
         CD(k->SetDecimation(int32_t(integer(a, 0))); return QJsonValue::Null;)},
        {"VTCard::SetMode",
         CD(return k->SetMode(uint32_t(integer(a, 0)), int32_t(integer(a, 1)));)},
        {"VTCard::SetSampleRateIndex",
         CD(return k->SetSampleRateIndex(int32_t(integer(a, 0)), flag(a, 1));)},
        {"VTCard::GetRateIndex", CD(return k->GetRateIndex();)},
        {"VTCard::SetDepth", CD(return k->SetDepth(integer(a, 0));)},
        {"VTCard::SetPreTriggerSize", CD(return k->SetPreTriggerSize(integer(a, 0));)},
        {"VTCard::SetRecordCount", CD(return k->SetRecordCount(integer(a, 0));)},
        {"VTCard::GetDepthSamples", CD(return qint64(k->GetDepthSamples());)},
        {"VTCard::GetPreTriggerSamples", CD(return qint64(k->GetPreTriggerSamples());)},
        {"VTCard::GetMaxSamplesPerChannel", CD(return qint64(k->GetMaxSamplesPerChannel());)},
        {"VTCard::SetTriggerTimeout",
         CD(k->SetTriggerTimeout(uint32_t(integer(a, 0))); return QJsonValue::Null;)},
        {"VTCard::GetTriggerTimeout", CD(return qint64(int32_t(k->GetTriggerTimeout()));)},
        {"VTCard::FormatTriggerTimeout", CD(return text(k->FormatTriggerTimeout());)},
        {"VTCard::FormatMemorySize", CD(return text(k->FormatMemorySize());)},
        {"VTCard::FormatSampleRate", CD(return text(k->FormatSampleRate());)},
        {"VTCard::GetControlStatus", CD(return qint64(k->GetControlStatus());)},
        {"VTCard::FillSampleRateCombo",
         CD(RecordingCombo combo;
            const bool ok = k->FillSampleRateCombo(combo, uint32_t(integer(a, 0)));
            out.append(combo.Answer()); return ok;)},
        {"VTCard::FillSourceCombo", CD(RecordingCombo combo; k->FillSourceCombo(
                                        s.as<VTTrigger>(word(a, 0), "VTTrigger"), combo);
                                       out.append(combo.Answer()); return QJsonValue::Null;)},
        {"VTCard::SetTriggerSource",
         CD(return k->SetTriggerSource(s.as<VTTrigger>(word(a, 0), "VTTrigger"),
                                       int32_t(integer(a, 1)));)},
        {"VTCard::SetTriggerLevel",
         CD(return k->SetTriggerLevel(int32_t(integer(a, 0)),
                                      s.as<VTTrigger>(word(a, 1), "VTTrigger"));)},
        // ---- Export and autosave
        {"VTChannel::SaveAsAscii",
         CH(return c->SaveAsAscii(word(a, 0), uint16_t(integer(a, 1)), int16_t(integer(a, 2)));)},
        {"VTChannel::GetRecordTimeStamp",
         CH(return c->GetRecordTimeStamp(int32_t(integer(a, 0)));)},
        {"VTChannel::SaveToSignalFile",
         CH(return c->SaveToSignalFile(word(a, 0), flag(a, 1), flag(a, 2), flag(a, 3));)},
        {"VTChannel::SetAutoSaveInfo",
         CH(c->SetAutoSaveInfo(*s.as<ChannelAutoSaveInfo>(word(a, 0), "ChannelAutoSaveInfo"));
            return QJsonValue::Null;)},
        {"VTChannel::StopAutoSave", CH(c->StopAutoSave(); return QJsonValue::Null;)},
        {"ChannelAutoSaveInfo::Load",
         AS(LoadedGroup g = loadedGroup(a, 0,
                                        [](VTCompositeSettingValue* p) {
                                            // These are the keys of an autosave group. Each one is
                                            // attached to the group `p` by its constructor, and
                                            // the pointer is not kept here.
                                            new VTStringSettingValue(p, "Path", "");
                                            new VTStringSettingValue(p, "Prefix", "");
                                            new VTIntSettingValue(p, "InterSampleDelay");
                                            new VTUIntSettingValue(p, "Records");
                                            new VTStringSettingValue(p, "Channels", "");
                                        });
            r->Load(g.group); return QJsonValue::Null;)},
        {"ChannelAutoSaveInfo::Start", AS(r->Start(); return QJsonValue::Null;)},
        {"ChannelAutoSaveInfo::GetRunFolderName", AS(return text(r->GetRunFolderName());)},
        {"ChannelAutoSaveInfo::GetSubFolder", AS(return text(r->GetSubFolder());)},
        {"ChannelAutoSaveInfo::MakeFileName", AS(return text(r->MakeFileName());)},
        {"ChannelAutoSaveInfo::OnFileSaved", AS(return waitName(r->OnFileSaved());)},
        {"ChannelAutoSaveInfo::Stop",
         AS(r->Stop(int32_t(integer(a, 0))); return QJsonValue::Null;)},
        {"ChannelAutoSaveInfo::SetNumberedFiles",
         AS(r->SetNumberedFiles(flag(a, 0)); return QJsonValue::Null;)},
        {"VTTrace::CountStoredTraces",
         FREE(LoadedGroup g = loadedGroup(a, 0,
                                          [](VTCompositeSettingValue* p) {
                                              // The bound is included, so the settings of 64
                                              // traces, 0 to 63, are declared before the stored
                                              // ones are counted.
                                              for (int32_t i = 0; i <= 63; ++i)
                                                  VTTrace::DeclareSetup(p, i);
                                          });
              return VTTrace::CountStoredTraces(g.group);)},
        // ---- Static operations and free routines
        {"VTObject::CreateObject", FREE(return s.own(VTObject::CreateObject(), "VTObject");)},
        {"VTChannel::CreateObject", FREE(return s.own(VTChannel::CreateObject(), "VTChannel");)},
        {"VTParameter::CreateObject",
         FREE(return s.own(VTParameter::CreateObject(), "VTParameter");)},
        {"FormatEngineering",
         FREE(return text(FormatEngineering(real(a, 0), int(integer(a, 1)), word(a, 2)));)},
        {"FormatAutoPrecision", FREE(return text(FormatAutoPrecision(real(a, 0), word(a, 1)));)},
        {"RoundToInt64", FREE(return qint64(RoundToInt64(real(a, 0)));)},
        {"ComputeCubicSpline",
         FREE(std::vector<SplinePoint> p;
              for (const QJsonValue& v
                   : a[0].toArray()) p.push_back({v.toArray()[0].toInt(), v.toArray()[1].toInt()});
              std::vector<CubicCoefficients> k(p.size() > 1 ? p.size() - 1 : 0);
              const bool ok = ComputeCubicSpline(p.data(), int(k.size()), k.data());
              QJsonArray list; for (const CubicCoefficients& c
                                    : k) list.append(QJsonArray{c.a, c.b, c.c, c.d});
              out.append(list); return ok;)},
    };
    return table;
}

// ---- Fields

QJsonValue rangeEntry(const _InputRangeEntry* e) {
    // No current range is a normal state and is answered as null, not as a failure.
    if (e == nullptr)
        return QJsonValue::Null;
    // The text sits in an array of fixed size, and strnlen stops at its end, so a text that fills
    // it without a closing zero is still read correctly.
    return QJsonObject{{"input range", qint64(e->Range)},
                       {"text", text(std::string(e->Text, strnlen(e->Text, sizeof e->Text)))},
                       {"availability mask", qint64(e->Mask)}};
}

// Pointers to other model objects are answered as names, which can enter new "#n" objects in the
// table through nameOf(). Pointers that have no name to offer, such as the stage or the samples,
// are answered as 1 or 0 for present or absent.
QJsonObject channelFields(ModelDriver::State& s, VTChannel& c) {
    QJsonArray tables;
    for (const _InputRangeTable& t : c.RangeTables()) {
        QJsonArray entries;
        // A table can state a count and have no entries. The loop then adds nothing, while "Count"
        // below still shows the stated number.
        for (uint32_t i = 0; i < t.Count && t.Entries; ++i)
            entries.append(rangeEntry(&t.Entries[i]));
        tables.append(QJsonObject{
            {"Mode", qint64(t.Mode)}, {"Count", qint64(t.Count)}, {"entries", entries}});
    }
    QJsonArray parameters;
    for (const VTParameter* p : c.Parameters)
        parameters.append(p->Id);
    return {{"ImageIndex", c.ImageIndex},
            {"Type", c.Type},
            {"autosave record", c.AutoSave() ? 1 : 0},
            {"Live", c.Live},
            {"current range", rangeEntry(c.CurrentRange())},
            {"range tables", tables},
            {"zoom flag", c.IsZoom()},
            {"zoom number", c.ZoomNumber()},
            {"Parameters", parameters},
            {"system", c.System() ? QJsonValue("system") : QJsonValue::Null},
            {"source 1", s.nameOf(c.Source1(), "VTChannel")},
            {"source 2", s.nameOf(c.Source2(), "VTChannel")},
            {"math opcode", c.MathOpcode()},
            {"colour", qint64(c.GetColor())},
            {"previous colour", qint64(c.PreviousColour())},
            {"print colour", qint64(c.GetPrintColor())},
            {"name", text(c.GetName())},
            {"file name", text(c.GetFileName())},
            {"card", s.nameOf(c.Card(), "VTCard")},
            {"card channel", c.CardChannel()},
            {"display number", c.GetDisplayNumber()},
            {"stage", c.GetBuffer() ? 1 : 0},
            {"samples", c.Samples() ? 1 : 0},
            {"start address", qint64(c.GetStartAddress())},
            {"record length", qint64(c.RecordLength())},
            {"property bar", c.PropertyBar ? 1 : 0},
            {"configured range", c.ConfiguredRange()},
            {"header range", c.HeaderRange()},
            {"configured impedance", qint64(c.ConfiguredImpedance())},
            {"header impedance", qint64(c.HeaderImpedance())},
            {"differential", c.Differential()},
            {"filter", c.Filter()},
            {"configured coupling", qint64(c.ConfiguredCoupling())},
            {"header coupling", qint64(c.HeaderCoupling())},
            {"DC offset", c.GetDcOffset()},
            {"range mask union", qint64(c.RangeMaskUnion())},
            {"sample period", c.SamplePeriod()},
            {"sample bits", qint64(c.SampleBits())},
            {"sample offset", c.SampleOffset()},
            {"resolution", c.Resolution()},
            {"polarity", qint64(c.Polarity())},
            {"units factor", c.GetUnitsFactor()},
            {"units text", text(c.GetEngUnits())},
            {"record count", qint64(c.RecordCountField())},
            {"invert", c.Invert()},
            {"saved range", qint64(c.SavedRange())},
            {"saved impedance", qint64(c.SavedImpedance())},
            {"values per position", c.ValuesPerPosition()}};
}

// The scale and the view are answered as names made from `name`, the parts that newObject enters
// beside each trace: trace "T" gives "T.scale" and "T.view". Those can be used in further
// requests.
QJsonObject traceFields(ModelDriver::State& s, VTTrace& t, const std::string& name) {
    QJsonArray counts;
    if (t.PolylineCounts())
        for (int32_t i = 0; i < t.AllocatedColumns(); ++i)
            counts.append(t.PolylineCounts()[i]);
    // Taken once, so that the seven cache values below belong to the same state.
    const VTTrace::Cache cache = t.ConversionCache();
    return {{"ImageIndex", t.ImageIndex},
            {"pen style", qint64(t.PenStyle)},
            {"pen width", qint64(t.PenWidth)},
            {"draw style", qint64(t.DrawStyle)},
            {"arrays' draw style", qint64(t.ArraysDrawStyle)},
            {"connect dots", t.ConnectDots},
            {"shown record", t.ShownRecord()},
            {"channel", s.nameOf(t.Channel(), "VTChannel")},
            {"vertical scale", text(name + ".scale")},
            {"vertical position", t.GetVerticalPosition()},
            {"visible", t.IsVisibleFlag()},
            {"view", text(name + ".view")},
            {"points", t.Points() ? 1 : 0},
            {"polyline counts", t.PolylineCounts() ? 1 : 0},
            {"allocated columns", t.AllocatedColumns()},
            {"point count", t.PointCount()},
            {"range shade", t.RangeShade},
            {"x shift", t.XShift()},
            {"time shift", t.TimeShift()},
            {"alignment", t.Alignment()},
            {"conversion cache", QJsonObject{{"header range x 500", qint64(cache.range500)},
                                             {"DC offset x 1000", qint64(cache.offset1000)},
                                             {"resolution", cache.resolution},
                                             {"top", cache.top},
                                             {"bottom", cache.bottom},
                                             {"k", cache.k},
                                             {"m", cache.m}}},
            {"shown record in bar", t.ShownRecordInBar},
            {"alpha", t.Alpha}};
}

QJsonObject stepperFields(const VTSteppedVariable& v) {
    // One snapshot serves all the values, so they fit together, and reading them does not go
    // through the stepper's own operations.
    const VTSteppedVariable::Snapshot f = v.State();
    return {{"lowest exponent index", f.lowest}, {"highest exponent index", f.highest},
            {"step position", f.position},       {"exponent index", f.index},
            {"reference exponent", f.reference}, {"changed flag", f.changed},
            {"cached value", double(f.cached)}};
}

// CObject is answered directly, without the search by name. For an unknown name FromName gives
// null, which "kindof" turns into false.
const CRuntimeClass* classNamed(const std::string& name) {
    if (name == "CObject")
        return RUNTIME_CLASS(CObject);
    return CRuntimeClass::FromName(name.c_str());
}

} // namespace

ModelDriver::ModelDriver() : state_(std::make_unique<State>()) {
    state_->objects["system"] = Entry{"VTSystem", nullptr, &state_->system, {}};
    VTInstallChainStages(); // derived channels get real stages
    VTInstallMultiFileRestore();
}

// Entries of other classes, such as parameters and averaging records, are left to the destruction
// of the table. Going by class is needed because the table is sorted by name, which says nothing
// about who refers to whom.
ModelDriver::~ModelDriver() {
    // Traces before systems, systems before channels, channels before cards: each refers to
    // the ones after it.
    for (const char* cls : {"VTTrace", "VTSystem", "VTChannel", "VTCard"}) {
        // The names are collected first, since remove() changes the table and would break a loop
        // running over it. The second lookup covers names that went away together with an earlier
        // one.
        std::vector<std::string> names;
        for (const auto& [name, e] : state_->objects)
            if (e.cls == cls && e.owner)
                names.push_back(name);
        for (const std::string& name : names)
            if (state_->objects.count(name))
                state_->remove(name);
    }
}

namespace {

// An averaging record from its fields by name; those not given keep their defaults.
VTControlVertAvgInfo averagingOf(const QJsonObject& o) {
    // The defaults are those of the record itself: each field is read with its own present value
    // as the fallback, so an empty object gives a default record. A value of the wrong type also
    // falls back.
    VTControlVertAvgInfo info;
    info.Depth = o.value("Depth").toInteger(info.Depth);
    info.Start = o.value("Start").toInteger(info.Start);
    info.RecNum = static_cast<uint32_t>(o.value("RecNum").toInteger(info.RecNum));
    info.Running = o.value("Running").toBool(info.Running);
    info.AvgOnMulRec = o.value("AvgOnMulRec").toBool(info.AvgOnMulRec);
    info.AverageMethod = o.value("AverageMethod").toInt(info.AverageMethod);
    info.ResetCount = o.value("ResetCount").toBool(info.ResetCount);
    info.NumAcq = static_cast<uint32_t>(o.value("NumAcq").toInteger(info.NumAcq));
    VTControlVertAvgInfo copy(info); // every field, ResetCount and RecNum as given
    return copy;
}

// A sub-channel boundary from argument `at`: {"Ref", "Cond", "Count", "Offset"}.
VTSubChannelCondition conditionOf(const QJsonArray& a, int at) {
    // A missing argument, or one that is not an object, gives a default boundary; inside an
    // object, each field that is not given keeps its default.
    VTSubChannelCondition c;
    if (a.size() > at && a[at].isObject()) {
        const QJsonObject o = a[at].toObject();
        c.Set(o.value("Ref").toInt(c.Ref), o.value("Cond").toInt(c.Cond),
              o.value("Count").toInt(c.Count), o.value("Offset").toInt(c.Offset));
    }
    return c;
}

// Makes an object of the class asked for and enters it under the name the requester chose, along
// with the parts that can be named on their own. Whatever a constructor throws passes through to
// Handle, which turns it into the answer.
QJsonObject newObject(ModelDriver::State& s, const QJsonObject& r) {
    const std::string cls = bytes(r.value("class"));
    const std::string name = bytes(r.value("name"));
    const QJsonArray a = r.value("args").toArray();
    if (name.empty())
        throw Failure("a new object needs a name");
    if (cls == "VTObject") {
        s.add(name, cls, new VTObject);
    } else if (cls == "VTParameter") {
        s.add(name, cls, a.isEmpty() ? new VTParameter : new VTParameter(int32_t(integer(a, 0))));
    } else if (cls == "VTSteppedVariable") {
        s.add(name, cls, new VTSteppedVariable(int32_t(integer(a, 0))));
    } else if (cls == "VTTrigger") {
        // The card may be null, but the number after it may not be left out, so a trigger without
        // a card is made with [null, n].
        s.add(name, cls, new VTTrigger(s.optional<VTCard>(a, 0, "VTCard"), int32_t(integer(a, 1))));
    } else if (cls == "VTCard") {
        // Cards are the first objects here to need the acquisition API, so it is loaded only now;
        // once bound, later cards skip the load. The loader's own message is passed on to the
        // requester.
        std::string apiError;
        if (!VTAcquisitionApiBound() && !VTLoadAcquisitionApi(&apiError))
            throw Failure("the acquisition API cannot be loaded: " + apiError);
        // (handle), or (card number, options text, handle). The buffer size of a card of a
        // handle alone is the application's ("BufferSize" of `app`).
        VTCaptureSettings settings;
        settings.BufferSize = VTGetAppSettings().BufferSize;
        // The number of arguments picks the constructor: [7] is taken as a handle, while [1,
        // "text", 7] is a card number, the options and the handle. Two arguments are handled like
        // one, and the second is ignored.
        auto* card = a.size() >= 3 ? new VTCard(int16_t(integer(a, 0)), word(a, 1),
                                                uint32_t(integer(a, 2)), &s.system)
                                   : new VTCard(uint32_t(integer(a, 0)), &s.system, settings);
        s.add(name, cls, card);
        // Part names count from 1, so Channels[0] of card "K" becomes "K.channel1", with
        // "K.channel1.autosave" and "K.channel1.stage". All three are listed with the card itself,
        // because remove() goes only one level down.
        for (size_t i = 0; i < card->Channels.size(); ++i) {
            const std::string channel = "channel" + std::to_string(i + 1);
            s.part(name, channel, "VTChannel", card->Channels[i].get());
            s.part(name, channel + ".autosave", "ChannelAutoSaveInfo",
                   card->Channels[i]->AutoSave());
            s.part(name, channel + ".stage", "VTStage", card->Channels[i].get());
            s.system.channels.push_back(card->Channels[i].get());
        }
        // The control and its two configurations are inside the card, so these entries hold plain
        // addresses that are good only while the card lives. A request can thus compare the edited
        // values with the committed ones.
        s.part(name, "control", "VTCaptureControl", &card->Control());
        s.part(name, "control.edited", "VTCaptureConfig", &card->Control().Edited());
        s.part(name, "control.committed", "VTCaptureConfig", &card->Control().Committed());
        for (size_t i = 0; i < card->TriggerCount(); ++i)
            s.part(name, "trigger" + std::to_string(i + 1), "VTTrigger", card->GetTrigger(i));
    } else if (cls == "VTTrace") {
        auto* channel = s.optional<VTChannel>(a, 0, "VTChannel");
        if (channel == nullptr)
            throw Failure("a trace needs a channel");
        // The trace keeps only a plain pointer to its view, so something else has to keep the view
        // alive. Without a second argument the view has its defaults of 10 divisions and 500 by
        // 400.
        auto view = std::make_shared<HelperView>(a.size() > 1 ? a[1].toObject() : QJsonObject());
        auto* trace = new VTTrace(channel, view.get());
        // add() is not used because its deleter could not hold the view. This deleter captures the
        // shared pointer: the trace is destroyed first, and the view is released with the deleter
        // after it.
        s.objects[name] = Entry{
            cls,
            std::shared_ptr<void>(trace, [view](void* p) { delete static_cast<VTTrace*>(p); }),
            trace,
            {}};
        s.part(name, "view", "VTView", view.get());
        s.part(name, "scale", "VTSteppedVariable", &trace->Scale());
    } else if (cls == "VTControlVertAvgInfo") {
        auto* info = new VTControlVertAvgInfo;
        // Without an object as its argument the record keeps its defaults.
        if (a.size() > 0 && a[0].isObject())
            *info = averagingOf(a[0].toObject());
        s.add(name, cls, info);
    } else if (cls == "VTChannel") {
        const std::string kind = r.value("kind").toString("default").toStdString();
        VTSystemLink* system = nullptr;
        if (kind != "default" && kind != "hardware" && kind != "zoom") {
            const int at = kind == "file" ? 0 : 1;
            system = a.size() > at && !a[at].isNull() ? &s.system : nullptr;
        }
        VTChannel* c = nullptr;
        if (kind == "default") {
            c = new VTChannel;
        } else if (kind == "hardware") {
            c = new VTChannel(s.as<VTCard>(bytes(a[0]), "VTCard"), int32_t(integer(a, 1)));
        } else if (kind == "zoom") {
            // A zoom takes the same first two arguments as a hardware channel and one more number,
            // which selects the other constructor.
            c = new VTChannel(s.as<VTCard>(bytes(a[0]), "VTCard"), int32_t(integer(a, 1)),
                              int32_t(integer(a, 2)));
        } else if (kind == "file") {
            // Filled only when the third argument is an object. Otherwise the constructor gets a
            // null pointer, which is not the same as passing a record of defaults.
            VTPartialLoad part;
            const bool partial = a.size() > 2 && a[2].isObject();
            if (partial) {
                const QJsonObject p = a[2].toObject();
                part.FirstRecord = p.value("first record").toInt(part.FirstRecord);
                part.RecordCount = p.value("record count").toInt(part.RecordCount);
                part.Pre = p.value("pre").toInteger(part.Pre);
                part.Post = p.value("post").toInteger(part.Post);
            }
            c = new VTChannel(system, word(a, 1), partial ? &part : nullptr);
        } else if (kind == "math") {
            // The order of the arguments is first source, system, operation number, second source,
            // so the second source comes last and may be left out.
            c = new VTChannel(s.optional<VTChannel>(a, 0, "VTChannel"), system,
                              int32_t(integer(a, 2)), s.optional<VTChannel>(a, 3, "VTChannel"));
        } else if (kind == "sub") {
            // Both boundaries are always passed, as defaults where the request has none.
            const VTSubChannelCondition start = conditionOf(a, 2), finish = conditionOf(a, 3);
            c = new VTChannel(s.optional<VTChannel>(a, 0, "VTChannel"), system, &start, &finish);
        } else if (kind == "average") {
            // The settings come in one of three ways: written out as an object, as the name of a
            // VTControlVertAvgInfo made earlier, or not at all, which leaves the defaults. The
            // values of a named record are copied, so the constructor works on this local one.
            VTControlVertAvgInfo settings;
            if (a.size() > 2 && a[2].isObject())
                settings = averagingOf(a[2].toObject());
            else if (auto* named = s.optional<VTControlVertAvgInfo>(a, 2, "VTControlVertAvgInfo"))
                settings = VTControlVertAvgInfo(*named);
            c = new VTChannel(s.optional<VTChannel>(a, 0, "VTChannel"), system, &settings);
        } else {
            throw Failure("unknown channel kind " + kind);
        }
        // All kinds meet here. The channel gets its entry first, since its parts are listed there,
        // and a name already in use stops the request before the parts are added.
        s.add(name, cls, c);
        s.part(name, "autosave", "ChannelAutoSaveInfo", c->AutoSave());
        s.part(name, "stage", "VTStage", c);
        // The channel joins the list only after its constructor has run. While it was being built,
        // IsDisplayNumberUsed saw just the channels made before it.
        s.system.channels.push_back(c);
    } else if (cls == "VTSystem") {
        auto* card = s.optional<VTCard>(a, 0, "VTCard");
        if (card == nullptr)
            throw Failure("a system needs a card");
        // add() would make this check, but it is not used for systems, so the check has to stand
        // here, ahead of opening the document.
        if (s.objects.count(name))
            throw Failure("an object " + name + " exists already");
        // A card can be in one open system only. The test for an owner leaves out the entry
        // "system", whose object is not a VTSystem and must not be cast to one.
        for (const auto& [other, e] : s.objects)
            if (e.cls == cls && e.owner && static_cast<VTSystem*>(e.object)->Card() == card)
                throw Failure("the card belongs to the system " + other);
        // The document stays in the care of `systems`. For that reason the entry's deleter closes
        // it there and does not delete the pointer itself.
        VTSystem* doc = s.systems.Open(card);
        if (doc == nullptr)
            throw Failure("the system document cannot be made");
        // The deleter keeps this pointer until the system is removed. The address is stable,
        // because the state is held through a unique_ptr and ends only with the driver.
        ModelDriver::State* state = &s;
        s.objects[name] =
            Entry{cls,
                  std::shared_ptr<void>(doc,
                                        [state](void* p) {
                                            state->systems.Close(static_cast<VTSystem*>(p),
                                                                 &state->system);
                                        }),
                  doc,
                  {}};
    } else {
        throw Failure("cannot make a " + cls);
    }
    return {{"ok", true}, {"result", text(name)}};
}

// What the setup and board operations reach of the driver's objects.
HelperSetupAccess setupAccess(ModelDriver::State& s) {
    // The functions below capture the state by reference and work on the live table, so building
    // this anew for each request costs little and carries nothing over.
    HelperSetupAccess access;
    // Gives an untyped pointer after the class check, so the caller must cast to the class it
    // named. It throws for an unknown name and does not return null.
    access.find = [&s](const std::string& name, const char* cls) { return s.as<void>(name, cls); };
    // Takes over a channel that another handler has made: own() enters it with its stage and adds
    // it to the channel list, and the autosave record is added here so that the parts match those
    // of a channel made by "new".
    access.adopt = [&s](VTChannel* channel) {
        const QJsonValue name = s.own(channel, "VTChannel");
        s.part(bytes(name), "autosave", "ChannelAutoSaveInfo", channel->AutoSave());
        return name;
    };
    // Hands out a copy of the list, so a handler can add or remove channels while going through
    // it. The const is cast away because the list keeps its channels as const only for the number
    // check.
    access.channels = [&s] {
        std::vector<VTChannel*> list;
        for (const VTChannel* c : s.system.channels)
            list.push_back(const_cast<VTChannel*>(c));
        return list;
    };
    access.system = &s.system;
    access.nameOf = [&s](const void* object, const char* cls) { return s.nameOf(object, cls); };
    return access;
}

QJsonObject exceptionOf(const CZarnException& e, const std::string& cls) {
    return {{"class", text(cls)}, {"code", e.GetCode()}, {"message", text(e.GetMessage())}};
}

// The handler in Handle catches by the base class, so the actual class has to be found again at
// run time. What matches none of the three is reported under the base name.
std::string classOfException(const CZarnException& e) {
    if (dynamic_cast<const CZarnCollectionException*>(&e))
        return "CZarnCollectionException";
    if (dynamic_cast<const CZarnCacheException*>(&e))
        return "CZarnCacheException";
    if (dynamic_cast<const CZarnSettingException*>(&e))
        return "CZarnSettingException";
    return "CZarnException";
}

} // namespace

QJsonObject ModelDriver::Handle(const QJsonObject& request) {
    State& s = *state_;
    // The clock starts before the dispatch, so "us" includes the lookup and, for a dialog, the
    // time it was open.
    const auto started = std::chrono::steady_clock::now();
    QJsonObject answer;
    try {
        const QString op = request.value("op").toString();
        // Asked first because it shares the words "new", "call", "fields" and "delete" with the
        // branches below. It returns false for classes, routines and names it does not know, and
        // the request then goes on down the chain.
        if (HelperSetupAccess files = setupAccess(s);
            HandleFileOperation(op, request, files, answer)) {
            // a signal-file operation
        } else if (op == "new") {
            answer = newObject(s, request);
        } else if (op == "call") {
            const std::string fn = bytes(request.value("fn"));
            const auto found = calls().find(fn);
            if (found == calls().end())
                throw Failure("no operation " + fn);
            void* object = nullptr;
            if (request.contains("obj")) {
                // The class needed comes from the operation's name: "VTTrace::SetRecord" asks for
                // a "VTTrace". as() then refuses an object of another class before the table's
                // lambda casts it.
                const std::string cls = fn.substr(0, fn.find("::"));
                object = s.as<void>(bytes(request.value("obj")), cls.c_str());
            }
            Out out;
            Extra extra;
            // The call has to run before the answer is put together, since it fills `out` and
            // `extra` as it goes.
            const QJsonValue result =
                found->second(s, object, request.value("args").toArray(), out, extra);
            answer = {{"ok", true}, {"result", result}, {"out", out}};
            // Extra results stand beside "result" at the top of the answer, such as the "points"
            // of PreparePoints. They are merged last, so one named like a usual member would
            // replace it.
            for (auto it = extra.begin(); it != extra.end(); ++it)
                answer[it.key()] = it.value();
        } else if (op == "fields") {
            const std::string name = bytes(request.value("obj"));
            // at() throws out_of_range for an unknown name, which Handle answers as "no such
            // object". The reference stays valid even when the field readers below add entries
            // through nameOf(), because a std::map does not move its elements.
            const Entry& e = s.objects.at(name);
            QJsonObject fields;
            if (e.cls == "VTChannel")
                fields = channelFields(s, *static_cast<VTChannel*>(e.object));
            else if (e.cls == "VTTrace")
                fields = traceFields(s, *static_cast<VTTrace*>(e.object), name);
            else if (e.cls == "VTSteppedVariable")
                fields = stepperFields(*static_cast<VTSteppedVariable*>(e.object));
            else if (e.cls == "VTParameter")
                fields = {{"ImageIndex", static_cast<VTParameter*>(e.object)->ImageIndex},
                          {"identifier", static_cast<VTParameter*>(e.object)->Id}};
            else if (e.cls == "VTTrigger") {
                // The card is answered by name, and a trigger without a card shows null.
                auto* t = static_cast<VTTrigger*>(e.object);
                fields = {{"card", s.nameOf(t->Card, "VTCard")},
                          {"trigger source", t->Source},
                          {"reserved", t->Reserved}};
            } else if (e.cls == "VTCard") {
                auto* k = static_cast<VTCard*>(e.object);
                // Follows the order of the card's own list. For a card made by "new" the names
                // found are its parts, such as "K.channel1".
                QJsonArray channels;
                for (const auto& c : k->Channels)
                    channels.append(s.nameOf(c.get(), "VTChannel"));
                fields = {{"ImageIndex", k->ImageIndex},
                          {"name", text(k->GetName())},
                          {"channels", channels}};
            } else if (e.cls == "VTCaptureConfig") {
                fields = CaptureConfigFields(*static_cast<VTCaptureConfig*>(e.object));
            } else if (e.cls == "ChannelAutoSaveInfo") {
                fields = AutoSaveFields(*static_cast<ChannelAutoSaveInfo*>(e.object));
            } else if (e.cls == "VTStage") {
                // The entry stands for the stage but points at the channel, so the stage is asked
                // for now. A channel can be without one, which is reported here and not shown as
                // empty fields.
                auto* channel = static_cast<VTChannel*>(e.object);
                if (channel->GetBuffer() == nullptr)
                    throw Failure(name + ": the channel has no stage");
                HelperSetupAccess access = setupAccess(s);
                fields = StageFields(*channel->GetBuffer(), access);
            } else if (e.cls == "VTObject")
                fields = {{"ImageIndex", static_cast<VTObject*>(e.object)->ImageIndex}};
            else
                throw Failure(name + " has no fields to show");
            answer = {{"ok", true}, {"result", fields}};
        } else if (op == "kindof") {
            const Entry& e = s.objects.at(bytes(request.value("obj")));
            const CRuntimeClass* c = classNamed(bytes(request.value("class")));
            // Entries of these classes are answered false without a cast to VTObject. A "VTStage"
            // entry, for one, holds the address of its channel, and the question would be answered
            // for the channel instead of the stage.
            if (e.cls == "VTSteppedVariable" || e.cls == "VTView" || e.cls == "VTSystem" ||
                e.cls == "VTStage")
                answer = {{"ok", true}, {"result", false}};
            else
                answer = {
                    {"ok", true},
                    {"result",
                     c != nullptr &&
                         static_cast<CObject*>(static_cast<VTObject*>(e.object))->IsKindOf(c)}};
        } else if (op == "exception") {
            const std::string cls = bytes(request.value("class"));
            // Builds the exception without throwing it, to show the code and the message it would
            // carry. Its arguments are texts, so numbers are written out in decimal: 12 becomes
            // "12".
            std::vector<std::string> args;
            for (const QJsonValue& v : request.value("args").toArray())
                args.push_back(v.isString() ? bytes(v) : std::to_string(v.toInteger()));
            const int32_t code = request.value("code").toInt();
            std::unique_ptr<CZarnException> e;
            if (cls == "CZarnCollectionException")
                e = std::make_unique<CZarnCollectionException>(code, args);
            else if (cls == "CZarnCacheException")
                e = std::make_unique<CZarnCacheException>(code, args);
            else if (cls == "CZarnSettingException")
                e = std::make_unique<CZarnSettingException>(code, args);
            else
                throw Failure("no exception class " + cls);
            answer = {{"ok", true}, {"code", e->GetCode()}, {"message", text(e->GetMessage())}};
        } else if (op == "delete") {
            const std::string name = bytes(request.value("obj"));
            const auto it = s.objects.find(name);
            if (it == s.objects.end())
                throw Failure("no object " + name);
            // Only objects with an owner can be deleted alone. Parts such as "K.channel1", the
            // entry "system" and objects found through nameOf() belong to something else and go
            // when that goes.
            if (!it->second.owner)
                throw Failure(name + " belongs to another object");
            if (it->second.cls == "VTCard")
                for (const auto& [other, e] : s.objects)
                    if (e.cls == "VTSystem" && e.owner &&
                        static_cast<VTSystem*>(e.object)->Card() == it->second.object)
                        throw Failure("the system " + other + " holds the card: delete it first");
            s.remove(name);
            answer = {{"ok", true}};
        } else if (op == "app") {
            const QJsonObject set = request.value("set").toObject();
            VTAppSettings& app = VTGetAppSettings();
            // The settings are applied one by one in the sorted order of their keys, so when an
            // unknown key stops the request, those sorted before it are already set. The two
            // Default values are cut to 16 bits: 70000 would be stored as 4464.
            for (auto it = set.begin(); it != set.end(); ++it) {
                if (it.key() == "DefaultTraceAlignment")
                    app.DefaultTraceAlignment = static_cast<int16_t>(it.value().toInt());
                else if (it.key() == "DefaultDecimMethod")
                    app.DefaultDecimMethod = static_cast<int16_t>(it.value().toInt());
                else if (it.key() == "BufferSize")
                    app.BufferSize = it.value().toInteger();
                else
                    throw Failure("no application setting " + it.key().toStdString());
            }
            answer = {{"ok", true}};
        } else if (HelperSetupAccess access = setupAccess(s);
                   HandleSetupOperation(op, request, access, answer) ||
                   HandleCardOperation(op, request, access, answer) ||
                   s.systems.Handle(op, request, access, answer)) {
            // answered
        } else {
            // Reached when no handler took the request, so a misspelt operation is answered with
            // its name.
            throw Failure("no operation " + op.toStdString());
        }
    } catch (const CZarnException& e) {
        // A model exception is answered twice over: its message as "error", like all failures, and
        // its class and code in "exception" for scripts that compare them.
        answer = {{"ok", false},
                  {"error", text(e.GetMessage())},
                  {"exception", exceptionOf(e, classOfException(e))}};
    } catch (int e) {
        // The model can also throw plain integers; the number is repeated in "int", so that nobody
        // has to parse it out of the text.
        answer = {{"ok", false}, {"error", QString("integer exception %1").arg(e)}, {"int", e}};
    } catch (const CArchiveException& e) {
        answer = {{"ok", false}, {"error", QString("archive error %1").arg(int(e.m_cause))}};
    } catch (const std::out_of_range&) {
        // Comes before the std::exception handler, which would match too and show the library's
        // own text. An out_of_range from anywhere inside the request ends here, not just from the
        // lookups by at().
        answer = {{"ok", false}, {"error", "no such object"}};
    } catch (const std::exception& e) {
        // The end point for Failure and for the runtime_error that file_ops.cpp throws; their
        // texts are passed on as they are.
        answer = {{"ok", false}, {"error", e.what()}};
    }
    // Added after the handlers, so failed requests carry their time as well. The steady clock
    // cannot jump when the system time is changed.
    answer["us"] = static_cast<qint64>(std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count());
    return answer;
}
