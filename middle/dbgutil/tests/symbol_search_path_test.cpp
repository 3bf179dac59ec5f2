/*
 * Checks how the symbol search path is put together from the executable's folder, the environment
 * and the module folders, and how it is turned into a debuginfo path. The tests replace the real
 * environment with a map, so the results do not depend on the machine.
 */
#include "middle/dbgutil/symbol_search_path.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using __dbg_util::detail::composeSymbolSearchPath;
using __dbg_util::detail::debuginfoPathOf;

// At namespace scope because fakeEnvironment is a plain function and cannot capture a local map.
std::map<std::string, std::string> g_environment;

const char* fakeEnvironment(const char* name) {
    const auto it = g_environment.find(name);
    // The pointer refers into the map, so it holds only until the next case replaces
    // g_environment.
    return it == g_environment.end() ? nullptr : it->second.c_str();
}

TEST(SymbolSearchPath, FoldersAndVariables) {
    const struct {
        const char* what;
        std::map<std::string, std::string> environment;
        std::vector<std::string> modules;
        bool onlyExecutableFolder;
        std::string expected;
    } cases[] = {
        {"a symbol server is left out whole",
         {{"_NT_SYMBOL_PATH", "srv*c:\\cache*symsrv*http://symbols"}},
         {},
         false,
         "/opt/zarn/bin/"},
        {"a plain folder list follows a semicolon",
         {{"_NT_SYMBOL_PATH", "/sym/a;/sym/b"}, {"SYSTEMROOT", "/sysroot"}},
         {},
         false,
         "/opt/zarn/bin/;/sym/a;/sym/b;/sysroot"},
        {"module folders once each, in byte order",
         {},
         {"/opt/zarn/lib/libQxDisp.so", "/lib/libc.so.6", "/opt/zarn/lib/libQxFs.so"},
         false,
         "/opt/zarn/bin/;/lib/;/opt/zarn/lib/"},
        {"another module prepared the full path",
         {{"_NT_SYMBOL_PATH", "/sym"}},
         {"/lib/libc.so.6"},
         true,
         "/opt/zarn/bin/"},
    };
    for (const auto& c : cases) {
        g_environment = c.environment;
        EXPECT_EQ(composeSymbolSearchPath("/opt/zarn/bin/QxRm", c.modules, fakeEnvironment,
                                          c.onlyExecutableFolder),
                  c.expected)
            << c.what;
    }
    g_environment.clear();
    // A program path without a slash has no folder to name, so the result is the current
    // directory.
    EXPECT_EQ(composeSymbolSearchPath("QxRm", {}, fakeEnvironment, false), ".");
}

TEST(SymbolSearchPath, DebuginfoPathKeepsTheStandardPlacesFirst) {
    EXPECT_EQ(debuginfoPathOf("/opt/zarn/bin/;/lib/"),
              ":.debug:/usr/lib/debug:/opt/zarn/bin/:/lib/");
    // The lone "." adds no entry of its own to the standard places.
    EXPECT_EQ(debuginfoPathOf("."), ":.debug:/usr/lib/debug");
}

} // namespace
