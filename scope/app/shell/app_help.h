#pragma once
// The application's HTML help: pages in a help folder, opened with the desktop's handler
// (the prompt layer's shell open, which scripted runs log). Help command 15 (and the older
// context command 1) opens the page of a topic, "<topic in hex>.html" ("2015A.html"), or the
// contents when the topic has no page of its own; command 11 and every other command open the
// contents, "index.html". When the folder has neither, the user is told that help could not be
// started.

#include <cstdint>
#include <filesystem>
#include <memory>

class VTHtmlHelp {
public:
    static constexpr uint32_t kHelpContext = 15;
    static constexpr uint32_t kOldHelpContext = 1;
    static constexpr uint32_t kHelpFinder = 11;

    explicit VTHtmlHelp(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // The installation's help folder: share/velotrace/help beside the program's bin/.
    static std::filesystem::path InstalledFolder();

    // The page a request opens; empty when the folder has none for it.
    std::filesystem::path Page(uint32_t command, uint32_t topic) const;
    // Opens that page; false (after telling the user) when there is none or it cannot start.
    bool Open(uint32_t command, uint32_t topic) const;

private:
    std::filesystem::path folder_;
};

// Routes the help requests of the property pages, the views' dialogs and the "New" dialog to
// `help`; null leaves them without help again.
void VTInstallHtmlHelp(std::shared_ptr<const VTHtmlHelp> help);
