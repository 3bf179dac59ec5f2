#pragma once
// The progress a long save shows while it runs on the user-interface thread: a title and a
// message, a percentage, a changing text and Cancel. The application installs its wait dialog
// as the factory; without one (programs and tests without the shell) a save shows nothing and
// runs to its end.

#include <functional>
#include <memory>
#include <string>

class IVTSaveProgress {
public:
    virtual ~IVTSaveProgress() = default;
    virtual void SetPercent(int percent) = 0;
    virtual void SetText(const std::string& text) = 0;
    // Handles the waiting messages; true once the user cancelled or the application quits.
    virtual bool Cancelled() = 0;
    virtual void Close() = 0;
};

using VTSaveProgressFactory = std::function<std::unique_ptr<IVTSaveProgress>(
    const std::string& title, const std::string& message)>;

// An empty factory brings the silent default back.
void VTSetSaveProgressFactory(VTSaveProgressFactory factory);
// The installed progress, open with its texts; never null.
std::unique_ptr<IVTSaveProgress> VTOpenSaveProgress(const std::string& title,
                                                    const std::string& message = {});
