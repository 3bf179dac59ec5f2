// Writes the SDK error header: one "#define NAME (value) //!< text" line for every status
// code of the driver interface's status header, with the acquisition API's text for it.
// Arguments: the status header to read, the header to write.

#include "standins/qxssm/error_texts.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>

namespace {

// kErrRmNotReachable -> QX_ERR_RM_NOT_REACHABLE
std::string macroName(const std::string& constant) {
    std::string name = "QX";
    for (size_t i = 1; i < constant.size(); ++i) {
        const char c = constant[i];
        if (std::isupper(static_cast<unsigned char>(c)) || (i == 1))
            name += '_';
        name += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: QxErrorsHeaderGen STATUS_HEADER OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::regex constant(R"(inline\s+constexpr\s+int32_t\s+(k\w+)\s*=\s*(-?\d+)\s*;)");
    std::string out =
        "#pragma once\n// Status codes of the Quadralynx acquisition API and their texts.\n\n";
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, constant))
            continue;
        const int32_t value = int32_t(std::stol(m[2].str()));
        std::string text(qxssm::errorText(value));
        if (text.empty())
            continue;
        out += "#define " + macroName(m[1].str()) + " (" + std::to_string(value) + ") //!< " +
               text + "\n";
    }
    std::ofstream file(argv[2], std::ios::binary);
    file << out;
    return file ? 0 : 1;
}
