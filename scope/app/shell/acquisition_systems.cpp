/*
 * Opens the acquisition systems through the driver API, wraps each in a card and frees them again.
 * InitAcquisition tests the buffer component, lets EnumerateSystems build the cards from the
 * command line's settings, then sizes the buffers. cards_ and taken_ run in parallel by index.
 * Capture threads call back through Settings.StartDelay, so the card list is changed under
 * cardsMutex_, and FreeSystems ends those threads without holding it.
 */
#include "scope/app/shell/acquisition_systems.h"

#include "platform/com/com_ptr.h"
#include "platform/com/runtime.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/shell/command_line_info.h"
#include "scope/app/shell/shell_strings.h"
#include "scope/stdzarn/stdzarn.h"

#include <cstdio>

VTAcquisitionSystems::VTAcquisitionSystems(VTCaptureUi* ui)
    : ui_(ui), driverAccess_(zarn::sync::Mutex::named("VtWinDriverAccessSerialization_Mutex")) {
    // The maker reads CardOptions and ui_ when it is called, so both must be set before the
    // systems are opened. The card's index is the current list size, which is the place it gets
    // when EnumerateSystems appends it: 0 for the first.
    MakeCard = [this](uint32_t handle, const VTCaptureSettings& settings) {
        return std::make_unique<VTCard>(static_cast<int16_t>(cards_.size()), handle, CardOptions,
                                        settings, ui_);
    };
    // Each capture control asks before a start how long to pause for the others.
    Settings.StartDelay = [this] { return GetSystemStartDelay(); };
    Sizing.Changed = [this] {
        // Settings is updated too, so that a card built later starts with the same size as the
        // open ones.
        Settings.BufferSize = Sizing.Current;
        for (const auto& card : cards_) {
            card->Control().Direct().SetBufferSize(Sizing.Current);
            card->Control().Direct().RequestReapply();
        }
    };
}

VTAcquisitionSystems::~VTAcquisitionSystems() {
    FreeSystems();
}

bool VTAcquisitionSystems::InitAcquisition(const VTCommandLineInfo& commandLine,
                                           std::string& error) {
    {
        // The buffer is created only to test that the class is available; the block releases it
        // before a system is opened.
        zarn::com::ComPtr<IZarnBuffer> buffer;
        if (FAILED(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_ALL, __uuidof(IZarnBuffer),
                                    buffer.outVoid()))) {
            error = kVTComponentsMissing;
            return false;
        }
    }
    const bool found = EnumerateSystems(commandLine, error);
    std::vector<VTSystemMemory> memories;
    for (const auto& card : cards_)
        memories.push_back({card->Control().Info().MaxMemory, card->Control().ChannelCount()});
    Sizing.SizeForSystems(memories);
    return found;
}

bool VTAcquisitionSystems::EnumerateSystems(const VTCommandLineInfo& commandLine,
                                            std::string& error) {
    Settings.ExtClk = commandLine.ExtClk;
    Settings.OvertimeAbort = commandLine.Btoe;
    Settings.DisplayAborted = commandLine.DisplayAborted;
    Settings.HwTimeout = commandLine.HwTimeout;
    Settings.PerfMeas = commandLine.PerfMeas;
    Settings.AltSync = commandLine.AltSync;
    Settings.DriverTimeoutMs = static_cast<uint32_t>(commandLine.DriverTimeoutMs);
    Settings.AbortDelayMs = static_cast<uint32_t>(commandLine.AbortDelayMs);
    Settings.BufferSize = Sizing.Current;
    DriverTimeoutMs = commandLine.DriverTimeoutMs;
    CardOptions.Dept = commandLine.Dept;
    CardOptions.Ptm = commandLine.Ptm;
    CardOptions.Digital = commandLine.Digital;

    bool built = false;
    int32_t n = VTAcq().Initialize();
    if (n < 1) {
        if (n == -3)
            error = kVTNoResourceManager;
        else if (n == -8)
            error = kVTNoSystem;
        else if (n == -9)
            error = kVTDriverMemoryError;
        else {
            char text[260] = {};
            error = VTAcq().GetErrorString(n, text, sizeof text) < 0 || text[0] == 0
                        ? std::string("Unknown error")
                        : std::string(text, strnlen(text, sizeof text));
        }
    } else {
        // A card index other than 0 names one system, so the loop runs once however many were
        // found.
        if (commandLine.CardIndex != 0)
            n = 1;
        bool attempted = false;
        for (int32_t i = 0; i < n; ++i) {
            uint32_t handle = 0;
            if (VTAcq().GetSystem(&handle, 0, 0, 0, static_cast<uint32_t>(commandLine.CardIndex)) <
                0)
                continue; // a system that cannot be had is skipped, not retried
            attempted = true;
            std::unique_ptr<VTCard> card;
            try {
                card = MakeCard(handle, Settings);
            } catch (...) {
                card.reset();
            }
            // A maker that throws and one that returns null are treated alike. The loop ends here
            // but earlier cards stay: if the second of three fails, the result is true with one
            // card and the reason in error.
            if (!card) {
                // The handle goes back at once: nobody else would free it.
                VTAcq().FreeSystem(handle);
                char text[128];
                std::snprintf(text, sizeof text, kVTDriverVersionFormat, 4, 50);
                error = text;
                break;
            }
            {
                std::lock_guard lock(cardsMutex_);
                cards_.push_back(std::move(card));
            }
            taken_.push_back(false);
            built = true;
        }
        // Here no handle was obtained at all; a handle whose card failed has left its own reason
        // above.
        if (!attempted) {
            error = kVTAllSystemsInUse;
            built = false;
        }
    }
    std::vector<std::string> names;
    for (const auto& card : cards_)
        names.push_back(card->GetName());
    MakeNamesUnique(names);
    for (size_t i = 0; i < cards_.size(); ++i)
        cards_[i]->SetName(names[i]);
    return built;
}

void VTAcquisitionSystems::MakeNamesUnique(std::vector<std::string>& names) {
    // Later duplicates are numbered from 2 as they are found, and the first gets "-1" only then,
    // so a single name keeps its form: X, Y, X becomes X-1, Y, X-2.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const std::string name = names[i];
        int32_t k = 0;
        for (size_t j = i + 1; j < names.size(); ++j) {
            if (names[j] != name)
                continue;
            ++k;
            names[j] = name + "-" + std::to_string(k + 1);
        }
        if (k > 0)
            names[i] = name + "-1";
    }
}

void VTAcquisitionSystems::FreeSystems() {
    for (auto& slot : cards_) {
        std::unique_ptr<VTCard> card;
        {
            // The card leaves the list under the lock but is destroyed outside it: its capture
            // thread may be waiting for this mutex in GetSystemStartDelay, and ending that thread
            // with the lock held would never finish.
            std::lock_guard lock(cardsMutex_);
            card = std::move(slot);
        }
        const uint32_t handle = card->SystemHandle();
        card.reset(); // the card's threads end before its system goes
        VTAcq().FreeSystem(handle);
    }
    std::lock_guard lock(cardsMutex_);
    cards_.clear();
    taken_.clear();
    cursor_ = 0;
}

bool VTAcquisitionSystems::LockDriverAccess() {
    const zarn::sync::WaitStatus status =
        driverAccess_.lock(static_cast<uint32_t>(DriverTimeoutMs)).status;
    // An abandoned mutex, whose owner ended without releasing it, is held by this caller as well,
    // so both results need UnlockDriverAccess afterwards.
    return status == zarn::sync::WaitStatus::Signaled ||
           status == zarn::sync::WaitStatus::Abandoned;
}

void VTAcquisitionSystems::UnlockDriverAccess() {
    driverAccess_.release();
}

uint32_t VTAcquisitionSystems::GetSystemStartDelay() const {
    uint32_t continuous = 0;
    std::lock_guard lock(cardsMutex_);
    // FreeSystems leaves empty slots while it works, hence the null test.
    for (const auto& card : cards_)
        if (card)
            continuous += card->Control().Direct().IsContinuous() ? 1 : 0;
    if (continuous <= 1)
        return 0;
    // Three continuous systems give 150 ms, four give 200.
    return continuous == 2 ? 80 : 50 * continuous;
}

int32_t VTAcquisitionSystems::OnCaptureDone(uint32_t cardIndex) {
    if (cardIndex < cards_.size() && cards_[cardIndex]->Control().Direct().IsContinuous())
        cards_[cardIndex]->Control().Direct().WakeIfContinuous();
    return 0;
}

VTCard* VTAcquisitionSystems::GetNextCard() {
    // The cursor only moves forward until FreeSystems sets it back to 0, so a card is handed out
    // once.
    while (cursor_ < cards_.size()) {
        const size_t index = cursor_++;
        if (!taken_[index]) {
            taken_[index] = true;
            return cards_[index].get();
        }
    }
    return nullptr;
}

bool VTAcquisitionSystems::HasFreeCard() const {
    for (size_t i = cursor_; i < cards_.size(); ++i)
        if (!taken_[i])
            return true;
    return false;
}

int32_t VTAcquisitionSystems::IndexOf(const VTCard* card) const {
    for (size_t i = 0; i < cards_.size(); ++i)
        if (cards_[i].get() == card)
            return static_cast<int32_t>(i);
    return -1;
}
