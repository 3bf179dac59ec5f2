/*
 * Gives the driver real system documents with a display, and runs acquisition and buffer-stage
 * operations on them. The main frame, the display template and the global system links are made
 * together on first use and taken down after the documents are closed. Operations that wait for
 * the acquisition thread keep pumping UI events meanwhile; cycles reported by that thread are
 * collected under a mutex and turned into JSON afterwards. Sample dumps and stage headers are read
 * under the stage's shared lock, apart from the header of a stopped stage.
 */
#include "scope/app/model/helper/system_ops.h"

#include "platform/ui/core/docview.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/system_document.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// The title string, the main frame and the display template share this id, so a change here
// reaches all three.
constexpr UINT kFrameResource = 120;

QJsonValue text(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
std::string bytes(const QJsonValue& v) {
    return v.toString().toLatin1().toStdString();
}
// The record comes first, the same order in which a "request" operation expects its "key".
QJsonArray keyOf(IDirectZarnBuffer::Key k) {
    return {k.record, k.segment};
}

// The driver's display: a time-domain display that shows channels as traces.
class HelperDisplay : public CView, public VTViewLink {
public:
    // The document may already be detached at this point; DropTraces() tests for that before it
    // counts.
    ~HelperDisplay() override { DropTraces(); }
    Kind ViewKind() const override { return Kind::TimeDomain; }
    bool HasWindow() const override { return m_hWnd != nullptr; }
    // Hidden traces and channels without a buffer are left out, so a null stage is not passed on.
    void CollectStages(std::vector<IDirectZarnBuffer*>& stages) override {
        for (const auto& [channel, visible] : traces_)
            if (visible && channel->GetBuffer() != nullptr)
                stages.push_back(channel->GetBuffer());
    }
    void RedrawNow() override {}
    void CloseFrame() override {
        if (CFrameWnd* frame = GetParentFrame())
            frame->SendMessage(WM_CLOSE);
    }
    // Forgets a channel about to be removed; otherwise `traces_` would keep a pointer to it.
    void OnSystemUpdate(int32_t hint, VTObject* object) override {
        if (hint != kHintChannelRemoving)
            return;
        for (auto it = traces_.begin(); it != traces_.end(); ++it)
            if (it->first == object) {
                // Only visible traces were counted in the document, so only those are counted off.
                if (it->second)
                    system()->CountVisibleTrace(false);
                // Erasing invalidates the loop's iterator, hence the immediate return. One match
                // is enough because AddTrace() keeps one entry for each channel.
                traces_.erase(it);
                return;
            }
    }
    // Adds a channel once and can turn a hidden trace visible, but does not hide a visible one.
    // Adding a channel hidden, then shown, then shown again raises the document's count by one in
    // total.
    void AddTrace(VTChannel* channel, bool show) override {
        for (auto& [c, visible] : traces_)
            if (c == channel) {
                if (show && !visible) {
                    visible = true;
                    system()->CountVisibleTrace(true);
                }
                return;
            }
        traces_.emplace_back(channel, show);
        if (show)
            system()->CountVisibleTrace(true);
    }
    bool ShowsChannel(const VTChannel* channel) const override {
        for (const auto& [c, visible] : traces_)
            if (c == channel && visible)
                return true;
        return false;
    }
    // Takes back the counts of the visible traces. Clearing the list makes a second call, such as
    // the one from the destructor, count nothing.
    void DropTraces() override {
        for (const auto& [c, visible] : traces_)
            if (visible && system() != nullptr)
                system()->CountVisibleTrace(false);
        traces_.clear();
    }
    void OnDraw(CDC*) override {}

private:
    // Null when the view has no document or one of another type.
    VTSystem* system() const { return dynamic_cast<VTSystem*>(GetDocument()); }
    // Each channel, not owned, with its visible flag. The flag and the document's count of visible
    // traces must change together.
    std::vector<std::pair<VTChannel*, bool>> traces_;
};

// Guards what the acquisition thread reports of its cycles.
struct CycleLog {
    // Also guards the list of cycles seen, which is kept outside this struct.
    std::mutex mutex;
    // Set before the observer is installed and not changed afterwards.
    int wanted = 0;
};

} // namespace

// The driver's main frame, its display template and the links of the layers above the model.
struct HelperSystems::Impl : VTAppLink, VTFrameLink, VTDialogsLink {
    Impl() {
        // The strings must be registered before the frame is loaded and the template made under
        // the same id.
        zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
            .addString(kFrameResource, "Velotrace\nSystem\nSystem\n\n");
        // An application object that already exists is used as it is; `app` then stays empty, and
        // its main window pointer is neither set here nor cleared later.
        if (AfxGetApp() == nullptr)
            app = std::make_unique<CWinApp>("zarn_vtmodel");
        frame = new CMDIFrameWnd;
        if (!frame->LoadFrame(kFrameResource)) {
            // A constructor that throws does not get its destructor run, so the raw frame pointer
            // has to be released here.
            delete frame;
            frame = nullptr;
            throw std::runtime_error("the driver's main frame cannot be made");
        }
        if (app)
            app->m_pMainWnd = frame;
        displays = CDocTemplate::make<VTSystem, CMDIChildWnd, HelperDisplay>(kFrameResource);
        // Published last, when the frame and the template that the links hand out exist.
        VTGetSystemLinks() = VTSystemLinks{this, this, nullptr, this};
    }
    ~Impl() override {
        // Closing changes the template's list of documents, so the loop runs over a copy.
        for (CDocument* doc : std::vector<CDocument*>(displays->documents()))
            Close(static_cast<VTSystem*>(doc));
        // The links stay in place until the documents are closed, as closing may still call
        // through them.
        VTGetSystemLinks() = VTSystemLinks{};
        if (frame != nullptr && IsWindow(frame->m_hWnd))
            frame->DestroyWindow();
        if (app)
            app->m_pMainWnd = nullptr;
    }
    // Closes the frame of each view. SendMessage() returns only after the close has been handled,
    // so once the last view is gone `doc` must not be used, not even in the loop's condition. With
    // two views, two closes are sent, each to the frame of the view that is last at that moment.
    void Close(VTSystem* doc) {
        // The document is deleted with its last view: count first.
        for (size_t n = doc->views().size(); n > 0; --n)
            doc->views().back()->GetParentFrame()->SendMessage(WM_CLOSE);
    }

    // ---- VTAppLink
    VTCard* GetNextCard() override { return pending; }
    VTSignalFileInfo QuerySignalFile(const std::string&) override { return {}; }
    CDocTemplate* DisplayTemplate() override { return displays.get(); }
    CDocTemplate* DecDisplayTemplate() override { return nullptr; }
    // ---- VTFrameLink
    CWnd* MainWindow() override { return frame; }
    // Only reports whether a document for that card is open; no window is brought to the front.
    bool ActivateSystemWindow(const std::string& cardName) override {
        for (CDocument* doc : displays->documents())
            if (static_cast<VTSystem*>(doc)->GetCardName() == cardName)
                return true;
        return false;
    }
    // ---- VTDialogsLink: the driver shows no dialogs of its own.
    std::vector<std::string> ChooseSignalFiles(const std::string&) override { return {}; }
    bool ChoosePartialLoad(const std::string&, const VTSignalFileInfo&,
                           VTPartialLoadChoice&) override {
        return false;
    }
    bool ChooseColour(uint32_t, uint32_t&) override { return false; }
    bool RunNewDialog(uint32_t, uint32_t) override { return false; }

    // Set only when the process had no application object of its own.
    std::unique_ptr<CWinApp> app;
    CMDIFrameWnd* frame = nullptr;
    std::unique_ptr<CDocTemplate> displays;
    // The card for the document being opened; null outside HelperSystems::Open().
    VTCard* pending = nullptr;
};

HelperSystems::HelperSystems() = default;
// Defined here because destroying `impl_` needs the complete Impl.
HelperSystems::~HelperSystems() = default;

// Builds the frame and links on first use. If that throws, `impl_` stays empty and the next call
// tries again.
HelperSystems::Impl& HelperSystems::impl() {
    if (!impl_)
        impl_ = std::make_unique<Impl>();
    return *impl_;
}

// Passes the card through `pending`, which GetNextCard() answers while the template creates the
// document. The result is null when no document was opened or it is not a VTSystem.
VTSystem* HelperSystems::Open(VTCard* card) {
    Impl& i = impl();
    i.pending = card;
    auto* doc = dynamic_cast<VTSystem*>(i.displays->OpenDocumentFile(nullptr));
    // Cleared so that a later GetNextCard() does not hand out the same card again.
    i.pending = nullptr;
    return doc;
}

// The card is read first because the document does not survive the closing. The observer goes
// before the frames close, and the card is then attached to the given system link.
void HelperSystems::Close(VTSystem* doc, VTSystemLink* system) {
    VTCard* card = doc->Card();
    doc->SetCycleObserver(nullptr);
    impl().Close(doc);
    if (card != nullptr)
        card->SetSystem(system);
}

namespace {

// Pumps the UI thread (the acquisition thread registers stages and redraws through it)
// until `done` or the time limit.
bool pumpUntil(const std::function<bool()>& done, int64_t ms) {
    // The steady clock is unaffected by changes of the system time. The condition is tested before
    // the limit, so one that already holds succeeds even with a limit of 0, and a long event
    // handler can overrun the limit.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        // A short pause between rounds keeps the loop from occupying a whole processor core.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The reference is to the buffer held by the channel, so it is usable only while the channel keeps
// that buffer. The cast relies on find() answering the channel itself for "VTStage".
IDirectVelotraceBuffer& stageOf(HelperSetupAccess& access, const QJsonValue& name) {
    auto* channel = static_cast<VTChannel*>(access.find(bytes(name), "VTStage"));
    if (channel->GetBuffer() == nullptr)
        throw std::runtime_error(bytes(name) + ": the channel has no stage");
    return *channel->GetBuffer();
}

VTSystem& documentOf(HelperSetupAccess& access, const QJsonValue& name) {
    void* object = access.find(bytes(name), "VTSystem");
    if (object == static_cast<void*>(access.system))
        throw std::runtime_error(bytes(name) + " is the driver's own stand-in, not a document");
    return *static_cast<VTSystem*>(object);
}

// Starts the acquisition, collects up to `count` cycles and stops it again. Count defaults to 1
// and the limit to 30000 ms, while a missing command becomes 0 and is refused.
QJsonObject cyclesOf(VTSystem& doc, HelperSetupAccess& access, const QJsonObject& r) {
    const int count = r.value("count").toInt(1);
    const int command = r.value("command").toInt();
    const int64_t ms = r.value("ms").toInteger(30000);
    if (count < 1)
        throw std::runtime_error("\"count\" must be at least 1");
    if (command != int(ID_VT_CONTINUOUS) && command != int(ID_VT_ONE_SHOT))
        throw std::runtime_error("\"command\" must be 32945 (Continuous) or 32944 (One Shot)");
    // The observer holds its own shares of the log and the list, so both outlive this function if
    // a call is still running on the acquisition thread.
    auto log = std::make_shared<CycleLog>();
    log->wanted = count;
    // The observer runs on the acquisition thread under the stage lock: only the stages'
    // own keys are read there, the channel names are looked up here afterwards.
    struct Seen {
        uint64_t key;
        std::vector<std::pair<VTChannel*, IDirectZarnBuffer::Key>> stages;
    };
    auto seen = std::make_shared<std::vector<Seen>>();
    doc.SetCycleObserver([log, seen](uint64_t key, const std::vector<IDirectZarnBuffer*>& stages) {
        // A cycle without stages is not recorded and does not count towards `count`.
        if (stages.empty())
            return;
        Seen s{key, {}};
        for (IDirectZarnBuffer* stage : stages) {
            // The filled key is copied now because the stage can move on to other data before the
            // answer is built. Each GetChannel(true) is paired with a ReleaseChannel().
            s.stages.emplace_back(stage->GetChannel(true), stage->FilledKey());
            stage->ReleaseChannel();
        }
        std::lock_guard guard(log->mutex);
        // The acquisition may go on until the stop takes effect; cycles beyond the wanted number
        // are dropped, so a count of 3 yields at most 3.
        if (static_cast<int>(seen->size()) < log->wanted)
            seen->push_back(std::move(s));
    });
    // Sent after the observer is installed, so the first cycle is not missed.
    doc.OnCmdMsg(static_cast<UINT>(command), CN_COMMAND, nullptr);
    const bool all = pumpUntil(
        [&] {
            std::lock_guard guard(log->mutex);
            return static_cast<int>(seen->size()) >= count;
        },
        ms);
    doc.SetCycleObserver(nullptr);
    // Sent after a timeout as well, so that the acquisition does not run on behind the answer.
    doc.OnCmdMsg(ID_VT_STOP, CN_COMMAND, nullptr);
    QJsonArray cycles;
    // An observer call already under way may still append, so the list is read under the mutex.
    std::lock_guard guard(log->mutex);
    for (const Seen& s : *seen) {
        QJsonArray stages;
        for (const auto& [channel, filled] : s.stages)
            stages.append(QJsonObject{{"channel", access.nameOf(channel, "VTChannel")},
                                      {"filled key", keyOf(filled)}});
        // The 64-bit key is answered as its low and high halves: 0x0000000200000005 becomes [5,
        // 2].
        cycles.append(QJsonObject{{"key", QJsonArray{static_cast<int32_t>(s.key & 0xFFFFFFFFu),
                                                     static_cast<int32_t>(s.key >> 32)}},
                                  {"stages", stages}});
    }
    // After a timeout the cycles seen so far are still answered, with "ok" false and a text such
    // as "2 of 3 cycles within 500 ms".
    QJsonObject answer{{"ok", all}, {"cycles", cycles}};
    if (!all)
        answer["error"] =
            QString("%1 of %2 cycles within %3 ms").arg(cycles.size()).arg(count).arg(ms);
    return answer;
}

// Asks the stage for one record and segment and waits for the event it answers with.
QJsonObject requestOf(HelperSetupAccess& access, const QJsonObject& r) {
    IDirectVelotraceBuffer& stage = stageOf(access, r.value("obj"));
    const QJsonArray key = r.value("key").toArray();
    if (key.size() != 2 || !key[0].isDouble() || !key[1].isDouble())
        throw std::runtime_error("\"key\" must be [record, segment]");
    const int64_t ms = r.value("ms").toInteger(10000);
    zarn::sync::Event& done = stage.RequestData(key[0].toInt(), key[1].toInt());
    const bool set = pumpUntil([&] { return done.isSet(); }, ms);
    // Running out of time is no error here: "ok" stays true and "done" tells whether the data
    // arrived.
    return {{"ok", true}, {"done", set}};
}

// Writes the stage's samples as bare 32-bit values without any header; the answer gives their
// number.
QJsonObject dumpOf(HelperSetupAccess& access, const QJsonObject& r) {
    IDirectVelotraceBuffer& stage = stageOf(access, r.value("obj"));
    const std::string path = bytes(r.value("path"));
    if (path.empty())
        throw std::runtime_error("a dump needs a \"path\"");
    VTBufferHeader h{};
    // Held until the function returns, because `h.Data` points at the stage's samples, which must
    // not be rewritten while the file is written.
    const bool locked = stage.Lock(kLockShared, 10000);
    if (!locked)
        throw std::runtime_error("the stage cannot be locked shared");
    // Made only after the lock was obtained, so it releases exactly that lock, also when one of
    // the checks below throws.
    struct Unlock {
        IDirectVelotraceBuffer& s;
        ~Unlock() { s.Unlock(kLockShared); }
    } unlock{stage};
    if (!stage.CopyHeader(&h))
        throw std::runtime_error("the stage's header is not valid");
    // Negative counts are taken as 0 and a multi-sample count below 1 as 1: 10 records of 1000
    // with a count of 0 give 10000 values. The factors are widened to 64 bits before multiplying,
    // so large buffers do not overflow an int.
    const int64_t values = h.Data == nullptr ? 0
                                             : int64_t(std::max(h.RecordCount, 0)) *
                                                   std::max<int64_t>(h.RecordLength, 0) *
                                                   std::max<int16_t>(h.MultiSampleCount, 1);
    // Opened only after the header proved valid, as "wb" empties an existing file. A stage without
    // samples still yields an empty file.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path);
    // The samples are 32-bit integers of the host's order, which is little-endian here.
    static_assert(std::endian::native == std::endian::little);
    const size_t written =
        values == 0 ? 0 : std::fwrite(h.Data, sizeof(int32_t), static_cast<size_t>(values), file);
    // Closing writes out what is still buffered, so a full disk may show only here. It is done
    // before the check so that the file is closed after a short write too.
    const bool closed = std::fclose(file) == 0;
    if (written != static_cast<size_t>(values) || !closed) {
        // Removes the incomplete file so that it cannot be taken for a full dump.
        std::remove(path.c_str());
        throw std::runtime_error("cannot write " + path);
    }
    return {{"ok", true}, {"values", qint64(values)}};
}

} // namespace

// Answers false for an operation it does not know and leaves `answer` untouched, so the caller can
// try elsewhere. Failures inside an operation leave as exceptions.
bool HelperSystems::Handle(const QString& op, const QJsonObject& request, HelperSetupAccess& access,
                           QJsonObject& answer) {
    if (op == "show") {
        VTSystem& doc = documentOf(access, request.value("system"));
        // Only the first view is used; further displays of the document stay as they are.
        auto* display =
            doc.views().empty() ? nullptr : dynamic_cast<HelperDisplay*>(doc.views().front());
        if (display == nullptr)
            throw std::runtime_error("the system has no display");
        QJsonArray shown;
        for (VTChannel* channel : doc.Channels())
            if (channel->IsAvailable()) {
                // Has no effect on a trace already visible, yet the channel is still listed in
                // `shown`.
                display->AddTrace(channel, true);
                shown.append(access.nameOf(channel, "VTChannel"));
            }
        answer = {{"ok", true}, {"shown", shown}};
        return true;
    }
    if (op == "cycles") {
        answer = cyclesOf(documentOf(access, request.value("system")), access, request);
        return true;
    }
    if (op == "request") {
        answer = requestOf(access, request);
        return true;
    }
    if (op == "dump") {
        answer = dumpOf(access, request);
        return true;
    }
    return false;
}

// Describes a stage for the driver without failing when its header cannot be read: the header
// fields are then whatever `h` holds and "header valid" is false.
QJsonObject StageFields(IDirectVelotraceBuffer& stage, HelperSetupAccess& access) {
    // The lock's state first: the header is then read under a shared lock of this driver.
    const IDirectZarnBuffer::LockState lock = stage.LockSnapshot();
    // Zeroed so that the fields below have defined values even when no header is copied.
    VTBufferHeader h{};
    bool header = false;
    if (stage.Lock(kLockShared, 10000)) {
        header = stage.CopyHeader(&h);
        stage.Unlock(kLockShared);
    } else if (lock.stopped) {
        // A stopped stage refuses readers; its worker no longer writes.
        header = stage.CopyHeader(&h);
    }
    // Pointers are reported as 1 or 0, since only their presence means something outside this
    // process.
    const QJsonObject headerFields{{"Size", qint64(h.Size)},
                                   {"SampleBits", h.SampleBits},
                                   {"SampleOffset", h.SampleOffset},
                                   {"SampleSize", h.SampleSize},
                                   {"SamplePeriodPs", qint64(h.SamplePeriodPs)},
                                   {"InputRangeMv", qint64(h.InputRangeMv)},
                                   {"Scale", h.Scale},
                                   {"Data", h.Data != nullptr ? 1 : 0},
                                   {"PreTrigger", qint64(h.PreTrigger)},
                                   {"RecordCount", h.RecordCount},
                                   {"RecordLength", qint64(h.RecordLength)},
                                   {"TriggerDateTime", qint64(h.TriggerDateTime)},
                                   {"InputFlags", qint64(h.InputFlags)},
                                   {"TriggerConfig", qint64(h.TriggerConfig)},
                                   {"MultiSampleCount", h.MultiSampleCount},
                                   {"TimeStampsOn", h.TimeStampsOn},
                                   {"TimeStamps", h.TimeStamps != nullptr ? 1 : 0},
                                   {"Invert", h.Invert},
                                   {"DcOffsetMv", h.DcOffsetMv},
                                   {"Resolution", h.Resolution}};
    QJsonValue zoom = QJsonValue::Null;
    if (const VTZoomCondition* z = stage.ZoomCondition())
        zoom = QJsonObject{{"first record", z->FirstRecord},
                           {"record count", z->RecordCount},
                           {"start", qint64(z->Start)},
                           {"length", qint64(z->Length)},
                           {"trigger position", qint64(z->TriggerPosition)}};
    VTChannel* owner = stage.GetChannel(true);
    stage.ReleaseChannel();
    // Null without a capture control, the card's name when the owner channel has a card, and plain
    // true when there is a control but no card to name.
    QJsonValue control = QJsonValue::Null;
    if (stage.Control() != nullptr)
        control = owner != nullptr && owner->Card() != nullptr
                      ? access.nameOf(owner->Card(), "VTCard")
                      : QJsonValue(true);
    // The lock's fields come from the snapshot taken at the start, so this function's own shared
    // lock does not show up in "reader count". The other values are read from the stage now,
    // without a lock held here.
    return {{"filled key", keyOf(stage.FilledKey())},
            {"requested key", keyOf(stage.RequestedKey())},
            {"stale flag", stage.IsStale()},
            {"reader count", lock.readers},
            {"writer", lock.writer},
            {"no-readers event", lock.noReaders},
            {"header valid", header},
            {"header", headerFields},
            {"worker thread", stage.HasWorker()},
            {"stop event", lock.stopped},
            {"done event", lock.done},
            {"source wait count", lock.sourceCount},
            {"owner channel", access.nameOf(owner, "VTChannel")},
            {"capture control", control},
            {"channel index", stage.ChannelIndex()},
            {"transfer-running flag", stage.IsTransferRunning()},
            {"decimated flag", stage.IsDecimated()},
            {"skip-transfer flag", stage.IsSkipTransfer()},
            {"has-data flag", stage.HasData()},
            {"waveform-buffer object", stage.BufferObject() != nullptr ? 1 : 0},
            {"zoom condition", zoom},
            {"last record filled", stage.LastRecordFilled()},
            {"selected record", stage.SelectedRecord()},
            {"last base folder", text(stage.LastBaseFolder())},
            {"current folder", text(stage.CurrentFolder())}};
}
