#pragma once
// The acquisition systems the application opens at start-up: one card per system, locked for
// this process through the acquisition API, named uniquely, with the per-system buffer size;
// the driver-access mutex that keeps the calls of several systems (and of several copies of
// the application) from interleaving; and the freeing of the systems at exit.

#include "platform/sync/waitable.h"
#include "scope/app/model/capture_environment.h"
#include "scope/app/model/card_acquisition.h"
#include "scope/app/shell/buffer_sizing.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VTCard;
class VTCommandLineInfo;

class VTAcquisitionSystems {
public:
    // Builds a card for a locked system handle; throws (anything) when the system is not
    // usable. Tests put a card maker of their own.
    using CardMaker =
        std::function<std::unique_ptr<VTCard>(uint32_t handle, const VTCaptureSettings& settings)>;

    explicit VTAcquisitionSystems(VTCaptureUi* ui = nullptr);
    ~VTAcquisitionSystems();
    VTAcquisitionSystems(const VTAcquisitionSystems&) = delete;
    VTAcquisitionSystems& operator=(const VTAcquisitionSystems&) = delete;

    // The waveform buffer class must be creatable; then the systems are opened and the buffer
    // sizes set. False with the reason in `error` when the application cannot go on.
    bool InitAcquisition(const VTCommandLineInfo& commandLine, std::string& error);
    // Opens the systems (only the one of a card index other than 0); true when at least one
    // card was built. `error` tells why a system is missing.
    bool EnumerateSystems(const VTCommandLineInfo& commandLine, std::string& error);
    void FreeSystems();
    // Where the cards' messages go (before the systems are opened).
    void SetUi(VTCaptureUi* ui) { ui_ = ui; }

    void SetBufferSize(int64_t size) { Sizing.SetBufferSize(size); }
    void RaiseMinBufferSize(int64_t size) { Sizing.RaiseMinBufferSize(size); }
    int64_t BufferSize() const { return Sizing.Current; }

    bool LockDriverAccess();
    void UnlockDriverAccess();
    // The pause before a start while several systems capture continuously: 0, 80 ms for two,
    // 50 ms per system for more.
    uint32_t GetSystemStartDelay() const;
    // The capture-done message of a card: wakes its continuous capture.
    int32_t OnCaptureDone(uint32_t cardIndex);
    // The next card without a document, from the card cursor on; null when none is left.
    VTCard* GetNextCard();
    // Whether a card without a document is left from the card cursor on.
    bool HasFreeCard() const;
    VTCard* Card(size_t index) const {
        return index < cards_.size() ? cards_[index].get() : nullptr;
    }
    size_t CardCount() const { return cards_.size(); }
    int32_t IndexOf(const VTCard* card) const;
    static constexpr int32_t GetMaxFilesPerFolder() { return 65000; }

    // Gives every card a unique name: X, X, X become.
    static void MakeNamesUnique(std::vector<std::string>& names);

    VTBufferSizing Sizing;
    VTCaptureSettings Settings; // what each card's capture control is built with
    VTCardOptions CardOptions;  // "dept", "ptm" and "digital" of the command line
    CardMaker MakeCard;
    int32_t DriverTimeoutMs = 100;

private:
    VTCaptureUi* ui_;
    // Guards the card list against the capture threads that count continuous systems
    // while the systems are freed.
    mutable std::mutex cardsMutex_;
    std::vector<std::unique_ptr<VTCard>> cards_;
    std::vector<bool> taken_; // the card has its system document
    size_t cursor_ = 0;
    zarn::sync::Mutex driverAccess_;
};
