/*
 * Reads INF files through the profile API and decides whether one belongs to a given setup class.
 * Both public functions go through rawValue(), which separates a missing key from an empty one.
 */
#include "util/scourvex/inf_file.h"

#include "platform/profile/profile.h"

#include <strings.h>
#include <vector>

namespace zarn::scourvex {
namespace {

// Passed as the default value, so getting it back means the key is missing. It must be a text that
// no INF value would hold.
constexpr const char* kMissing = "\x01missing\x01";

std::optional<std::string> rawValue(const std::string& path, const char* section, const char* key) {
    std::vector<char> buffer(4096);
    GetPrivateProfileStringA(section, key, kMissing, buffer.data(), uint32_t(buffer.size()),
                             path.c_str());
    std::string value(buffer.data());
    if (value == kMissing)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string> infValue(const std::string& path, const char* section, const char* key) {
    auto value = rawValue(path, section, key);
    // "%Zarn%" is looked up as Zarn in [Strings]; without an entry there, the value is returned
    // with its percent signs. The length check leaves a bare "%%" alone, and a replaced text is
    // not expanded again.
    if (value && value->size() > 2 && value->front() == '%' && value->back() == '%') {
        const std::string token = value->substr(1, value->size() - 2);
        if (auto text = rawValue(path, "Strings", token.c_str()))
            return text;
    }
    return value;
}

bool opensAsInfOfClass(const std::string& path, const std::string& infClass) {
    // A file that is absent or has no signature stops here, before its class is read.
    const auto signature = infValue(path, "Version", "Signature");
    if (!signature || (strcasecmp(signature->c_str(), "$Windows NT$") != 0 &&
                       strcasecmp(signature->c_str(), "$Chicago$") != 0 &&
                       strcasecmp(signature->c_str(), "$Windows 95$") != 0))
        return false;
    const auto cls = infValue(path, "Version", "Class");
    return cls && strcasecmp(cls->c_str(), infClass.c_str()) == 0;
}

} // namespace zarn::scourvex
