// The record player: steps every trace of the display through its channel's records, once or
// in a loop. A thread per display only waits out the pause between two records and asks the
// view for the next step; each step runs on the user-interface thread, so it never overlaps
// a paint or a change of the trace list.

#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/messages.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

bool VTDisplay::HasRecordChannels() const {
    for (const auto& t : traces_)
        if (t->Channel() != nullptr && t->Channel()->GetRecordCount() > 1)
            return true;
    return false;
}

bool VTDisplay::StepRecords(bool forward) {
    bool moved = false;
    for (const auto& t : traces_) {
        VTChannel* c = t->Channel();
        if (c == nullptr || !c->IsAvailable())
            continue;
        const int32_t next = t->GetRecord() + (forward ? 1 : -1);
        if (next >= 0 && next < c->GetRecordCount()) {
            t->SetRecord(next);
            moved = true;
        }
    }
    return moved;
}

void VTDisplay::OnRunRecordPlayer() {
    playMode_ = 1;
    RunRecordPlayer();
}

void VTDisplay::OnContinuousPlay() {
    playMode_ = 2;
    RunRecordPlayer();
}

void VTDisplay::OnPausePlayer() {
    {
        std::lock_guard<std::mutex> lock(playerMutex_);
        playMode_ = 0;
    }
    playerWake_.notify_all();
}

void VTDisplay::OnNextRecord() {
    StepRecords(true);
    OnRecordStepped();
}

void VTDisplay::OnPreviousRecord() {
    StepRecords(false);
    OnRecordStepped();
}

void VTDisplay::OnAlignRecords() {
    for (auto it = traces_.rbegin(); it != traces_.rend(); ++it) {
        VTTrace* t = it->get();
        if (t->IsVisible() && t->Channel()->GetRecordCount() != 1)
            t->SetRecord(0);
    }
    OnRecordStepped();
}

void VTDisplay::OnRecordStepped() {
    VTGetViewLinks().channelsBar->RefreshCompositePage();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    VTGetViewLinks().leftBar->Repaint(this);
}

bool VTDisplay::IsPlayerRunning() const {
    return playerRunning_.load();
}

// A new thread only when none runs; a running one takes the new mode at its next step.
void VTDisplay::RunRecordPlayer() {
    if (playerRunning_.load())
        return;
    if (playerThread_.joinable())
        playerThread_.join();
    playerRunning_ = true;
    playerThread_ = std::thread([this] { PlayerThread(); });
}

void VTDisplay::PlayerThread() {
    // Below normal: the player must not compete with the acquisition.
    setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 5);
    const HWND self = m_hWnd;
    std::unique_lock<std::mutex> lock(playerMutex_);
    while (playMode_.load() != 0) {
        if (self == nullptr || !::PostMessage(self, vtcmd::kPlayerStepMessage, 0, 0))
            break;
        const auto pause = std::chrono::milliseconds(VTGetViewSettings().PlayBackDelay);
        playerWake_.wait_for(lock, pause, [this] { return playMode_.load() == 0; });
    }
    playMode_ = 0;
    playerRunning_ = false;
}

void VTDisplay::StopPlayer() {
    {
        std::lock_guard<std::mutex> lock(playerMutex_);
        playMode_ = 0;
    }
    playerWake_.notify_all();
    if (playerThread_.joinable())
        playerThread_.join();
}

// One step of the player, on the user-interface thread.
void VTDisplay::OnPlayerStep() {
    const int mode = playMode_.load();
    if (mode == 0)
        return;
    if (!HasRecordChannels()) {
        OnPausePlayer();
        return;
    }
    if (StepRecords(true)) {
        OnRecordStepped();
        return;
    }
    if (mode == 2) {
        OnAlignRecords();
        return;
    }
    OnPausePlayer();
}
