/*
 * Builds the XML tree of the emulated boards, turns it into text or saves it to disk, and counts
 * the marked boards of an existing file. fillDocument makes the root and a section for each width
 * with a nonzero count, and addBoard fills each board from the constant tables. virtualSystemsText
 * and writeVirtualSystems both go through fillDocument, so text and file come from the same tree.
 * The tables, the section names and WidthCounts share one index, the position in kVirtualWidths,
 * so a change to the widths has to reach all of them.
 */
#include "manager/qxoptionsrm/virtual_systems_file.h"

#include "boards/userspace/xmldoc/xml_document.h"
#include "platform/paths/paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <strings.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zarn::rmpage {

namespace {

// Used for writing and for recognizing sections on reading, so a renamed entry would no longer
// match the sections of existing files.
constexpr const char* kSectionNames[] = {"Eight", "Twelve", "Fourteen", "Sixteen"};

using Pair = std::pair<int64_t, uint32_t>;

// The index is not checked: w must be a position in kVirtualWidths. The reference stays valid
// because the tables are static.
const std::vector<Pair>& inputRanges(size_t w) {
    static const std::vector<Pair> ranges[] = {
        {{200, 1}, {400, 3}, {1000, 3}, {2000, 3}, {4000, 3}, {8000, 2}, {10000, 5}, {20000, 1}},
        {{200, 3}, {400, 3}, {1000, 3}, {2000, 3}, {4000, 3}, {10000, 6}},
        {{200, 3}, {400, 3}, {1000, 3}, {2000, 3}, {4000, 3}, {10000, 5}},
        {{100, 3}, {200, 3}, {400, 3}, {1000, 3}, {2000, 3}, {4000, 3}, {10000, 7}, {20000, 3}}};
    return ranges[w];
}

// Gives every rate the same second value, for the widths whose rates do not differ in it.
std::vector<Pair> withMask(std::initializer_list<int64_t> rates, uint32_t mask) {
    std::vector<Pair> out;
    for (int64_t r : rates)
        out.emplace_back(r, mask);
    return out;
}

// The highest rate has to stay first in each list, because addBoard derives the signal frequency
// from front().
const std::vector<Pair>& sampleRates(size_t w) {
    static const std::vector<Pair> rates[] = {
        {{2000000000, 1},
         {1000000000, 3},
         {500000000, 3},
         {250000000, 3},
         {200000000, 1},
         {125000000, 2},
         {100000000, 3},
         {50000000, 2},
         {40000000, 1},
         {20000000, 3},
         {10000000, 1},
         {5000000, 1},
         {2000000, 3},
         {1000000, 3},
         {500000, 3},
         {200000, 3},
         {100000, 1}},
        {{400000000, 1},
         {200000000, 3},
         {100000000, 3},
         {50000000, 3},
         {25000000, 3},
         {20000000, 3},
         {10000000, 3},
         {5000000, 3},
         {2000000, 3},
         {1000000, 3},
         {500000, 3},
         {200000, 3},
         {100000, 3},
         {50000, 3}},
        withMask({125000000, 100000000, 50000000, 20000000, 10000000, 5000000, 2000000, 1000000,
                  500000, 200000, 100000, 50000},
                 15),
        withMask({10000000, 5000000, 2500000, 1000000, 500000, 200000, 100000, 50000, 20000, 10000,
                  5000, 2000, 1000},
                 2)};
    return rates[w];
}

struct ChannelSignal {
    const char* type;
    uint32_t amplitude, noise;
};
// Channel 1 takes the first entry, so a two-channel board gets the first sine and the first
// triangle, and an eight-channel board uses the whole table.
constexpr ChannelSignal kSignals[] = {
    {"sine", 1800, 10}, {"triangle", 3400, 14}, {"square", 900, 12},  {"twotone", 1600, 16},
    {"sine", 1600, 12}, {"triangle", 1800, 8},  {"square", 1600, 10}, {"twotone", 950, 14}};

// AddChild's result serves as a one-based position, hence the minus one to reach the node just
// added. The parent keeps the node; callers must not delete it.
CXmlNode* addChild(CXmlNode* parent, const std::string& name) {
    return parent->GetChild(parent->AddChild(name) - 1);
}

// Numbers start at 1 in each section, so two 8-bit boards become QxDemo8-1 and QxDemo8-2. Ranges
// and rates are stored as attributes named by their value, such as _200, with the underscore in
// front because an XML name cannot begin with a digit.
void addBoard(CXmlNode* section, size_t w, uint32_t number) {
    const uint32_t bits = kVirtualWidths[w];
    CXmlNode* board =
        addChild(section, "QxDemo" + std::to_string(bits) + "-" + std::to_string(number));
    const uint32_t channels = virtualChannelCount(bits);
    board->AddAttribute("BoardName", virtualBoardName(bits));
    board->AddAttribute("Channels", std::to_string(channels));
    CXmlNode* caps = addChild(board, "Caps");
    CXmlNode* ranges = addChild(caps, "InputRanges");
    for (const auto& [range, flags] : inputRanges(w))
        ranges->AddAttribute("_" + std::to_string(range), std::to_string(flags));
    CXmlNode* rates = addChild(caps, "SampleRates");
    for (const auto& [rate, modes] : sampleRates(w))
        rates->AddAttribute("_" + std::to_string(rate), std::to_string(modes));
    addChild(caps, "Trigger")->AddAttribute("Sensitivity", "10");
    // The cast drops the fraction: the 8-bit list starts at 2000000000, which gives 2674511, and
    // the 16-bit list at 10000000, which gives 13372.
    const int64_t frequency = int64_t(double(sampleRates(w).front().first) / 747.8);
    for (uint32_t c = 1; c <= channels; ++c) {
        char name[16];
        std::snprintf(name, sizeof name, "Chan%02u", c);
        CXmlNode* channel = addChild(board, name);
        // The channel count is at most 8, so c % 12 equals c here and the index runs from 0 to 7,
        // inside the table.
        const ChannelSignal& s = kSignals[(c % 12) - 1];
        // Held as a std::string so that the comparisons below compare the text and not the
        // pointers.
        const std::string type = s.type;
        channel->AddAttribute("Type", type);
        channel->AddAttribute("Frequency", std::to_string(frequency));
        channel->AddAttribute("Amplitude", std::to_string(s.amplitude));
        channel->AddAttribute("Noise", std::to_string(s.noise));
        channel->AddAttribute("Offset", "0");
        channel->AddAttribute("Phase", "0");
        if (type == "sine") {
            channel->AddAttribute("ModFrequency", "0");
            channel->AddAttribute("ModAmplitude", "0");
        } else if (type == "triangle") {
            channel->AddAttribute("Duty", "50");
        } else if (type == "square") {
            channel->AddAttribute("Duty", "50");
            channel->AddAttribute("RiseTime", "32");
            channel->AddAttribute("FallTime", "2");
            channel->AddAttribute("HighRing", "48");
            channel->AddAttribute("LowRing", "16");
        } else {
            // The remaining type, twotone, falls to channels 4 and 8, which only 14-bit boards
            // have. Their base frequency is 125000000 / 747.8, cut to 167156, so the second tone
            // is 177156.
            channel->AddAttribute("Frequency2", std::to_string(frequency + 10000));
        }
    }
}

// The tree is built under a local owner and handed to the document only when complete; the
// document owns it from then on.
void fillDocument(CXmlDocument& document, const WidthCounts& boards) {
    auto root = std::make_unique<CXmlNode>(nullptr, "Systems");
    for (size_t w = 0; w < kVirtualWidths.size(); ++w) {
        // A width without boards gets no section at all, which persistedBoards reads back as zero.
        if (boards[w] == 0)
            continue;
        CXmlNode* section = addChild(root.get(), kSectionNames[w]);
        for (uint32_t b = 1; b <= boards[w]; ++b)
            addBoard(section, w, b);
    }
    document.SetRoot(std::move(root));
}

} // namespace

// A width added to kVirtualWidths needs a case here as well, since addBoard passes the result on
// without checking for null.
const char* virtualBoardName(uint32_t bits) {
    switch (bits) {
    case 8:
        return "QxDemo 8-bit";
    case 12:
        return "QxDemo 12-bit";
    case 14:
        return "QxDemo 14-bit";
    case 16:
        return "QxDemo 16-bit";
    default:
        return nullptr;
    }
}

// Every value other than 14 gives 2, including widths that are not in kVirtualWidths.
uint32_t virtualChannelCount(uint32_t bits) {
    return bits == 14 ? 8 : 2;
}

// With ZarnDir set to /opt/zarn the result is /opt/zarn/Zarn_VS.xml; a trailing slash in the value
// is not doubled. An empty value gives the bare name, as an unset one does.
std::string virtualSystemsPath() {
    const char* dir = std::getenv("ZarnDir");
    if (dir == nullptr)
        return "Zarn_VS.xml";
    std::string folder = dir;
    if (zarn::paths::isWindowsForm(folder)) {
        std::string posix;
        // When the conversion fails, the value is used as it stands.
        if (zarn::paths::toPosix(folder, posix) == zarn::paths::Error::Success)
            folder = posix;
    }
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "Zarn_VS.xml";
}

WidthCounts persistedBoards(const std::string& path) {
    WidthCounts counts{};
    std::error_code error;
    // Only a definite absence returns early. If the check itself fails, error is set and the
    // document is opened all the same.
    if (!std::filesystem::exists(path, error) && !error)
        return counts;
    CXmlDocument document(path);
    CXmlNode* root = document.GetRoot();
    // A null root ends the loop before its first pass and leaves the counts at zero. Sections that
    // repeat a name add to the same count.
    for (size_t i = 0; root != nullptr && i < root->GetChildCount(); ++i) {
        const CXmlNode* section = root->GetChild(i);
        const std::string name = section->Name();
        for (size_t w = 0; w < kVirtualWidths.size(); ++w) {
            // Case is ignored, so EIGHT counts as Eight; a section with an unknown name matches no
            // width and is skipped.
            if (strcasecmp(name.c_str(), kSectionNames[w]) != 0)
                continue;
            for (size_t b = 0; b < section->GetChildCount(); ++b) {
                const CXmlAttribute* persist = section->GetChild(b)->FindAttribute("Persist");
                if (persist != nullptr && persist->GetValueAsInt() == 1)
                    ++counts[w];
            }
        }
    }
    return counts; // the document is released unmarked: nothing is written
}

std::string virtualSystemsText(const WidthCounts& boards) {
    CXmlDocument document;
    fillDocument(document, boards);
    return document.Serialize();
}

bool writeVirtualSystems(const std::string& path, const WidthCounts& boards) {
    // The new content goes to a temporary file beside the old one and replaces it in one step,
    // so a failed write never leaves a half-written or missing file behind.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    std::error_code ignored;
    // Clears a leftover from an earlier process that had the same process id, so the document does
    // not start on an old file.
    std::filesystem::remove(temporary, ignored);
    {
        CXmlDocument document(temporary);
        fillDocument(document, boards);
        // Must come before Close, since a document without this mark is released without being
        // written.
        document.SetSaveOnClose(true);
        if (!document.Close()) {
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    // The block above has ended, so the document is closed and destroyed before its file is moved.
    // Both names lie in the same directory, which lets the rename replace the old file in one
    // step.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

} // namespace zarn::rmpage
