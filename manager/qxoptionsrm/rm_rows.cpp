/*
 * Turns one system-state record of the service into a list row and into the texts that the list,
 * its tips and the detail lines show. The functions keep no state and work only on their
 * arguments, so they can be called in any order. Fixed-size text fields are read with a length
 * bound, since a full field need not end in a null.
 */
#include "manager/qxoptionsrm/rm_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zarn::rmpage {

namespace {

// Copies with memcpy, so the record needs no particular alignment. Word 3 starts at offset 12.
uint32_t firmwareWord(const QXSYSTEMSTATE& state, size_t word) {
    uint32_t value = 0;
    std::memcpy(&value, state.FirmwareInfo + 4 * word, sizeof value);
    return value;
}

// Stops at the first null or after `size` characters, whichever comes first.
std::string boundedText(const char* text, size_t size) {
    return std::string(text, strnlen(text, size));
}

} // namespace

bool acceptsSystem(const QXSYSTEMSTATE& s) {
    return s.LookupHandle != 0 && s.BoardCount >= 1 && s.BoardCount <= 50 && s.SampleBits >= 8 &&
           s.SampleBits <= 32 && s.ChannelCount >= 1 && s.ChannelCount <= 100;
}

// Expects a record that acceptsSystem has passed; nothing is checked again here.
RmSystemRow rowFromState(const QXSYSTEMSTATE& s, uint32_t ownProcessId) {
    RmSystemRow row;
    row.handle = s.LookupHandle;
    std::memcpy(row.boardName, s.BoardName, 31);
    // Only 31 characters are copied, so the last place is free for the terminator.
    row.boardName[31] = '\0';
    row.boardType = s.BoardType;
    row.boardCount = s.BoardCount;
    row.channelCount = s.ChannelCount;
    row.memory = s.MaxMemory;
    row.sampleBits = s.SampleBits;
    row.ownerProcessId = s.OwnerProcessId;
    row.state = s.OwnerProcessId == ownProcessId ? 0 : s.State;
    row.activeSlot = int32_t(s.Param81);
    // Slot words are read only for the three slots the record holds; another slot has none.
    const int32_t slot = row.activeSlot == -1 ? 0 : row.activeSlot;
    // Slot -1 reads the words of slot 0, so its option word is word 3 and its version word 19.
    // Slot 2 reads words 5 and 21, and slot 7 gets 0 for both. The validity flag below uses the
    // unmapped number, so -1 gives 0 there.
    const bool slotInRecord = slot >= 0 && slot <= 2;
    row.addonOptionWord = firmwareWord(s, 1);
    row.baseOptionWord = firmwareWord(s, 2);
    row.slotOptionWord = slotInRecord ? firmwareWord(s, 3 + size_t(slot)) : 0;
    row.slotVersion = slotInRecord ? firmwareWord(s, 19 + size_t(slot)) : 0;
    row.addonVersion = firmwareWord(s, 27);
    row.libraryId = uint16_t(firmwareWord(s, 38) & 0xFFFF);
    row.slotValid =
        row.activeSlot >= 0 && row.activeSlot <= 2 ? s.ImageSignatureValid[row.activeSlot] : 0;
    return row;
}

// Units are powers of 1024 and fractions are cut off: 1048575 / 1024 gives "1023 kS", and one and
// a half times 2^30 still gives "1 GS".
std::string memoryText(int64_t m) {
    char text[32];
    if (m >= (int64_t(1) << 30))
        std::snprintf(text, sizeof text, "%d GS", int(m >> 30));
    else if (m >= (int64_t(1) << 20))
        std::snprintf(text, sizeof text, "%d MS", int(m >> 20));
    else if (m >= 1024)
        std::snprintf(text, sizeof text, "%d kS", int(m / 1024));
    else
        std::snprintf(text, sizeof text, "%d", int(m));
    return text;
}

StatusText statusText(const QXSYSTEMSTATE& s, uint32_t ownProcessId) {
    // A system owned by this process counts as free whatever its state, matching the state 0 that
    // rowFromState stores.
    if (s.State == 0 || s.OwnerProcessId == ownProcessId)
        return {"Inactive", "Status: Inactive"};
    if (s.State == kStateLocked64)
        return {"Active64", "Status: Active 64 bit"};
    if (s.State == zarn::qxrm::kStateRemoteInUse)
        return {"Remote", "Status: Remote"};
    return {"Active", "Status: Active"};
}

std::string handleTip(const QXSYSTEMSTATE& s) {
    if (s.LookupHandle & kRemoteHandleBit)
        return "IP Address: " + boundedText(s.RemoteAddress, sizeof s.RemoteAddress);
    return "Handle: " + std::to_string(s.LookupHandle);
}

std::string serialTip(const QXSYSTEMSTATE& s) {
    const std::string first = boundedText(s.SerialNumber[0], 32);
    // A single board needs no number; with more, each board gets its own line, counted from 1.
    if (s.BoardCount <= 1)
        return "S/N #: " + first;
    std::string tip = "Board 1 S/N #: " + first;
    // The record holds the serial numbers of at most 16 boards.
    const uint32_t boards = std::min<uint32_t>(s.BoardCount, 16);
    for (uint32_t k = 2; k <= boards; ++k)
        tip +=
            "\r\nBoard " + std::to_string(k) + " S/N #: " + boundedText(s.SerialNumber[k - 1], 32);
    return tip;
}

// The words bring their own leading space, so 1 gives "1 board" and 0 gives "0 boards".
std::string countText(uint32_t count, const char* singular, const char* plural) {
    return std::to_string(count) + (count == 1 ? singular : plural);
}

std::string ownerText(const QXSYSTEMSTATE& s) {
    char text[400];
    const std::string owner = boundedText(s.OwnerText, sizeof s.OwnerText);
    if (s.OwnerProcessId == 0)
        std::snprintf(text, sizeof text, "\nOwner: %s", owner.c_str());
    else
        std::snprintf(text, sizeof text, "\nOwner: %s   Process ID:  %d", owner.c_str(),
                      int(s.OwnerProcessId));
    return text;
}

std::string activeTimeText(const QXSYSTEMSTATE& s) {
    if (s.LockHours == 0 && s.LockMinutes == 0 && s.LockSeconds == 0 && s.LockMilliseconds == 0)
        return {};
    char text[128];
    std::snprintf(text, sizeof text, "Active for: %d hrs %d minutes %d seconds %d ms",
                  int(s.LockHours), int(s.LockMinutes), int(s.LockSeconds),
                  int(s.LockMilliseconds));
    return text;
}

uint32_t leadingNumber(const std::string& text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // Clamping at each digit keeps the 64-bit product from overflowing however long the text
        // is: "4294967296" gives 4294967295, and further digits leave it there. "300s" stops at
        // the letter and gives 300.
        value = std::min<uint64_t>(value * 10 + uint64_t(c - '0'), 0xFFFFFFFFu);
    }
    return uint32_t(value);
}

} // namespace zarn::rmpage
