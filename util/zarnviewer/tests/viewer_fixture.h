/*
 * Runs the viewer's application, frame, document and form inside the test process and gives tests
 * short ways to act on them and read them back. SetUp prepares the environment, start() runs
 * InitInstance and fills the frame, doc and view pointers, and stop() destroys the frame before it
 * releases the application. Prompt answers are queued in one file and the prompt log is read from
 * another, both under the test root.
 */
#pragma once
// ZarnViewer's real windows made in the test process, with the scope control registered and
// created by its ProgID, and raw streaming files written by the test.

#include "platform/com/ole/ole.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/controls.h"
#include "util/zarnviewer/main_app.h"
#include "util/zarnviewer/main_doc.h"
#include "util/zarnviewer/main_frame.h"
#include "util/zarnviewer/main_view.h"
#include "util/zarnviewer/zarnviewer_ids.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <vector>

namespace zarn::zarnviewer::test {

namespace fs = std::filesystem;

inline void registerScopeControl() {
    for (const char* lib : {"libZarnOle.so", "libPlenvarUI.so"}) {
        auto r = zarn::test::runProgram(zarn::test::binDir() / "zarncom",
                                        {"register", (zarn::test::libDir() / lib).string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
}

inline fs::path writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = zarn::test::testRoot() / name;
    // The stream is a local, so it is flushed and closed on return and the caller can open the
    // path at once.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

inline std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ViewerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        // Qt picks its platform when the application object is constructed, so this has to come
        // before ensureGuiApplication() below.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        prompts_ = zarn::test::testRoot() / "prompts.jsonl";
        answers_ = zarn::test::testRoot() / "answers.jsonl";
        setenv("ZARN_UI_PROMPT_LOG", prompts_.c_str(), 1);
        setenv("ZARN_UI_PROMPT_ANSWERS", answers_.c_str(), 1);
        registerScopeControl();
        zarn::ole::ensureGuiApplication();
    }
    void TearDown() override { stop(); }

    void start(std::vector<std::string> args = {}) {
        app_ = std::make_unique<CMainApp>();
        app_->arguments = std::move(args);
        ASSERT_TRUE(app_->InitInstance());
        frame = dynamic_cast<CMainFrame*>(app_->m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        doc = app_->document();
        view = doc->form;
        ASSERT_NE(view, nullptr);
    }
    // Can be called twice: the frame pointer is cleared and an empty app_ resets to nothing, so a
    // test may stop, start again and still reach TearDown. doc and view keep their old values
    // until the next start().
    void stop() {
        if (frame != nullptr)
            frame->DestroyWindow();
        frame = nullptr;
        app_.reset();
    }
    // Each call appends one JSON line, so several answers can wait in turn. The path goes in
    // unescaped and must hold no quote or backslash.
    void answerOpen(const fs::path& path) {
        std::ofstream(answers_, std::ios::app)
            << R"({"kind":"open","answer":")" << path.string() << "\"}\n";
    }

    // Null when the pane has no control, as after the control was unregistered.
    IScopePlenvar* scope() const { return frame->pane()->scope(); }
    CControl* control(UINT id) const { return dynamic_cast<CControl*>(view->GetDlgItem(int(id))); }
    std::string text(UINT id) const { return view->form()->GetDlgItemText(int(id)); }
    void type(UINT id, const std::string& t) {
        ASSERT_TRUE(control(id)->userSetText(QString::fromStdString(t)));
    }
    void command(UINT id) { frame->SendMessage(WM_COMMAND, id, 0); }
    int32_t minValue() const {
        LONG v = 0;
        scope()->get_MinSampleValue(&v);
        return v;
    }
    int32_t maxValue() const {
        LONG v = 0;
        scope()->get_MaxSampleValue(&v);
        return v;
    }
    uint32_t sources() const {
        uint32_t n = 0;
        scope()->GetChannelSourceCount(&n);
        return n;
    }
    std::string prompts() const { return contents(prompts_); }

    std::unique_ptr<CMainApp> app_;
    CMainFrame* frame = nullptr;
    CMainDoc* doc = nullptr;
    CMainView* view = nullptr;
    fs::path prompts_, answers_;
};

} // namespace zarn::zarnviewer::test
