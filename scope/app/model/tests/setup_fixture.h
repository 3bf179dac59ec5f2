/*
 * Builds a simulated acquisition board and watches what a restore reports while a test runs
 * against it. SetUp installs the recording hooks, clears the fake and binds the acquisition calls
 * to it; a test then calls makeCard, which describes a system to the fake before creating the card
 * on the same handle. During the test the hooks collect texts and errors, and answers queued
 * beforehand steer how each error is resolved. TearDown goes backwards, releasing the card while
 * the fake still knows its system.
 */
#pragma once
// What the setup cases share: the model's case (waveform classes, COM, recorded prompts), a
// Windows folder of the case for bare setup names, the restore hooks recording every progress
// text and refusal (answered from a queue, then 0), and a card over the recording fake.

#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/card.h"
#include "scope/app/model/restore_hooks.h"
#include "scope/app/model/setup_configuration.h"
#include "scope/app/model/tests/model_fixture.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

namespace vtmodel::test {

class RecordingRestoreHooks : public VTRestoreHooks {
public:
    void SetRestoreText(const std::string& text) override { texts.push_back(text); }
    // Stores the text together with the full name of the group, or an empty name when the group is
    // null. Queued answers are used up in order: with 2 and 1 queued, the third report gets 0.
    int32_t ReportRestoreError(const std::string& text, VTBaseSettingValue* group) override {
        errors.emplace_back(text, group != nullptr ? group->GetFullName() : std::string());
        if (answers.empty())
            return 0;
        const int32_t answer = answers.front();
        answers.pop_front();
        return answer;
    }
    size_t count(const std::string& text) const {
        size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise, so repeated texts are counted and not
        // merely found.
        for (const std::string& t : texts)
            n += t == text;
        return n;
    }
    bool has(const std::string& text) const { return count(text) != 0; }
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, std::string>> errors;
    std::deque<int32_t> answers;
};

// Builds one capability entry. The struct starts zeroed and the copy leaves the last byte alone,
// so a text that is too long is cut but still terminated.
inline QXCAPSVALUEENTRY capsEntry(uint32_t value, const char* text, uint32_t flags = 0) {
    QXCAPSVALUEENTRY e{};
    e.Value = value;
    e.Flags = flags;
    std::strncpy(e.Text, text, sizeof e.Text - 1);
    return e;
}

class SetupTest : public ModelTest {
protected:
    static constexpr uint32_t kHandle = 0x40001;

    void SetUp() override {
        // Must come first, since the folder path used on the next lines is prepared by the base
        // class.
        ModelTest::SetUp();
        windows_ = dir_ / "windows";
        std::filesystem::create_directories(windows_);
        ::setenv("ZARN_WINDIR", windows_.c_str(), 1);
        // The hooks are a member of the fixture, so TearDown has to unregister them before the
        // object goes away.
        VTSetRestoreHooks(&hooks_);
        QxSsmFakeReset();
        VTBindAcquisitionApi(&QxSsmEntryByOrdinal);
    }
    void TearDown() override {
        // The card goes first, while the hooks and the fake system it was built on are still in
        // place.
        card_.reset();
        VTSetRestoreHooks(nullptr);
        QxSsmFakeReset();
        ModelTest::TearDown();
    }

    // A board of `channels` inputs and `triggers` engines in modes `modes` (0x400: with a
    // reference clock), rates 1 GS/s, 500 MS/s, 100 MS/s, ranges +-1 V and +-100 mV at
    // 1 MOhm, DC only.
    VTCard& makeCard(uint32_t channels = 2, uint32_t triggers = 2, uint32_t modes = 0x3) {
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        info.SampleBits = 12;
        info.SampleResolution = 2048;
        info.SampleSize = 2;
        info.BoardType = 0x490;
        std::strcpy(info.BoardName, "QxFendra 12");
        info.TriggerMachineCount = triggers;
        info.ChannelCount = channels;
        info.BoardCount = 1;
        info.MaxMemory = 1 << 20;
        EXPECT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
        uint32_t handle = 0;
        EXPECT_GE(QxGetSystem(&handle, 0, 0, 0, 0), 0);
        setWord(0x50000, modes);
        const _SampleRateEntry rates[] = {
            {1000000000, "1 GS/s"}, {500000000, "500 MS/s"}, {100000000, "100 MS/s"}};
        QxSsmFakeSetCaps(kHandle, 0x10000, rates, sizeof rates, 3);
        // Ranges are registered per mode bit. With the default 0x3 only modes 1 and 2 get them,
        // and higher bits such as 0x400 add no ranges.
        for (uint32_t mode : {1u, 2u, 4u, 8u}) {
            if ((modes & mode) == 0)
                continue;
            // Values are full spans in millivolts, so 2000 is the range of +-1 V and 200 that of
            // +-100 mV. The flag is 1 in the 1 MOhm list and 2 in the 50 Ohm list, which offers
            // +-1 V only.
            const QXCAPSVALUEENTRY ranges[] = {capsEntry(2000, "1 V", 1),
                                               capsEntry(200, "100 mV", 1)};
            QxSsmFakeSetModeCaps(kHandle, mode, 1000000, 0x20001, ranges, sizeof ranges, 2);
            const QXCAPSVALUEENTRY fifty[] = {capsEntry(2000, "1 V", 2)};
            QxSsmFakeSetModeCaps(kHandle, mode, 50, 0x20001, fifty, sizeof fifty, 1);
        }
        setWord(0x60001, 0);
        const QXCAPSVALUEENTRY couplings[] = {capsEntry(1, "DC")};
        QxSsmFakeSetCaps(kHandle, 0x40001, couplings, sizeof couplings, 1);
        // Created last, when all capabilities are in the fake. A second call in the same test
        // replaces the card, and references returned earlier then dangle.
        card_ = std::make_unique<VTCard>(kHandle);
        return *card_;
    }
    void setWord(uint32_t caps, uint32_t value) { QxSsmFakeSetCaps(kHandle, caps, &value, 4, 1); }

    std::string setupPath(const std::string& name) const { return (dir_ / name).string(); }
    // Binary mode keeps line ends as they are on disk, so texts can be compared byte for byte. A
    // file that cannot be opened gives an empty string.
    static std::string fileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void writeText(const std::string& path, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next line of the test reads it.
        std::ofstream(path, std::ios::binary) << text;
    }

    RecordingRestoreHooks hooks_;
    std::filesystem::path windows_;
    std::unique_ptr<VTCard> card_;
};

} // namespace vtmodel::test
