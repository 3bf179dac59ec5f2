/*
 * Turns strings, numbers and lists into the raw bytes that a registry value stores, and back. The
 * builders fix the layout: numbers start with their lowest byte, texts end in a zero, and a list
 * ends in one more zero. The readers undo this, giving nullopt for another type or a number of the
 * wrong size, but they accept text whose final zero is missing.
 */
#include "platform/registry/registry.h"

namespace zarn::reg {

Value Value::string(std::string name, std::string_view text, ValueType type) {
    Value v{std::move(name), type, {}};
    v.data.assign(text.begin(), text.end());
    v.data.push_back(0);
    return v;
}

Value Value::dword(std::string name, uint32_t n) {
    Value v{std::move(name), ValueType::Dword, {}};
    // Lowest byte first, whatever the host's byte order: 300 is 0x12c and becomes 2c 01 00 00.
    for (int i = 0; i < 4; ++i)
        v.data.push_back(static_cast<uint8_t>(n >> (8 * i)));
    return v;
}

Value Value::qword(std::string name, uint64_t n) {
    Value v{std::move(name), ValueType::Qword, {}};
    for (int i = 0; i < 8; ++i)
        v.data.push_back(static_cast<uint8_t>(n >> (8 * i)));
    return v;
}

Value Value::multiString(std::string name, const std::vector<std::string>& items) {
    Value v{std::move(name), ValueType::MultiString, {}};
    for (const auto& item : items) {
        v.data.insert(v.data.end(), item.begin(), item.end());
        v.data.push_back(0);
    }
    // This extra zero reads as an empty string and ends the list, so an item must not be empty
    // itself; asMultiString would stop there.
    v.data.push_back(0);
    return v;
}

Value Value::binary(std::string name, std::vector<uint8_t> bytes) {
    return Value{std::move(name), ValueType::Binary, std::move(bytes)};
}

std::optional<std::string> Value::asString() const {
    if (type != ValueType::String && type != ValueType::ExpandString)
        return std::nullopt;
    std::string text(data.begin(), data.end());
    // The text ends at its terminating zero; data stored without one is taken whole.
    if (const auto zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    return text;
}

std::optional<uint32_t> Value::asDword() const {
    if (type != ValueType::Dword || data.size() != 4)
        return std::nullopt;
    uint32_t n = 0;
    // Goes from the highest byte down: 2c 01 00 00 gives 0, 0, 1 and then 0x12c.
    for (int i = 3; i >= 0; --i)
        n = (n << 8) | data[static_cast<size_t>(i)];
    return n;
}

std::optional<uint64_t> Value::asQword() const {
    if (type != ValueType::Qword || data.size() != 8)
        return std::nullopt;
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i)
        n = (n << 8) | data[static_cast<size_t>(i)];
    return n;
}

std::optional<std::vector<std::string>> Value::asMultiString() const {
    if (type != ValueType::MultiString)
        return std::nullopt;
    std::vector<std::string> items;
    std::string current;
    for (const uint8_t byte : data) {
        if (byte != 0) {
            current.push_back(static_cast<char>(byte));
            continue;
        }
        if (current.empty())
            return items; // the empty string that ends the list
        items.push_back(std::move(current));
        // A moved-from string has unspecified content, so it is cleared before the next item is
        // collected.
        current.clear();
    }
    // Data missing its final terminator still yields its last item.
    if (!current.empty())
        items.push_back(std::move(current));
    return items;
}

} // namespace zarn::reg
