#pragma once
// What the test pages saw, in one process-wide log that the test pages and the tests share,
// and the answers the tests script for them.

#include <string>
#include <vector>

extern "C" {
void pageTestLogAppend(const char* entry);
void pageTestLogClear();
// The answer the page titled `title` gives to the apply message.
void pageTestSetApplyAnswer(const char* title, long answer);
long pageTestApplyAnswer(const char* title);
unsigned pageTestLogSize();
const char* pageTestLogEntry(unsigned index);
}

inline std::vector<std::string> pageTestLog() {
    std::vector<std::string> out;
    for (unsigned i = 0; i < pageTestLogSize(); ++i)
        out.emplace_back(pageTestLogEntry(i));
    return out;
}
