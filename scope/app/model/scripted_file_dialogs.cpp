/*
 * Reports whether prompts answer the file dialogs, and completes file names purely as text,
 * without looking at the disk.
 */
#include "scope/app/model/scripted_file_dialogs.h"

#include "platform/ui/core/file_dialog.h"

#include <filesystem>

bool VTScriptedFileDialogs() {
    return CFileDialog::AnsweredByPrompts();
}

std::string VTCompleteFileName(const std::string& name, const std::string& folder,
                               const std::string& extension) {
    // "a/../rec" with folder "/d" and extension "sig" becomes "/d/rec.sig".
    std::filesystem::path path(name);
    if (path.is_relative() && !folder.empty())
        path = std::filesystem::path(folder) / path;
    if (!path.has_extension())
        path += "." + extension;
    return path.lexically_normal().string();
}
