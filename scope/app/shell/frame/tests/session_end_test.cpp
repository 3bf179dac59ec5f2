// Velotrace in a process of its own over the service's emulated systems, ended as a desktop
// session ends it (SIGTERM): the state is saved as at exit and the systems go back to the
// service, whether the program was idle or had a modal dialog open.
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/shell/tests/program_fixture.h"

#include <csignal>
#include <sys/wait.h>

using namespace vtshell::test;

namespace {
// True once the child has ended (left unreaped for ChildProcess::wait), at most `seconds`.
bool endsWithin(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
} // namespace

TEST_F(ProgramTest, SessionEndSavesTheStateOnceAndGivesTheSystemsBack) {
    ASSERT_TRUE(startService());
    for (const bool dialogOpen : {false, true}) {
        SCOPED_TRACE(dialogOpen ? "with the New dialog open" : "idle");
        const std::string key = "Software\\Zarn\\Velotrace\\Application";
        zarn::reg::Registry::instance().deleteValue(zarn::reg::Hive::CurrentUser, key,
                                                    "AutoRestore");
        zarn::test::ChildProcess velotrace(program(), {});
        ASSERT_TRUE(waitForWindow()) << readFile(root_ / "prompts.log");
        ASSERT_TRUE(settle());
        ASSERT_EQ(userValue(key, "AutoRestore"), std::nullopt);
        if (dialogOpen) {
            // A modal dialog whose loop the signal arrives in.
            ask(R"({"op":"command",)" + mainWindow() + R"(,"id":33019})");
            ASSERT_NE(ask(R"({"op":"wait","title":"New","ms":30000})").find("\"ok\":true"),
                      std::string::npos);
        }
        velotrace.kill(SIGTERM);
        ASSERT_TRUE(endsWithin(velotrace.pid(), 60));
        EXPECT_EQ(velotrace.wait(), 0);
        EXPECT_EQ(userValue(key, "AutoRestore"), "false");
        // Every system was given back: this process gets all three.
        std::string error;
        ASSERT_TRUE(VTLoadAcquisitionApi(&error)) << error;
        ASSERT_EQ(VTAcq().Initialize(), 3);
        std::vector<uint32_t> handles(3);
        for (uint32_t& h : handles)
            EXPECT_GE(VTAcq().GetSystem(&h, 0, 0, 0, 0), 0);
        for (uint32_t h : handles)
            VTAcq().FreeSystem(h);
    }
}
