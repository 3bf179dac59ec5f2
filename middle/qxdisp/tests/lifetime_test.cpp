// The driver list is read by the first process and kept while any process has the
// dispatcher loaded, across real processes.
#include "middle/qxdisp/tests/dispatcher_fixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <vector>

namespace qxdisp::test {
namespace {

// Changes the driver list while dispatchers are loaded here or in child processes, then checks
// which list later processes see. A child's output shows the answer a process gets, and the mapped
// shared section shows the lock, attach count and driver count behind it. In these tests a total
// of 2 means that only QxFakeA was read, and 5 that QxFakeB was read too.
std::string countInChild() {
    const auto lines = runChild(childProgram(), libraryPath("libQxDisp.so"), {"count=0"});
    return lines.empty() ? "" : lines.front();
}

class QxDispLifetime : public QxDispTest {};

TEST_F(QxDispLifetime, LaterProcessesUseTheFirstProcesssListUntilAllHaveUnloaded) {
    setDrivers({{"QxFakeA.dll", 1}});
    auto first = std::make_unique<DispatcherLibrary>();
    EXPECT_EQ(first->countAndBind(0, 0x2000B), 2);

    setDrivers({{"QxFakeA.dll", 1}, {"QxFakeB.dll", 2}});
    EXPECT_EQ(countInChild(), "count 1 2");

    // This process was the last one holding the list, so the next child reads the two-driver list
    // afresh.
    first.reset();
    EXPECT_EQ(countInChild(), "count 1 5");
}

TEST_F(QxDispLifetime, AKilledProcessLeavesNoListBehind) {
    setDrivers({{"QxFakeA.dll", 1}});
    {
        Child holder(childProgram(), {libraryPath("libQxDisp.so").string(), "count=0", "hold"});
        EXPECT_EQ(holder.readLine(), "count 1 2");
        EXPECT_EQ(holder.readLine(), "ready");
        EXPECT_EQ(countInChild(), "count 1 2");
        setDrivers({{"QxFakeA.dll", 1}, {"QxFakeB.dll", 2}});
        // SIGKILL cannot be caught, so the holder runs no unload code and cannot give up its
        // attachment itself.
        holder.kill(SIGKILL);
        EXPECT_EQ(holder.wait(), -SIGKILL);
    }
    EXPECT_EQ(countInChild(), "count 1 5");
}

TEST_F(QxDispLifetime, ASpinLockLeftByADeadProcessIsTakenOver) {
    qxshared::SharedSection section = mapDispatcherSection();
    ASSERT_TRUE(section.valid());
    ASSERT_FALSE(section.existed());
    pid_t deadPid = 0;
    {
        Child child("/bin/true", {});
        deadPid = child.pid();
        child.closeInput();
        // Waiting reaps the child, so its pid no longer names even a zombie when it goes into the
        // lock.
        ASSERT_EQ(child.wait(), 0);
    }
    section.as<DispSharedMemory>()->SpinLock = deadPid;

    setDrivers({{"QxFakeA.dll", 1}});
    DispatcherLibrary dispatcher; // must not hang
    EXPECT_EQ(dispatcher.countAndBind(0, 0x2000B), 2);
    EXPECT_EQ(section.as<DispSharedMemory>()->SpinLock, 0);
    EXPECT_EQ(section.as<DispSharedMemory>()->AttachCount, 1);
}

TEST_F(QxDispLifetime, ProcessesAttachingAtOnceCountOneAtATime) {
    setDrivers({{"QxFakeA.dll", 1}});
    DispatcherLibrary dispatcher;
    const qxshared::SharedSection section = mapDispatcherSection();
    {
        std::vector<std::unique_ptr<Child>> children;
        for (int i = 0; i < 8; ++i)
            children.push_back(std::make_unique<Child>(
                childProgram(),
                std::vector<std::string>{libraryPath("libQxDisp.so").string(), "count=0", "hold"}));
        for (auto& child : children) {
            EXPECT_EQ(child->readLine(), "count 1 2");
            EXPECT_EQ(child->readLine(), "ready");
        }
        // Eight held children plus this process; mapping the section alone does not count as
        // attaching.
        EXPECT_EQ(section.as<DispSharedMemory>()->AttachCount, 9);
        for (auto& child : children) {
            child->closeInput();
            EXPECT_EQ(child->wait(), 0);
        }
    }
    EXPECT_EQ(section.as<DispSharedMemory>()->AttachCount, 1);
    EXPECT_EQ(section.as<DispSharedMemory>()->DriverCount, 1);
}

} // namespace
} // namespace qxdisp::test
