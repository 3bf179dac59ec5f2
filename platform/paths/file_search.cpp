/*
 * Runs a wildcard search over a snapshot of one folder. first() splits the pattern into a folder
 * and a name part, has listFolder collect the matching names, and hands over to next(), which
 * describes entries one at a time as they are asked for. A null state_ means that no search is
 * open, so next() then answers NoMoreFiles.
 */
#include "platform/paths/folder_listing.h"
#include "platform/paths/paths.h"

namespace zarn::paths {

struct FileSearch::State {
    detail::FolderListing listing;
    size_t next = 0;
};

FileSearch::FileSearch() = default;
FileSearch::FileSearch(FileSearch&&) noexcept = default;
FileSearch& FileSearch::operator=(FileSearch&&) noexcept = default;
FileSearch::~FileSearch() = default;

Error FileSearch::first(std::string_view pattern, FindData& out) {
    end();
    std::string posix;
    if (const Error e = toPosix(pattern, posix); e != Error::Success)
        return e;
    const size_t slash = posix.rfind('/');
    const std::string folderPart = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : posix.substr(0, slash);
    const std::string namePattern = slash == std::string::npos ? posix : posix.substr(slash + 1);
    // listFolder takes an empty pattern as matching everything, so it must not get that far.
    if (namePattern.empty())
        return Error::FileNotFound;

    Resolved folder;
    if (const Error e = resolve(folderPart, folder); e != Error::Success)
        return e;
    if (!folder.exists)
        return Error::PathNotFound;
    auto state = std::make_unique<State>();
    if (const Error e = detail::listFolder(folder.path, namePattern, true, state->listing);
        e != Error::Success)
        return e;
    state_ = std::move(state);
    const Error e = next(out);
    if (e == Error::Success)
        return e;
    // A failed first() leaves no search open. If nothing matched, or every match has since gone,
    // the answer is FileNotFound.
    end();
    return e == Error::NoMoreFiles ? Error::FileNotFound : e;
}

Error FileSearch::next(FindData& out) {
    if (!state_)
        return Error::NoMoreFiles;
    const auto& entries = state_->listing.entries;
    while (state_->next < entries.size()) {
        const Error e = detail::describeEntry(state_->listing, entries[state_->next], out);
        if (e == Error::FileNotFound) {
            ++state_->next; // removed since the folder was read: not answered
            continue;
        }
        // The position is not advanced here, so another next() tries the same entry again.
        if (e != Error::Success)
            return e;
        ++state_->next;
        return Error::Success;
    }
    return Error::NoMoreFiles;
}

void FileSearch::end() {
    state_.reset();
}

} // namespace zarn::paths
