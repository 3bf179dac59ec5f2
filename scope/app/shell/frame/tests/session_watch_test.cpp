// The session-end watch in this process: SIGTERM reaches the UI thread as one call, a second
// watch stays idle, and the signal's former handling comes back with the watch.
#include "platform/ui/core/tests/ui_test_support.h"
#include "scope/app/shell/frame/session_end.h"

#include <QCoreApplication>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(SessionWatch, SigtermBecomesOneCallOnTheUiThread) {
    zarn::ui::test::app();
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
    {
        int ends = 0, others = 0;
        std::thread::id caller;
        VTSessionEnd watch([&] {
            ++ends;
            caller = std::this_thread::get_id();
        });
        ASSERT_TRUE(watch.Watching());
        VTSessionEnd second([&] { ++others; });
        EXPECT_FALSE(second.Watching());
        // From another thread, as a signal may land on any.
        std::thread([] { ::kill(::getpid(), SIGTERM); }).join();
        for (int i = 0; i < 500 && ends == 0; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(others, 0);
        EXPECT_EQ(caller, std::this_thread::get_id());
    }
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

} // namespace
