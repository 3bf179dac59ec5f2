/*
 * Gives a model test a known start: fresh registry state with the imported classes, then COM, then
 * a prompt handler that logs, then a folder of its own. A test derives from the fixture, makes its
 * input with writeSignal and reads prompts_ to see what the user would have been asked. The
 * buffers are COM objects, so writeSignal works only between SetUp and TearDown.
 */
#pragma once
// What the model cases share: the waveform server's classes in the case's own registry, COM,
// prompts recorded instead of shown, and signal files written by a real buffer object.

#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/text_codec.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vtmodel::test {

using zarn::com::ComPtr;

// Every prompt, as "kind: text".
class RecordingPrompts : public zarn::ui::PromptHandler {
public:
    QString ask(zarn::ui::PromptRequest& request) override {
        log.push_back(zarn::ui::promptKindName(request.kind).toStdString() + ": " +
                      request.text.toStdString());
        // A request without a default answer gets "OK", so code under test never waits for a user.
        return request.defaultAnswer.isEmpty() ? "OK" : request.defaultAnswer;
    }
    std::vector<std::string> log;
    int beeps() const {
        int n = 0;
        // Only the exact text counts; a beep of another pitch or length is logged but not counted.
        for (const std::string& line : log)
            n += line == "beep: 1000 Hz 100 ms";
        return n;
    }
};

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        // SUCCEEDED also accepts S_FALSE, which COM returns when the thread is already
        // initialised; that case needs its CoUninitialize too.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        prompts_ = std::make_shared<RecordingPrompts>();
        zarn::ui::setPromptHandler(prompts_);
        // Process id and test name keep test processes that run side by side out of each other's
        // files.
        dir_ = std::filesystem::temp_directory_path() /
               ("vtmodel-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        zarn::ui::setPromptHandler(nullptr);
        std::filesystem::remove_all(dir_);
        CoUninitialize();
    }

    // A signal file of `records` records of `size` 16-bit codes(r, i), sample i at
    // (i - pre) microseconds, +-1 V over codes +-1000 (natural polarity), with a comment.
    std::string writeSignal(const std::string& name, LONG records, LONGLONG size, LONGLONG pre,
                            const std::function<int32_t(LONG, LONGLONG)>& codes,
                            const std::string& comment = "bench run") {
        ComPtr<IZarnBuffer> b;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IZarnBuffer), b.outVoid()),
                  S_OK);
        b->put_Records(records);
        EXPECT_EQ(b->CreateEmpty(dtInt16, static_cast<LONG>(size)), S_OK);
        LONG_PTR base = 0;
        EXPECT_EQ(b->get_BaseData(&base), S_OK);
        auto* samples = reinterpret_cast<int16_t*>(base);
        for (LONG r = 0; r < records; ++r)
            for (LONGLONG i = 0; i < size; ++i)
                samples[r * size + i] = static_cast<int16_t>(codes(r, i));
        // With size 100 and pre 20 the record runs from -20 to 80 microseconds, and sample 20 lies
        // at time zero.
        b->put_Start(-static_cast<double>(pre) * 1e-6);
        b->put_Finish(static_cast<double>(size - pre) * 1e-6);
        b->put_Min(-1);
        b->put_Max(1);
        b->put_Resolution(1000);
        b->put_Polarity(0);
        b->put_SampleBits(12);
        b->put_Comment(VTBstr(comment).get());
        // The samples went in through a raw pointer, which the object cannot notice, so it is told
        // before saving.
        b->BufferChanged();
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(SUCCEEDED(b->SaveAs(zarn::com::Bstr(path).get()))) << path;
        return path;
    }

    std::shared_ptr<RecordingPrompts> prompts_;
    std::filesystem::path dir_;
};

} // namespace vtmodel::test
