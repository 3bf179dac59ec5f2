/*
 * Walks a folder tree depth first and collects the entries that pass the pattern lists in the
 * options. searchTree checks the root, then a TreeSearch calls itself for each folder it enters
 * and appends matches straight to the caller's vector. A folder that fails does not end the walk:
 * the first error is remembered and returned at the end, beside the matches found elsewhere.
 */
#include "platform/paths/folder_listing.h"
#include "platform/paths/paths.h"

#include <sys/stat.h>

namespace zarn::paths {
namespace {

class TreeSearch {
public:
    TreeSearch(const TreeSearchOptions& options, std::vector<TreeMatch>& out)
        : options_(options), out_(out) {}

    // Searches one folder; its error becomes the answer unless an earlier one was kept.
    void searchFolder(const std::filesystem::path& folder) {
        detail::FolderListing listing;
        if (const Error e = detail::listFolder(folder, "", false, listing); e != Error::Success) {
            keep(e);
            return;
        }
        for (const detail::ListedEntry& entry : listing.entries) {
            // Asked before each entry, so after a stop every level of the recursion returns at its
            // next entry. Matches found so far stay in out_.
            if (stopped())
                return;
            FindData data;
            const Error e = detail::describeEntry(listing, entry, data);
            // The entry vanished after the folder was listed, which is no error for the search.
            if (e == Error::FileNotFound)
                continue;
            // Gives up the rest of this folder; the caller one level up goes on with its next
            // entry.
            if (e != Error::Success) {
                keep(e);
                return;
            }
            // An excluded folder is neither listed nor entered, so nothing below it can match.
            if (data.folder) {
                if (matchPatternList(data.name, options_.excludeFolders))
                    continue;
                if (options_.listFolders)
                    out_.push_back({data, folder});
                // Links are not followed, as one that points to a folder above would make the
                // recursion endless.
                if (options_.recurse && !isLink(data.diskPath))
                    searchFolder(data.diskPath);
                continue;
            }
            if (matchPatternList(data.name, options_.include) &&
                !matchPatternList(data.name, options_.exclude))
                out_.push_back({std::move(data), folder});
        }
    }

    Error result() const { return error_; }

private:
    static bool isLink(const std::filesystem::path& path) {
        struct stat st {};
        // A path that cannot be examined counts as a link, which keeps the search out of it.
        return ::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode);
    }
    bool stopped() const { return options_.stop != nullptr && options_.stop->load(); }
    void keep(Error e) {
        if (error_ == Error::Success)
            error_ = e;
    }

    // Held by reference, so the options and the vector must outlive this object.
    const TreeSearchOptions& options_;
    std::vector<TreeMatch>& out_;
    Error error_ = Error::Success;
};

} // namespace

Error searchTree(const TreeSearchOptions& options, std::vector<TreeMatch>& out) {
    out.clear();
    Resolved root;
    if (const Error e = resolve(options.root, root); e != Error::Success)
        return e;
    struct stat st {};
    // stat follows links, so the root itself may be a link to a folder, unlike the folders below
    // it.
    if (!root.exists || ::stat(root.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Error::PathNotFound;
    TreeSearch search(options, out);
    search.searchFolder(root.path);
    return search.result();
}

} // namespace zarn::paths
