#pragma once
// What the dispatcher's tests share: the driver list in this test's registry, the dispatcher
// loaded with dlopen (so its attach runs when the test wants), its section as this process
// sees it, control of the fake board libraries, and child processes.

#include "middle/qxdisp/disp_section.h"
#include "middle/qxdisp/tests/fakeboard/fake_board.h"
#include "middle/qxshared/shared_section.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace qxdisp::test {

// Every case starts as in a process of its own: an empty registry, a namespace in which no
// section exists yet, and no settings for the fake board libraries.
class QxDispTest : public ::testing::Test {
protected:
    void SetUp() override;
};

std::filesystem::path libraryPath(const std::string& fileName); // in the build's lib folder
std::filesystem::path childProgram();

// Replaces HKLM SOFTWARE\Zarn\Drivers by these REG_DWORD values, in this order.
void setDrivers(const std::vector<std::pair<std::string, uint32_t>>& drivers);

class DispatcherLibrary {
public:
    explicit DispatcherLibrary(const std::filesystem::path& path = libraryPath("libQxDisp.so"));
    ~DispatcherLibrary();
    DispatcherLibrary(const DispatcherLibrary&) = delete;
    DispatcherLibrary& operator=(const DispatcherLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;
    template <typename Fn> Fn* entry(const char* name) const {
        return reinterpret_cast<Fn*>(symbol(name));
    }

    // Counts and binds lookup handle `firstLookup + i` to the i-th system; the count.
    uint16_t countAndBind(uint32_t mode, int32_t firstLookup);

private:
    void* handle_ = nullptr;
};

// The dispatcher's section, mapped by this process under the dispatcher's name rule.
qxshared::SharedSection mapDispatcherSection();

// A fake board library as the dispatcher loaded it into this process (a file name in the
// build's lib folder, or a full path).
class FakeBoard {
public:
    explicit FakeBoard(const std::string& fileName);
    ~FakeBoard();
    void setAnswer(const char* entry, int32_t answer) const;
    QxFakeCall lastCall() const;
    void reset() const;

private:
    void* handle_ = nullptr;
};

// A child process with its standard output (and error) on a pipe and its standard input
// held open until closeInput().
class Child {
public:
    Child(const std::filesystem::path& program, const std::vector<std::string>& args);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    std::string readLine(); // empty at the end of output
    void closeInput();
    void kill(int signal);
    int wait(); // exit code, or -signal

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int input_ = -1;
    std::string pending_;
};

// Runs the child program against `dispatcher` with the given commands; its output lines.
std::vector<std::string> runChild(const std::filesystem::path& program,
                                  const std::filesystem::path& dispatcher,
                                  const std::vector<std::string>& commands);

} // namespace qxdisp::test
