// Writes the simulated families' firmware files into the folder given as the argument.
#include "standins/firmwarefiles/simulated_families.h"

#include <cstdio>
#include <filesystem>

// Returns 2 for wrong usage and 1 at the first file that cannot be written; files written before
// it stay in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    std::error_code error;
    // The error is not examined here: without a usable folder, writeFile fails and reports the
    // path.
    std::filesystem::create_directories(argv[1], error);
    for (const auto& file : zarn::firmwarefiles::simulatedFamilyFiles()) {
        const std::string path = (std::filesystem::path(argv[1]) / file.name).string();
        if (!zarn::firmwarefiles::writeFile(path, file.bytes)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
