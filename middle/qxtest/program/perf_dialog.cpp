// "Performance test": commits the configuration and runs the worker loop on a thread of its
// own, pinned to the first processor. The worker's progress, texts and boxes come back to
// the dialog as sent messages, handled here on the UI thread while the worker waits; Cancel
// stops the worker and waits for it before the dialog ends.

#include "middle/qxtest/program/dialog_controls.h"
#include "middle/qxtest/program/tool_dialogs.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/message_loop.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace zarn::qxtest {
namespace {

enum : int { kCount = 1061, kText = 1062, kProgress = 1069 };
constexpr int32_t kDoAbort = 4;
constexpr int kRaisedNice = -10;

enum class Update : WPARAM { Begin, Step, Text, EnableStart, Message };

struct Payload {
    uint32_t count = 0;
    std::string text, caption;
};

struct PerfDialogState {
    QxTestDialogContext* ctx = nullptr;
    HWND dialog = nullptr;
    // Guards the worker's handle between start and cancel; it lives as long as the dialog.
    std::mutex lock;
    std::unique_ptr<QxTestPerfRun> perf;
    std::unique_ptr<zarn::sync::Event> ended;
    std::thread worker;
};
PerfDialogState& state() {
    static PerfDialogState s;
    return s;
}

uint32_t& rememberedCount() {
    static uint32_t count = 100;
    return count;
}

CProgressCtrl* progress(HWND dialog) {
    return dynamic_cast<CProgressCtrl*>(CWnd::FromHandle(GetDlgItem(dialog, kProgress)));
}

void sendUpdate(HWND dialog, Update kind, Payload payload = {}) {
    SendMessage(dialog, kPerfWorkerMessage, WPARAM(kind), reinterpret_cast<LPARAM>(&payload));
}

QxTestPerfDisplay displayOf(HWND dialog) {
    QxTestPerfDisplay d;
    d.beginProgress = [dialog](uint32_t count) {
        Payload p;
        p.count = count;
        sendUpdate(dialog, Update::Begin, p);
    };
    d.stepProgress = [dialog] { sendUpdate(dialog, Update::Step); };
    d.showText = [dialog](const std::string& text) {
        Payload p;
        p.text = text;
        sendUpdate(dialog, Update::Text, p);
    };
    d.enableStart = [dialog] { sendUpdate(dialog, Update::EnableStart); };
    d.message = [dialog](const std::string& text, const std::string& caption) {
        Payload p;
        p.text = text;
        p.caption = caption;
        sendUpdate(dialog, Update::Message, p);
    };
    return d;
}

// First processor only, and a raised priority where the system grants it.
void placeWorker() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    (void)pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kRaisedNice);
}

void onUpdate(HWND dialog, Update kind, const Payload& p) {
    switch (kind) {
    case Update::Begin:
        if (CProgressCtrl* bar = progress(dialog)) {
            bar->SetPos(0);
            bar->SetRange32(0, int(p.count));
        }
        return;
    case Update::Step:
        if (CProgressCtrl* bar = progress(dialog))
            bar->SetPos(bar->GetPos() + int(kPerfStep));
        return;
    case Update::Text:
        SetDlgItemText(dialog, kText, p.text.c_str());
        return;
    case Update::EnableStart:
        EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
        return;
    case Update::Message:
        toolMessage(nullptr, p.text, p.caption, 0);
        return;
    }
}

// Waits for the worker while the dialog keeps handling what it sends.
void joinWorker(PerfDialogState& s) {
    if (!s.worker.joinable())
        return;
    if (s.ended)
        zarn::ui::WaitDispatching(*s.ended);
    s.worker.join();
}

void startTest(HWND dialog) {
    PerfDialogState& s = state();
    QxTestEngine& e = *s.ctx->engine;
    std::lock_guard guard(s.lock);
    DialogControls c(dialog);
    c.enable(IDOK, false);
    int64_t count = c.number(kCount, rememberedCount());
    if (count > kPerfMaxCount) {
        count = kPerfMaxCount;
        c.setInt(kCount, count);
    }
    rememberedCount() = static_cast<uint32_t>(std::max<int64_t>(count, 0));
    // Start is enabled again only by the previous worker's last message: it sends nothing
    // more, so it is joined without taking messages (a Cancel taken here would end the dialog
    // under this start).
    if (s.worker.joinable())
        s.worker.join();
    s.perf = std::make_unique<QxTestPerfRun>();
    s.perf->run.store(1);
    s.perf->count = rememberedCount();
    s.perf->display = displayOf(dialog);
    e.QxTestCommitConfig();
    s.ended = std::make_unique<zarn::sync::Event>(true, false);
    QxTestPerfRun* perf = s.perf.get();
    zarn::sync::Event* ended = s.ended.get();
    s.worker = std::thread([&e, perf, ended] {
        placeWorker();
        QxTestPerfLoop(e, *perf);
        ended->set();
    });
}

void cancelTest(HWND dialog) {
    PerfDialogState& s = state();
    {
        std::lock_guard guard(s.lock);
        if (s.perf)
            s.perf->run.store(0);
        joinWorker(s);
        s.perf.reset();
        s.ended.reset();
    }
    SetDlgItemText(dialog, kText, "Cancelled");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EndDialog(dialog, IDCANCEL);
    s.ctx->engine->access().doAction(kDoAbort);
}

} // namespace

intptr_t QxTestPerfDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    PerfDialogState& s = state();
    switch (msg) {
    case WM_INITDIALOG:
        s.ctx = reinterpret_cast<QxTestDialogContext*>(lParam);
        s.dialog = dialog;
        DialogControls(dialog).setInt(kCount, rememberedCount());
        return TRUE;
    case kPerfWorkerMessage:
        onUpdate(dialog, Update(wParam), *reinterpret_cast<const Payload*>(lParam));
        return TRUE;
    case WM_CLOSE:
        cancelTest(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            startTest(dialog);
            return TRUE;
        case IDCANCEL:
            cancelTest(dialog);
            return TRUE;
        case kCount: {
            const int64_t v = DialogControls(dialog).number(kCount, -1);
            if (v >= 0)
                rememberedCount() = static_cast<uint32_t>(std::min<int64_t>(v, UINT32_MAX));
            return TRUE;
        }
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

} // namespace zarn::qxtest
