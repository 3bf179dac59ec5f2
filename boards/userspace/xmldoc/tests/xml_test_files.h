#pragma once
// Files of the XML tests, in the test process's private folder.

#include "platform/testsupport/test_environment.h"

#include <fstream>
#include <sstream>
#include <string>

namespace xmltest {

inline std::string pathFor(const std::string& name) {
    return (zarn::test::testRoot() / name).string();
}

inline std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = pathFor(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace xmltest
