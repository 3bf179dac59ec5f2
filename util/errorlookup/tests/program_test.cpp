// QxErrorTest started as a user starts it (offscreen, a process of its own), driven through
// its automation channel: once beside the acquisition API library, once where that library
// cannot be found.
#include "platform/system/module.h"
#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kWindow = "QxErrorLookup";

// One run of the program and the socket it is driven through. A test ends with close(), which
// waits for the exit and removes the socket file.
class LookupProgram {
public:
    explicit LookupProgram(const fs::path& program)
        : socket_((zarn::test::testRoot() / "lookup.sock").string()) {
        // The program reads these from its environment, so they have to be set before the process
        // is started.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("ZARN_UI_PROMPT_LOG", (zarn::test::testRoot() / "prompts.log").c_str(), 1);
        setenv("ZARN_UI_AUTOMATION", socket_.c_str(), 1);
        program_ = std::make_unique<zarn::test::ChildProcess>(program, std::vector<std::string>{});
        // Waits up to 15 seconds for the main window, so that later requests do not meet a program
        // that is still starting. A constructor cannot use the ASSERT macros, hence EXPECT.
        const std::string window =
            ask(R"({"op":"wait","title":")" + std::string(kWindow) + R"(","ms":15000})");
        EXPECT_NE(window.find("\"ok\":true"), std::string::npos) << window;
    }
    std::string ask(const std::string& request) {
        return zarn::test::askAutomation(socket_, request);
    }
    // `rest` is raw JSON put behind the control number, so it has to begin with a comma:
    // on("click", 1002) sends {"op":"click","window":"QxErrorLookup","control":1002}. The
    // operation's own answer is returned; the idle request after it lets the program work off its
    // events before the next request.
    std::string on(const std::string& op, int id, const std::string& rest = "") {
        const std::string answer = ask(R"({"op":")" + op + R"(","window":")" + kWindow +
                                       R"(","control":)" + std::to_string(id) + rest + "}");
        ask(R"({"op":"idle"})");
        return answer;
    }
    // Types `code` and presses "Look Up"; answers the result field's description.
    std::string lookUp(const std::string& code) {
        // The code goes into the JSON unescaped, so it must not contain quotes or backslashes.
        on("set", 1000, R"(,"text":")" + code + "\"");
        on("click", 1002);
        return on("control", 1001);
    }
    int close() {
        on("click", 1003);
        // The "Close" button ends the message loop, so this is the value main returned, 0 for a
        // normal end.
        const int code = program_->wait();
        unlink(socket_.c_str());
        return code;
    }

private:
    std::string socket_;
    std::unique_ptr<zarn::test::ChildProcess> program_;
};

// The closing quote is part of the pattern, so a field matches only if its whole text agrees, not
// just the beginning.
std::string quoted(const std::string& text) {
    return "\"text\":\"" + text + "\"";
}

TEST(LookupProgram, ShowsTheApiLibrarysTextForTheCode) {
    zarn::test::freshCaseState();
    // The expected text is asked from the same library in this process, so the test does not
    // depend on its wording.
    zarn::sys::Module api = zarn::sys::Module::load("QxSsm.dll");
    ASSERT_TRUE(api.valid()) << api.error();
    auto text = api.entry<int32_t (*)(int32_t, char*, int32_t)>("QxGetErrorString");
    ASSERT_NE(text, nullptr);
    char expected[260] = {};
    text(-5, expected, sizeof expected);

    LookupProgram lookup(zarn::test::binDir() / "QxErrorTest");
    EXPECT_NE(lookup.lookUp("5").find(quoted(expected)), std::string::npos);
    // "Add minus" starts out checked, which turned 5 into -5 above; with it off the minus has to
    // be typed to reach the same text.
    lookup.on("set", 1004, R"(,"check":false)");
    EXPECT_NE(lookup.lookUp("-5").find(quoted(expected)), std::string::npos);
    EXPECT_NE(lookup.lookUp("five").find(quoted("Could not translate error code")),
              std::string::npos);
    lookup.on("click", 3);
    EXPECT_NE(lookup.on("control", 1001).find("Enter an error code in the edit box"),
              std::string::npos);

    // The variable names a folder in which the pictures are to be kept; without it they go to the
    // test's own root.
    const char* shots = std::getenv("ZARN_ERRORLOOKUP_SHOTS");
    const fs::path shot =
        fs::path(shots != nullptr ? shots : zarn::test::testRoot().c_str()) / "error_lookup.png";
    // Replaces the help text, so that the picture shows a looked-up code.
    lookup.lookUp("5");
    const std::string grabbed =
        lookup.ask(R"({"op":"grab","window":"QxErrorLookup","path":")" + shot.string() + "\"}");
    EXPECT_NE(grabbed.find("\"ok\":true"), std::string::npos) << grabbed;

    // "About..." opens the box once; a second request brings the same box forward.
    lookup.ask(R"({"op":"command","window":"QxErrorLookup","id":112})");
    lookup.ask(R"({"op":"idle"})");
    const std::string windows = lookup.ask(R"({"op":"windows"})");
    EXPECT_NE(windows.find("About QxErrorLookup"), std::string::npos) << windows;
    lookup.ask(R"({"op":"command","window":"QxErrorLookup","id":112})");
    lookup.ask(R"({"op":"idle"})");
    const std::string again = lookup.ask(R"({"op":"windows"})");
    // With two boxes open the title would be listed twice, and the first and last position would
    // differ.
    EXPECT_EQ(again.find("About QxErrorLookup"), again.rfind("About QxErrorLookup")) << again;
    lookup.ask(R"({"op":"grab","window":"About QxErrorLookup","path":")" +
               (shot.parent_path() / "error_lookup_about.png").string() + "\"}");
    EXPECT_EQ(lookup.close(), 0);
}

// The libraries the program loads from the build tree, copied beside a copy of it, all but
// the acquisition API library.
fs::path programWithoutApiLibrary() {
    const fs::path root = zarn::test::testRoot() / "install";
    fs::create_directories(root / "bin");
    fs::create_directories(root / "lib");
    const fs::path program = root / "bin" / "QxErrorTest";
    fs::copy_file(zarn::test::binDir() / "QxErrorTest", program);
    const std::string command = "ldd '" + (zarn::test::binDir() / "QxErrorTest").string() + "'";
    // pclose as the deleter also runs when a file operation below throws. If popen fails the
    // pointer is null and the loop does not start.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 1024> line{};
    const fs::path libDir = fs::canonical(zarn::test::binDir().parent_path() / "lib");
    while (pipe && std::fgets(line.data(), int(line.size()), pipe.get()) != nullptr) {
        const std::string text(line.data());
        // ldd prints "name => /path (address)" for a library it has resolved; lines without a path
        // are skipped.
        const size_t arrow = text.find("=> /");
        if (arrow == std::string::npos)
            continue;
        // Skips "=> " to land on the slash; the path then runs up to the " (" before the address.
        const size_t at = arrow + 3;
        // Both sides are made canonical, so that links in either path cannot spoil the comparison
        // with libDir.
        const fs::path path = fs::canonical(text.substr(at, text.find(" (", at) - at));
        if (path.parent_path() == libDir)
            fs::copy_file(path, root / "lib" / path.filename());
    }
    // The program loads this library by name at run time, so ldd does not list it. A link
    // dependency that brought it in would defeat the test and is caught here.
    EXPECT_FALSE(fs::exists(root / "lib" / "libQxSsm.so"));
    return program;
}

TEST(LookupProgram, WithoutTheApiLibraryTheGeneratedHeaderIsRead) {
    zarn::test::freshCaseState();
    const fs::path program = programWithoutApiLibrary();
    const fs::path sdk = zarn::test::testRoot() / "sdk";
    fs::create_directories(sdk / "include");
    fs::copy_file(ZARN_ERRORS_HEADER, sdk / "include" / "QxErrors.h");
    // GardelWDF is searched first, so it has to be gone for the sdk folder to be used. Both
    // settings come before the program starts, as it inherits them.
    unsetenv("GardelWDF");
    setenv("ZarnDir", sdk.c_str(), 1);

    LookupProgram lookup(program);
    // The checked box turns 3 into -3, and the suffix proves that the text came from the header
    // rather than from a library.
    EXPECT_NE(lookup.lookUp("3").find(
                  quoted("The resource manager could not be reached. (from QxErrors.h) ")),
              std::string::npos)
        << lookup.on("control", 1001);
    EXPECT_NE(lookup.lookUp("-99999").find(quoted("Unrecognized error code")), std::string::npos);
    EXPECT_EQ(lookup.close(), 0);
}

} // namespace
