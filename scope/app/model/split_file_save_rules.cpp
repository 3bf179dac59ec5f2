/*
 * Works out the numbers and texts of a split save. SetChannel() stores the capture, Recompute()
 * derives file size, file count and files per folder from the typed texts, and CheckFreeSpace()
 * and BuildComment() build on that count, so they must run after it. MakeParam() then copies the
 * state into the record the save uses. Automatic mode ties files per folder to the maximum until a
 * smaller number is typed or a spin step is taken.
 */
#include "scope/app/model/file_strings.h"
#include "scope/app/model/split_file_save.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

// Reads the leading number and ignores the rest; text without one gives 0, which Recompute()
// raises to its minimum.
int64_t parse(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

void appendPart(std::string& comment, const std::string& part) {
    if (!comment.empty())
        comment += ", ";
    comment += part;
}

} // namespace

void VTSplitFileSaveRules::SetChannel(bool multiRecord, int32_t records, int64_t recordLength,
                                      int64_t sampleSize) {
    multi_ = multiRecord;
    records_ = std::max(1, records);
    length_ = std::max<int64_t>(0, recordLength);
    sampleSize_ = std::max<int64_t>(1, sampleSize);
}

void VTSplitFileSaveRules::Recompute(const std::string& fileSizeText,
                                     const std::string& perFolderText, int64_t capacity) {
    fileSize_ = std::clamp(parse(fileSizeText), kSplitMinFileSize, kSplitMaxFileSize);
    fileSize_ = multi_ ? length_ : std::min(fileSize_, length_);
    perFolder_ = parse(perFolderText);
    if (perFolder_ < 2)
        perFolder_ = 1;
    if (multi_) {
        files_ = records_;
        perFolder_ = std::min<int64_t>(perFolder_, records_);
        maximum_ = std::min<int64_t>(capacity, records_);
    } else {
        // Rounds up so the rest gets its own file: 10000 samples at 4096 give (10000 + 4095) /
        // 4096 = 3 files. The file size is 0 only for an empty record, which yields no files.
        files_ = fileSize_ > 0 ? (length_ + fileSize_ - 1) / fileSize_ : 0;
        perFolder_ = std::min(perFolder_, files_);
        maximum_ = std::min(capacity, files_);
    }
    perFolder_ = std::min(perFolder_, capacity);
    if (automatic_)
        perFolder_ = maximum_;
    // Reaching the maximum by hand switches automatic mode on, so the count follows later changes
    // of file size.
    if (perFolder_ == maximum_)
        automatic_ = true;
}

void VTSplitFileSaveRules::LeftPerFolder(const std::string& perFolderText) {
    automatic_ = parse(perFolderText) >= maximum_;
}

void VTSplitFileSaveRules::SpinFileSize(int delta) {
    int64_t v = delta < 0 ? fileSize_ * 2 : delta > 0 ? fileSize_ / 2 : fileSize_;
    fileSize_ = std::clamp(v, kSplitMinFileSize, kSplitMaxFileSize);
}

void VTSplitFileSaveRules::SpinPerFolder(int delta) {
    // With 3 files and room for them, a step up from 3 gives 6, which Recompute() cuts to 3 and
    // turns back to automatic; a step down gives 1 and stays manual.
    int64_t v = delta < 0 ? perFolder_ * 2 : delta > 0 ? perFolder_ / 2 : perFolder_;
    perFolder_ = std::clamp<int64_t>(v, 1, 4294967295LL);
    automatic_ = false;
}

int64_t VTSplitFileSaveRules::CheckFreeSpace(int64_t freeBytes, int64_t clusterBytes) {
    // Bytes, not samples: the samples in the card's size and the header with its slack.
    int64_t perFile = fileSize_ * sampleSize_ + 4608;
    // Rounds up to whole clusters: 4096 samples of 2 bytes make 12800 bytes, which take four
    // clusters of 4096, or 16384.
    if (clusterBytes > 0)
        perFile = (perFile + clusterBytes - 1) / clusterBytes * clusterBytes;
    if (freeBytes >= perFile * files_)
        fit_ = -1;
    else
        fit_ = std::max<int64_t>(0, freeBytes) / perFile;
    return fit_;
}

void VTSplitFileSaveRules::BuildComment(const CommentChoice& c) {
    std::string comment;
    if (c.withDirectory)
        appendPart(comment, c.directoryPrefix);
    if (c.withFile)
        appendPart(comment, c.filePrefix);
    std::string sequence;
    if (c.sequence) {
        const std::string total = std::to_string(files_);
        std::string first = "1";
        // Pads to the width of the total, as MakeSplitName() does: 12 files give "File 01 of 12".
        first.insert(0, total.size() > 1 ? total.size() - 1 : 0, '0');
        sequence = "File " + first + " of " + total;
    }
    // The separator the saved files put before the sequence text, counted in the limits.
    const size_t separator = 2;
    if (c.custom) {
        // The custom text is what gets shortened. With comment "AA" and sequence "File 01 of 12"
        // it may take 255 - 2 - 13 - 2 - 2 = 236 characters, and the joined text ends at exactly
        // 255.
        const int64_t room = 255 - int64_t(comment.size()) - int64_t(sequence.size()) -
                             int64_t(comment.empty() ? 0 : separator) -
                             int64_t(sequence.empty() ? 0 : separator);
        const std::string custom = c.customText.substr(0, size_t(std::max<int64_t>(0, room)));
        comment = comment.empty() ? custom : custom + ", " + comment;
    }
    if (!c.withDirectory && !c.withFile && !c.sequence && !c.custom)
        comment = VTFileString(IDS_SIG_DEFAULT_COMMENT);
    if (!sequence.empty() && !comment.empty())
        sequence = ", " + sequence;
    const size_t limit = 255 > sequence.size() ? 255 - sequence.size() : 0;
    if (comment.size() > limit)
        comment.resize(limit);
    comment_ = comment;
    sequence_ = sequence;
}

std::string VTSplitFileSaveRules::FolderOf(const std::string& folder,
                                           const std::string& directoryPrefix, bool appendChannel) {
    std::string path = folder;
    if (path == "." || path.rfind("./", 0) == 0) {
        std::error_code ec;
        path = std::filesystem::current_path(ec).string() + "/" +
               path.substr(std::min<size_t>(2, path.size())) + "/";
    }
    path += "/" + directoryPrefix + (appendChannel ? "_CH%02d" : "") + "/";
    for (size_t at = path.find("//"); at != std::string::npos; at = path.find("//", at))
        path.erase(at, 1);
    return path;
}

VTSplitFileSaveParam VTSplitFileSaveRules::MakeParam(const std::string& folder,
                                                     const std::string& directoryPrefix,
                                                     const std::string& filePrefix,
                                                     bool appendChannel, bool sequence) const {
    VTSplitFileSaveParam p;
    p.FolderPath = FolderOf(folder, directoryPrefix, appendChannel);
    // The "%02d" stays literal here; FormatNames() fills in the number for a channel.
    p.DirectoryPrefix = directoryPrefix + (appendChannel ? "_CH%02d" : "");
    p.FilePrefix = filePrefix;
    p.FilesPerFolder = perFolder_;
    p.FileSize = fileSize_;
    p.FilesToCreate = files_;
    p.Comment = comment_;
    p.IncludeSequence = sequence;
    return p;
}
