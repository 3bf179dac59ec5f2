/*
 * Gives each save a progress object from one process-wide factory, or a silent one, so callers
 * need no null test.
 */
#include "scope/app/model/save_progress.h"

#include <utility>

namespace {

class SilentProgress : public IVTSaveProgress {
public:
    void SetPercent(int) override {}
    void SetText(const std::string&) override {}
    bool Cancelled() override { return false; }
    void Close() override {}
};

// A local static is built on first use, so the order of static initialisation does not matter.
VTSaveProgressFactory& installed() {
    static VTSaveProgressFactory factory;
    return factory;
}

} // namespace

void VTSetSaveProgressFactory(VTSaveProgressFactory factory) {
    installed() = std::move(factory);
}

std::unique_ptr<IVTSaveProgress> VTOpenSaveProgress(const std::string& title,
                                                    const std::string& message) {
    std::unique_ptr<IVTSaveProgress> progress;
    if (installed())
        progress = installed()(title, message);
    // Also covers an installed factory that answers null.
    if (!progress)
        progress = std::make_unique<SilentProgress>();
    return progress;
}
