/*
 * Keeps the log and the scripted answers in two file-local containers behind one mutex, so pages
 * and tests may append and script from different threads. Clearing drops the answers along with
 * the log, so a test must script its answers after it clears.
 */
#include "manager/host/tests/page_test_log.h"

#include <map>
#include <mutex>

namespace {
std::mutex lock;
std::vector<std::string> entries;
std::map<std::string, long> answers;
} // namespace

extern "C" {
void pageTestLogAppend(const char* entry) {
    std::lock_guard guard(lock);
    entries.emplace_back(entry);
}
void pageTestLogClear() {
    std::lock_guard guard(lock);
    entries.clear();
    answers.clear();
}
void pageTestSetApplyAnswer(const char* title, long answer) {
    std::lock_guard guard(lock);
    answers[title] = answer;
}
long pageTestApplyAnswer(const char* title) {
    std::lock_guard guard(lock);
    auto it = answers.find(title);
    // A title with no scripted answer gives 0.
    return it == answers.end() ? 0 : it->second;
}
unsigned pageTestLogSize() {
    std::lock_guard guard(lock);
    return unsigned(entries.size());
}
const char* pageTestLogEntry(unsigned index) {
    std::lock_guard guard(lock);
    return index < entries.size() ? entries[index].c_str() : "";
}
}
