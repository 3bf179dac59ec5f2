/*
 * Every override appends its arguments to a vector, or overwrites the one title string, so a test
 * can run engine code first and then read the calls back in order. The lists only grow; a test
 * interested in later calls clears them itself.
 */
#pragma once
// An engine host that keeps what the engine showed instead of showing it.

#include "middle/qxtest/engine/engine.h"

#include <string>
#include <vector>

namespace zarn::qxtest::test {

struct ShownMessage {
    std::string text;
    std::string caption;
    uint32_t type = 0;
};

class RecordingHost : public EngineHost {
public:
    void message(const std::string& text, const std::string& caption, uint32_t type) override {
        messages.push_back({text, caption, type});
    }
    void repaint(int mode) override { repaints.push_back(mode); }
    void setTitle(const std::string& t) override { title = t; }
    void checkMenuItem(uint32_t id, bool checked) override { checks.push_back({id, checked}); }

    std::vector<ShownMessage> messages;
    std::vector<int> repaints;
    std::vector<std::pair<uint32_t, bool>> checks;
    std::string title;
};

} // namespace zarn::qxtest::test
