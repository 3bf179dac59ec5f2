#pragma once
// Names of option bits, asked of the acquisition API's QxGetOptionText, bound by name for
// each use.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zarn::info {

enum class OptionSource { Ready, NoLibrary, NoFunction };

class OptionNames {
public:
    OptionNames(); // binds the acquisition API of the inventory's libraries
    ~OptionNames();
    OptionNames(const OptionNames&) = delete;
    OptionNames& operator=(const OptionNames&) = delete;

    OptionSource source() const { return source_; }
    // The name of bit `bit` of option word `part` (0 add-on, 1 base board) of kind `kind`
    // (1 image options, 2 hardware options); nullopt when the API has none ("??" or an error).
    std::optional<std::string> name(uint32_t boardType, int32_t kind, uint8_t part,
                                    uint8_t bit) const;

private:
    struct Binding;
    std::unique_ptr<Binding> binding_;
    OptionSource source_ = OptionSource::NoLibrary;
};

// The names of the set bits of an image option word as the report lists them: joined by
// ", ", "No options present" for 0, and the API's failure texts.
std::string reportOptionNames(const OptionNames& names, uint32_t boardType, uint32_t options);

// The fixed names of the hardware options of boards without a separate base board.
const char* fixedHardwareOptionName(unsigned bit);

} // namespace zarn::info
