#pragma once
// One hive file on disk, shared by every process that uses it.
//
// Every reading takes a shared flock on "<hive>.lock" beside the file, every change an
// exclusive one; a change reads the current file, applies itself to a copy of the tree and
// writes a temporary file in the same folder that is synced and renamed over the hive, so a
// reader sees the old or the new hive whole and concurrent writers lose nothing.
//
// Parsed trees are cached in the process, keyed by the file's inode, size and mtime (ns).
// A writer moves the mtime strictly forward, so a reused inode of the same size cannot pass
// for the tree it replaced.

#include "platform/registry/key_tree.h"
#include "platform/registry/reg_text.h"
#include "platform/registry/registry.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace zarn::reg::detail {

// Which hive a file holds: the machine file also holds HKCR (its SOFTWARE\Classes).
enum class Store { Machine, User };

Store storeOf(Hive hive);
// The path of a key inside its store's tree (HKCR keys lie below SOFTWARE\Classes).
KeyPath storagePath(Hive hive, KeyPath path);

class HiveFile {
public:
    HiveFile(std::filesystem::path file, Store store) : file_(std::move(file)), store_(store) {}

    // The current tree; a missing file is an empty hive. InvalidData for a file that cannot
    // be read as a hive, AccessDenied when it cannot be read at all.
    Result read(std::shared_ptr<const Key>& tree) const;

    // Runs `change` on a copy of the current tree and writes it back if `changed` was set.
    // A file that cannot be read as a hive is left as it is and the change refused.
    using Change = std::function<Result(Key& root, bool& changed)>;
    Result modify(const Change& change) const;

private:
    Result load(std::shared_ptr<const Key>& tree) const;
    Result write(std::shared_ptr<const Key> root) const;

    std::filesystem::path file_;
    Store store_;
};

// Applies one parsed edit to a hive's root; the edit's path is already below that root.
Result applyEdit(Key& root, const Edit& edit, bool& changed);

// Applies a file's edits in order. Deleting what is not there is no error (as in regedit);
// the first other failure stops and is returned.
Result applyEdits(Key& root, const std::vector<Edit>& edits, bool& changed);

// The hive's text as it is stored.
std::string hiveText(const Key& root, Store store);

} // namespace zarn::reg::detail
