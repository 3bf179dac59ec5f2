/*
 * Implements a tree of typed settings and the text forms their values are stored in. Groups pass
 * Save and Load on to their children; a leaf converts its value to or from text and reaches the
 * storage through SaveText and LoadText, with the parent's full name as section and its own name
 * as key. Two flags travel from a leaf up to the root: modified decides what is saved, loaded
 * records that a value came from a storage. A leaf that finds no text keeps the value it has.
 */
#include "scope/app/model/setting_values.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace {

[[noreturn]] void illegalAccess() {
    throw CZarnSettingException(30);
}

// Takes int64_t so that the integer leaves can share it; a uint8_t is widened and printed as a
// number, not as a character. The longest result, "-9223372036854775808", has 20 characters and
// fits the buffer.
std::string decimal(int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

} // namespace

// --- Text forms --------------------------------------------------------------------------

namespace vtsetting {

// Reads blanks, one optional sign and then digits up to the first other character: "12px" gives
// 12, while "" and "abc" give 0. Numbers out of range are clamped to the nearest int64_t limit
// instead of wrapping.
int64_t ParseDecimal(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const unsigned digit = static_cast<unsigned>(text[at] - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently. With magnitude
        // 1844674407370955161 the digit 5 still fits and 6 does not. Once set, the flag stays set,
        // so further digits cannot undo the clamping.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
    // The negative range reaches one further than the positive one, hence the + 1. Negating in
    // unsigned arithmetic lets 9223372036854775808 become the minimum without signed overflow.
    if (negative)
        return overflow || magnitude > kMaxPositive + 1 ? std::numeric_limits<int64_t>::min()
                                                        : static_cast<int64_t>(0 - magnitude);
    return overflow || magnitude > kMaxPositive ? std::numeric_limits<int64_t>::max()
                                                : static_cast<int64_t>(magnitude);
}

double ParseDouble(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    text.remove_prefix(at);
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept a leading plus; it is
    // applied again on return.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    double value = 0;
    // from_chars reads the C form whatever the process locale is.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves the value alone on an error, so it is set here: "-1e999" ends as negative
    // infinity, and text without a number gives 0. Trailing text is ignored, so "2.5mm" gives 2.5.
    if (error == std::errc::result_out_of_range)
        value = std::numeric_limits<double>::infinity();
    else if (error != std::errc())
        value = 0;
    (void)end;
    return negative ? -value : value;
}

// Prefers 20 fixed decimals, so 0.5 becomes "0.50000000000000000000". For 1e300 that form needs
// 322 characters, which a read from the setup file would cut at 255, so the general form with 17
// significant digits is used instead.
std::string FormatDouble(double value) {
    char text[400];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 20);
    if (result.ec == std::errc() &&
        static_cast<size_t>(result.ptr - text) <= VTFileSettingStorage::kReadLimit)
        return std::string(text, result.ptr);
    result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
    // to_chars writes no terminating zero, so the string is built from the pointer range.
    return std::string(text, result.ptr);
}

// The stored order is top, bottom, left, right, and ParseRect depends on it. Left 10, top 20,
// right 110, bottom 220 gives "20,220,10,110".
std::string FormatRect(const VTSettingRect& rect) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", rect.top, rect.bottom, rect.left, rect.right);
    return text;
}

VTSettingRect ParseRect(std::string_view text) {
    // Split at the last three commas, so that only the first part may hold further commas.
    size_t cuts[3];
    size_t end = text.size();
    for (int i = 2; i >= 0; --i) {
        // When the previous comma was at position 0, nothing is left to search; end - 1 would wrap
        // round and search the whole text again.
        const size_t comma = end == 0 ? std::string_view::npos : text.rfind(',', end - 1);
        if (comma == std::string_view::npos) {
            // With fewer than three commas only top is read, and the other sides keep the defaults
            // of the struct: "5,6" gives top 5, as ParseDecimal stops at the comma.
            VTSettingRect rect;
            rect.top = static_cast<int32_t>(ParseDecimal(text));
            return rect;
        }
        cuts[i] = comma;
        end = comma;
    }
    // For "20,220,10,110" the cuts are 2, 6 and 9, so bottom is the 3 characters from position 3,
    // "220", and left the 2 from position 7, "10".
    VTSettingRect rect;
    rect.top = static_cast<int32_t>(ParseDecimal(text.substr(0, cuts[0])));
    rect.bottom =
        static_cast<int32_t>(ParseDecimal(text.substr(cuts[0] + 1, cuts[1] - cuts[0] - 1)));
    rect.left = static_cast<int32_t>(ParseDecimal(text.substr(cuts[1] + 1, cuts[2] - cuts[1] - 1)));
    rect.right = static_cast<int32_t>(ParseDecimal(text.substr(cuts[2] + 1)));
    return rect;
}

} // namespace vtsetting

// --- Base ------------------------------------------------------------------------------

VTBaseSettingValue::VTBaseSettingValue(VTBaseSettingValue* parent, std::string name)
    : name_(std::move(name)) {
    // A value without a parent is a root: it has no section, so SaveText and LoadText do nothing
    // for it.
    if (parent == nullptr)
        return;
    auto* group = dynamic_cast<VTCompositeSettingValue*>(parent);
    // Only a group can hold children. The exception leaves the constructor, so the new value never
    // comes into being.
    if (group == nullptr)
        throw CZarnSettingException(32, {parent->GetFullName()});
    // The group receives this object while only its base part is built, so Add must not rely on
    // overrides of the leaf. The member name_ is passed because the parameter has been moved from.
    group->Add(name_, this);
    parent_ = group;
}

// Defaults for the types a value does not hold. A leaf overrides the setter of its own type;
// calling SetInt on a string leaf ends here and throws, with value and flags unchanged.
void VTBaseSettingValue::GetRect(VTSettingRect&) const {
    illegalAccess();
}
void VTBaseSettingValue::GetBool(bool&) const {
    illegalAccess();
}
void VTBaseSettingValue::GetByte(uint8_t&) const {
    illegalAccess();
}
void VTBaseSettingValue::GetUShort(uint16_t&) const {
    illegalAccess();
}
void VTBaseSettingValue::GetUInt(uint32_t&) const {
    illegalAccess();
}
void VTBaseSettingValue::GetDouble(double&) const {
    illegalAccess();
}
void VTBaseSettingValue::GetInt64(int64_t&) const {
    illegalAccess();
}
void VTBaseSettingValue::GetShort(int16_t&) const {
    illegalAccess();
}
void VTBaseSettingValue::GetInt(int32_t&) const {
    illegalAccess();
}
void VTBaseSettingValue::GetString(std::string&) const {
    illegalAccess();
}
void VTBaseSettingValue::SetRect(const VTSettingRect&) {
    illegalAccess();
}
void VTBaseSettingValue::SetBool(bool) {
    illegalAccess();
}
void VTBaseSettingValue::SetByte(uint8_t) {
    illegalAccess();
}
void VTBaseSettingValue::SetUShort(uint16_t) {
    illegalAccess();
}
void VTBaseSettingValue::SetUInt(uint32_t) {
    illegalAccess();
}
void VTBaseSettingValue::SetDouble(double) {
    illegalAccess();
}
void VTBaseSettingValue::SetInt64(int64_t) {
    illegalAccess();
}
void VTBaseSettingValue::SetShort(int16_t) {
    illegalAccess();
}
void VTBaseSettingValue::SetInt(int32_t) {
    illegalAccess();
}
void VTBaseSettingValue::SetString(const std::string&) {
    illegalAccess();
}

// Joins the names from the root down with backslashes: a value "Width" in group "Grid" under root
// "Display" gives "Display\Grid\Width". Renaming a group therefore changes where its values are
// stored.
std::string VTBaseSettingValue::GetFullName() const {
    if (parent_ == nullptr)
        return name_;
    return parent_->GetFullName() + "\\" + name_;
}

// Marks the ancestors as well, because a group's Save skips its children when the group itself is
// not marked.
void VTBaseSettingValue::MarkModified() {
    for (VTBaseSettingValue* value = this; value != nullptr; value = value->parent_)
        value->modified_ = true;
}

void VTBaseSettingValue::MarkLoaded() {
    for (VTBaseSettingValue* value = this; value != nullptr; value = value->parent_)
        value->loaded_ = true;
}

// An unmodified value is not written, so after a complete save it is absent from the store and the
// next load leaves its default in place. The result of Write is not passed on; the storage
// remembers a failure for Commit.
void VTBaseSettingValue::SaveText(VTPersistentSettingStorage& storage, const std::string& text) {
    if (parent_ == nullptr || !modified_)
        return;
    storage.Write(parent_->GetFullName(), name_, text);
}

std::string VTBaseSettingValue::LoadText(VTPersistentSettingStorage& storage) {
    if (parent_ == nullptr)
        return {};
    return storage.Read(parent_->GetFullName(), name_);
}

// A loaded value is also marked modified, because a save replaces the whole stored content:
// without the mark, the next save would drop each value that was only read.
void VTBaseSettingValue::MarkFound() {
    MarkLoaded();
    MarkModified();
}

// --- Group -----------------------------------------------------------------------------

VTCompositeSettingValue::VTCompositeSettingValue(VTBaseSettingValue* parent, std::string name)
    : VTBaseSettingValue(parent, std::move(name)) {}

void VTCompositeSettingValue::Save(VTPersistentSettingStorage& storage) {
    if (!IsModified())
        return;
    for (uint32_t i = 0; i < GetCount(); ++i)
        GetAt(i)->Save(storage);
}

void VTCompositeSettingValue::Load(VTPersistentSettingStorage& storage) {
    // A missing setup file leaves the whole group as it is. The registry storage has an empty file
    // name and goes straight on to the children.
    if (!storage.GetFile().empty()) {
        const auto* file = dynamic_cast<const VTFileSettingStorage*>(&storage);
        if (file != nullptr && !file->FileExists())
            return;
    }
    for (uint32_t i = 0; i < GetCount(); ++i)
        GetAt(i)->Load(storage);
}

// --- Leaves ----------------------------------------------------------------------------

VTStringSettingValue::VTStringSettingValue(VTBaseSettingValue* parent, std::string name,
                                           std::string defaultText)
    : VTBaseSettingValue(parent, std::move(name)), value_(std::move(defaultText)) {}
// Marks the value modified even when the new text equals the old one, so setting a default
// explicitly gets it stored.
void VTStringSettingValue::SetString(const std::string& value) {
    value_ = value;
    MarkModified();
}
void VTStringSettingValue::Save(VTPersistentSettingStorage& storage) {
    SaveText(storage, value_);
}
void VTStringSettingValue::Load(VTPersistentSettingStorage& storage) {
    std::string text = LoadText(storage);
    // Empty stored text cannot be told from a missing entry, so the current text and both flags
    // stay as they are.
    if (text.empty())
        return;
    value_ = std::move(text);
    MarkFound();
}

VTIntSettingValue::VTIntSettingValue(VTBaseSettingValue* parent, std::string name)
    : VTBaseSettingValue(parent, std::move(name)) {}
void VTIntSettingValue::SetInt(int32_t value) {
    value_ = value;
    MarkModified();
}
void VTIntSettingValue::Save(VTPersistentSettingStorage& storage) {
    SaveText(storage, decimal(value_));
}
void VTIntSettingValue::Load(VTPersistentSettingStorage& storage) {
    const std::string text = LoadText(storage);
    if (text.empty())
        return;
    // The cast keeps the low 32 bits, so clamping happens only at the 64-bit limits: "4294967297"
    // loads as 1.
    value_ = static_cast<int32_t>(vtsetting::ParseDecimal(text));
    MarkFound();
}

VTShortSettingValue::VTShortSettingValue(VTBaseSettingValue* parent, std::string name)
    : VTBaseSettingValue(parent, std::move(name)) {}
void VTShortSettingValue::SetShort(int16_t value) {
    value_ = value;
    MarkModified();
}
void VTShortSettingValue::Save(VTPersistentSettingStorage& storage) {
    SaveText(storage, decimal(value_));
}
void VTShortSettingValue::Load(VTPersistentSettingStorage& storage) {
    const std::string text = LoadText(storage);
    if (text.empty())
        return;
    // Keeps the low 16 bits, so "65535" loads as -1.
    value_ = static_cast<int16_t>(static_cast<int32_t>(vtsetting::ParseDecimal(text)));
    MarkFound();
}

VTUShortSettingValue::VTUShortSettingValue(VTBaseSettingValue* parent, std::string name,
                                           uint16_t defaultValue)
    : VTBaseSettingValue(parent, std::move(name)), value_(defaultValue) {}
void VTUShortSettingValue::SetUShort(uint16_t value) {
    value_ = value;
    MarkModified();
}
void VTUShortSettingValue::Save(VTPersistentSettingStorage& storage) {
    // Written as a signed 16-bit number: 65535 is stored as "-1".
    SaveText(storage, decimal(static_cast<int16_t>(value_)));
}
void VTUShortSettingValue::Load(VTPersistentSettingStorage& storage) {
    const std::string text = LoadText(storage);
    if (text.empty())
        return;
    // Reverses the signed form that Save writes: "-1" becomes 0xFFFFFFFF, then 65535. The unsigned
    // text "65535" gives the same value.
    value_ = static_cast<uint16_t>(static_cast<uint32_t>(vtsetting::ParseDecimal(text)));
    MarkFound();
}

VTUIntSettingValue::VTUIntSettingValue(VTBaseSettingValue* parent, std::string name)
    : VTBaseSettingValue(parent, std::move(name)) {}
void VTUIntSettingValue::SetUInt(uint32_t value) {
    value_ = value;
    MarkModified();
}
void VTUIntSettingValue::Save(VTPersistentSettingStorage& storage) {
    // Written as a signed 32-bit number: 0xFFFFFFFF is stored as "-1".
    SaveText(storage, decimal(static_cast<int32_t>(value_)));
}
void VTUIntSettingValue::Load(VTPersistentSettingStorage& storage) {
    const std::string text = LoadText(storage);
    if (text.empty())
        return;
    // Both "-1" and "4294967295" load as 4294967295, so signed and unsigned texts are accepted.
    value_ = static_cast<uint32_t>(vtsetting::ParseDecimal(text));
    MarkFound();
}

VTInt64SettingValue::VTInt64SettingValue(VTBaseSettingValue* parent, std::string name)
    : VTBaseSettingValue(parent, std::move(name)) {}
void VTInt64SettingValue::SetInt64(int64_t value) {
    value_ = value;
    MarkModified();
}
void VTInt64SettingValue::Save(VTPersistentSettingStorage& storage) {
    SaveText(storage, decimal(value_));
}
void VTInt64SettingValue::Load(VTPersistentSettingStorage& storage) {
    const std::string text = LoadText(storage);
    if (text.empty())
        return;
    // Needs no narrowing; text beyond the 64-bit range arrives clamped.
    value_ = vtsetting::ParseDecimal(text);
    MarkFound();
}

VTDoubleSettingValue::VTDoubleSettingValue(std::string name, double defaultValue,
                                           VTBaseSettingValue* parent)
    : VTBaseSettingValue(parent, std::move(name)), value_(defaultValue) {}
void VTDoubleSettingValue::SetDouble(double value) {
    value_ = value;
    MarkModified();
}
void VTDoubleSettingValue::Save(VTPersistentSettingStorage& storage) {
    // FormatDouble keeps the text within the read limit of the setup file, so it comes back uncut.
    SaveText(storage, vtsetting::FormatDouble(value_));
}
void VTDoubleSettingValue::Load(VTPersistentSettingStorage& storage) {
    const std::string text = LoadText(storage);
    if (text.empty())
        return;
    value_ = vtsetting::ParseDouble(text);
    MarkFound();
}

// The key is fixed, so the parent group alone decides where the value is stored.
VTByteSettingValue::VTByteSettingValue(VTBaseSettingValue* parent)
    : VTBaseSettingValue(parent, "AlphaConstant") {}
void VTByteSettingValue::SetByte(uint8_t value) {
    value_ = value;
    MarkModified();
}
void VTByteSettingValue::Save(VTPersistentSettingStorage& storage) {
    SaveText(storage, decimal(value_));
}
void VTByteSettingValue::Load(VTPersistentSettingStorage& storage) {
    const std::string text = LoadText(storage);
    if (text.empty())
        return;
    // Keeps the low 8 bits: "300" loads as 44 and "-1" as 255.
    value_ = static_cast<uint8_t>(static_cast<uint32_t>(vtsetting::ParseDecimal(text)));
    MarkFound();
}

VTBoolSettingValue::VTBoolSettingValue(VTBaseSettingValue* parent, std::string name)
    : VTBaseSettingValue(parent, std::move(name)) {}
void VTBoolSettingValue::SetBool(bool value) {
    value_ = value;
    MarkModified();
}
void VTBoolSettingValue::Save(VTPersistentSettingStorage& storage) {
    SaveText(storage, value_ ? "1" : "0");
}
void VTBoolSettingValue::Load(VTPersistentSettingStorage& storage) {
    const std::string text = LoadText(storage);
    if (text.empty())
        return;
    // Any number other than zero is true, so "2" is true. A word such as "true" has no digits,
    // parses as 0 and loads as false, yet still counts as found.
    value_ = vtsetting::ParseDecimal(text) != 0;
    MarkFound();
}

// The arguments come as left, top, right, bottom, unlike the order of the stored text; only
// FormatRect and ParseRect deal with the stored one.
VTRectSettingValue::VTRectSettingValue(VTBaseSettingValue* parent, int32_t left, int32_t top,
                                       int32_t right, int32_t bottom)
    : VTBaseSettingValue(parent, "WindowRect"), value_{left, top, right, bottom} {}
void VTRectSettingValue::SetRect(const VTSettingRect& value) {
    value_ = value;
    MarkModified();
}
void VTRectSettingValue::Save(VTPersistentSettingStorage& storage) {
    SaveText(storage, vtsetting::FormatRect(value_));
}
void VTRectSettingValue::Load(VTPersistentSettingStorage& storage) {
    const std::string text = LoadText(storage);
    if (text.empty())
        return;
    // Replaces all four sides at once, so a text with too few commas also discards the previous
    // bottom, left and right.
    value_ = vtsetting::ParseRect(text);
    MarkFound();
}
