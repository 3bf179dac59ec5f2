// The acquisition thread of a system: collect the stages of the visible traces with a new key,
// wait until all are done, redraw the views. The views themselves are only touched on the UI
// thread: the thread hands the collect and redraw steps to it and waits with a time limit.
#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/detail.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/mutex_hold.h"
#include "scope/app/model/system_document.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using zarn::sync::WaitStatus;

namespace {

constexpr uint32_t kSliceMs = 200;
constexpr uint32_t kUiLimitMs = 5000; // the most a cycle waits for the UI thread
// One wait covers at most 64 handles; a wait for all of them holds every object's lock at
// once, so the groups are kept at half of that (all must be done either way).
constexpr size_t kWaitGroup = 32;

bool onUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

// A call for the UI thread. Once posted the event belongs to the event queue, which deletes it
// on the UI thread after it ran: the posting thread never touches it again.
class UiCall : public QEvent {
public:
    explicit UiCall(std::function<void()> fn) : QEvent(kind()), run(std::move(fn)) {}
    static QEvent::Type kind() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    std::function<void()> run;
};

class UiCallTarget : public QObject {
protected:
    bool event(QEvent* e) override {
        zarn::ui::detail::acquireEvents();
        if (e->type() != UiCall::kind())
            return QObject::event(e);
        static_cast<UiCall*>(e)->run();
        return true;
    }
};

// The receiver of the calls, on the UI thread for the life of the process.
QObject* uiCallTarget() {
    static QObject* const target = [] {
        auto* t = new UiCallTarget;
        t->moveToThread(QCoreApplication::instance()->thread());
        return t;
    }();
    return target;
}

} // namespace

void VTSystem::threadMain() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    acquisitionThreadId_ = std::this_thread::get_id();
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        // The thread never opens a window: the message goes to the UI thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] { AfxMessageBox("OLE INIT FAILED.\nProgram will shut down."); },
                Qt::QueuedConnection);
        cycleDone_.set();
        return;
    }
    for (;;) {
        collectStep();
        if (!WaitForStages())
            break;
        {
            std::lock_guard guard(stageLock_);
            if (observer_)
                observer_(registeredKey_, stages_);
        }
        RedrawViews();
    }
    cycleDone_.set();
    CoUninitialize();
}

bool VTSystem::runOnUiThread(const std::function<void()>& work, uint32_t limitMs) {
    if (onUiThread()) {
        work();
        return true;
    }
    struct Call {
        std::mutex mutex;
        bool cancelled = false;
        zarn::sync::Event done{true, false};
        std::function<void()> work;
    };
    auto call = std::make_shared<Call>();
    call->work = work;
    // The window layer's hand-over orders the event's contents for the UI thread explicitly
    // (Qt's own queue lock is invisible to race checkers).
    auto* event = new UiCall([call] {
        std::lock_guard guard(call->mutex);
        if (call->cancelled)
            return;
        call->work();
        call->done.set();
    });
    zarn::ui::detail::publishEvent();
    QCoreApplication::postEvent(uiCallTarget(), event);
    uint32_t waited = 0;
    for (;;) {
        if (zarn::sync::waitOne(call->done, kSliceMs).status == WaitStatus::Signaled)
            return true;
        waited += kSliceMs;
        if (stop_.isSet() || waited >= limitMs) {
            std::lock_guard guard(call->mutex);
            call->cancelled = true;
            return call->done.isSet();
        }
    }
}

void VTSystem::SetCycleObserver(CycleObserver observer) {
    std::lock_guard guard(stageLock_);
    observer_ = std::move(observer);
}

void VTSystem::resetWaitSet() {
    std::lock_guard guard(stageLock_);
    waitSet_.assign(1, &stop_);
    stages_.clear();
}

void VTSystem::addStage(IDirectZarnBuffer* stage) {
    if (stage == nullptr || std::find(stages_.begin(), stages_.end(), stage) != stages_.end())
        return;
    if (waitSet_.size() > kMaxStageHandles)
        return;
    const uint64_t key = registeredKey_;
    zarn::sync::Event& done = stage->RequestData(static_cast<int32_t>(key & 0xFFFFFFFFu),
                                                 static_cast<int32_t>(key >> 32));
    waitSet_.push_back(&done);
    stages_.push_back(stage);
}

void VTSystem::registerStages(uint64_t key) {
    std::lock_guard guard(stageLock_);
    waitSet_.assign(1, &stop_);
    stages_.clear();
    registeredKey_ = key;
    for (CView* v : views()) {
        auto* link = dynamic_cast<VTViewLink*>(v);
        if (link == nullptr || !link->HasWindow())
            continue;
        std::vector<IDirectZarnBuffer*> stages;
        link->CollectStages(stages);
        for (IDirectZarnBuffer* stage : stages)
            addStage(stage);
    }
}

void VTSystem::rebuildStages() {
    // On the UI thread: register at once under the stage lock; never wait for a trace.
    cycle_.fetch_add(1);
    registerStages(cycle_.load());
}

void VTSystem::UpdateViewsFromBuffers() {
    if (std::this_thread::get_id() == acquisitionThreadId_.load())
        collectStep();
    else
        rebuildStages();
}

void VTSystem::collectStep() {
    VTMutexHold cycle(cycleMutex_, kSliceMs);
    if (!cycle.Held())
        return;
    cycle_.fetch_add(1);
    // A cycle runs only while a trace is visible; the count is looked at every slice.
    while (visible_.load() == 0) {
        if (zarn::sync::waitOne(stop_, kSliceMs).status != WaitStatus::Timeout)
            return;
    }
    std::array<zarn::sync::Waitable*, 2> systemWait{&stop_, &systemLock_};
    for (;;) {
        const zarn::sync::WaitResult r = zarn::sync::waitAny(systemWait, kSliceMs);
        if (r.status == WaitStatus::Timeout)
            continue;
        if (r.status == WaitStatus::Failed || r.index == 0)
            return; // stopping
        break;
    }
    struct Release {
        zarn::sync::Mutex& m;
        ~Release() { m.release(); }
    } system{systemLock_};
    const uint64_t key = cycle_.load();
    const std::shared_ptr<std::atomic<bool>> alive = alive_;
    runOnUiThread(
        [this, key, alive] {
            if (alive->load())
                registerStages(key);
        },
        kUiLimitMs);
}

bool VTSystem::WaitForStages() {
    for (;;) {
        WaitStatus result = WaitStatus::Signaled;
        {
            std::unique_lock guard(stageLock_);
            if (waitSet_.size() > 1) {
                const std::span<zarn::sync::Waitable* const> handles(waitSet_.data() + 1,
                                                                     waitSet_.size() - 1);
                for (size_t at = 0; at < handles.size() && result == WaitStatus::Signaled;
                     at += kWaitGroup) {
                    const auto group =
                        handles.subspan(at, std::min(kWaitGroup, handles.size() - at));
                    result = zarn::sync::waitAll(group, kSliceMs).status;
                }
                guard.unlock();
                std::this_thread::yield();
            } else {
                guard.unlock();
                zarn::sync::waitOne(stop_, kSliceMs);
            }
        }
        if (stop_.isSet())
            return false;
        if (result == WaitStatus::Signaled || result == WaitStatus::Abandoned) {
            status_ = card_ != nullptr ? card_->Control().Direct().Status() : kVTSystemNoCard;
            return true;
        }
        if (result == WaitStatus::Timeout)
            continue;
        // A failed wait: drop the handles that cannot be waited on.
        std::lock_guard guard(stageLock_);
        for (size_t i = waitSet_.size(); i-- > 1;)
            if (zarn::sync::waitOne(*waitSet_[i], 0).status == WaitStatus::Failed)
                waitSet_.erase(waitSet_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void VTSystem::RedrawViews() {
    VTMutexHold system(systemLock_);
    VTMutexHold draw(drawLock_, kSliceMs);
    if (!draw.Held())
        return;
    bool stopped = false;
    const std::shared_ptr<std::atomic<bool>> alive = alive_;
    const bool ran = runOnUiThread(
        [this, alive, &stopped] {
            if (!alive->load())
                return;
            for (CView* v : views()) {
                auto* link = dynamic_cast<VTViewLink*>(v);
                if (link == nullptr || !link->HasWindow())
                    continue;
                if (link->IsPrintPreview())
                    break;
                if (stop_.isSet()) {
                    stopped = true;
                    return;
                }
                link->RedrawNow();
            }
        },
        kUiLimitMs);
    if (!ran || stopped)
        return;
    cycleDone_.set();
}
