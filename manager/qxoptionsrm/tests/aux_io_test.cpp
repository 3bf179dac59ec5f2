// The auxiliary I/O dialogs of the three kinds over the scripted API: what they preselect, the
// exact parameter writes of OK, a kind the page does not know, an empty choice list, and a
// write the board refuses.
#include "manager/qxoptionsrm/aux_io_dialogs.h"
#include "manager/qxoptionsrm/tests/page_fixture.h"

#include <QApplication>
#include <gmock/gmock.h>

using namespace zarn::rmpage;
using namespace zarn::rmpage::test;
using testing::ElementsAre;

namespace {

// Drives the auxiliary I/O dialogs from end to end. SetUp gives the scripted API one system with
// its choice lists and current records, and a test then picks the board kind. openDialog chooses
// the menu command and runs the test's action inside the modal dialog. Afterwards writes() turns
// the logged QxSet calls into text, so both values and order are compared. The last test leaves
// the page out and feeds the choice reader a malformed list directly.
constexpr uint32_t kHandle = 0x1201;

// Packs each entry into 132 bytes: text from offset 0 and a 32-bit value at offset 128. The zero
// fill ends shorter texts, and nothing checks the length, so a text must fit in 128 bytes. With
// two entries the buffer is 264 bytes and the second value starts at 260.
std::vector<uint8_t> choices(std::vector<std::pair<std::string, uint32_t>> entries) {
    std::vector<uint8_t> bytes(entries.size() * 132, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        std::memcpy(bytes.data() + i * 132, entries[i].first.c_str(), entries[i].first.size());
        std::memcpy(bytes.data() + i * 132 + 128, &entries[i].second, 4);
    }
    return bytes;
}

// Byte size and entry count are passed separately. An empty list therefore becomes a record of 0
// bytes with a count of 0, which is still an answer.
void setList(uint32_t capsId, std::vector<std::pair<std::string, uint32_t>> entries) {
    const auto bytes = choices(entries);
    QxSsmFakeSetCaps(kHandle, capsId, bytes.data(), uint32_t(bytes.size()),
                     int32_t(entries.size()));
}

// The size is given in bytes, two per word, so {1, 0, 6, 0} is stored as 8 bytes.
void setRecord(int32_t id, std::vector<uint16_t> words) {
    QxSsmFakeSetRecord(kHandle, 0, id, 0, words.data(), uint32_t(words.size() * 2));
}

// The QxSet calls of the log as "id: u16 u16 ...".
std::vector<std::string> writes() {
    std::vector<std::string> out;
    const auto calls = qxSsmFakeCalls();
    // The index must be the position in the whole log, because qxSsmFakeCallRecord takes it too;
    // numbering only the QxSet calls would fetch the wrong records.
    for (uint32_t i = 0; i < calls.size(); ++i) {
        if (std::string(calls[i].Operation) != "QxSet")
            continue;
        std::string line = std::to_string(calls[i].Args[0]) + ":";
        const auto record = qxSsmFakeCallRecord(i);
        // Joins two bytes, low one first, so 0B 00 prints as 11. Testing b + 1 rather than size -
        // 1 keeps an empty record from wrapping around, and an odd last byte is dropped.
        for (size_t b = 0; b + 1 < record.size(); b += 2)
            line += " " + std::to_string(record[b] | (record[b + 1] << 8));
        out.push_back(line);
    }
    return out;
}

class AuxIoTest : public RmPageTest {
protected:
    void SetUp() override {
        RmPageTest::SetUp();
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        info.ChannelCount = 1;
        info.SampleBits = 16;
        ASSERT_GE(QxSsmFakeAddSystem(kHandle, &info), 0);
        // These sizes agree with the records the tests expect: 8 bytes for the four words of 70,
        // and 2 bytes for the single word of 76.
        for (auto [id, bytes] : {std::pair{50, 4}, {70, 8}, {75, 4}, {76, 2}, {69, 4}})
            QxSsmFakeSetRecordSize(id, uint32_t(bytes));
        setStates({systemState(kHandle, "QxUlmoWDF00", 1, 1, 16)});
        setList(QX_CAPS_CLOCK_OUT, {{"Off", 0}, {"Sample clock", 1}, {"Reference", 2}});
        setList(QX_CAPS_TRIGGER_OUT, {{"Off", 0}, {"Trigger", 5}, {"Armed", 6}});
        setList(QX_CAPS_TRIGGER_IN, {{"Rising", 10}, {"Falling", 11}});
        setList(QX_CAPS_AUX_OUT, {});
        setList(QX_CAPS_TIMESTAMP_RESET, {{"On arm", 20}, {"On start", 21}});
        // The stored values are looked up in the lists above: clock 2 is "Reference" at index 2,
        // and trigger 6 is "Armed", also at index 2.
        setRecord(QX_CLOCK_OUT, {2, 0});
        setRecord(QX_TRIGGER_OUT, {1, 0, 6, 0});
    }
    void setKind(uint8_t kind) {
        // The first byte holds the record's own size, 28, and the kind sits at byte 4.
        uint8_t record[28] = {28};
        record[4] = kind;
        QxSsmFakeSetCaps(kHandle, QX_CAPS_AUX_KIND, record, sizeof record, 1);
    }
    // Opens the dialog from the system menu; `act` runs on it while it is shown.
    void openDialog(const std::function<void(CAuxIOConfigBase&)>& act) {
        openPage();
        page->setMenuChooser([](CMenu&) { return ID_AUX_IO_CONFIGURATION; });
        shown = false;
        QObject scope; // the timer ends with this call, whether or not a dialog opened
        // OnSystemMenu blocks while the modal dialog is up, so the action is queued first and runs
        // from the dialog's own event loop. The action has to close the dialog, or the call does
        // not return.
        QTimer::singleShot(0, &scope, [&] {
            auto* dialog = dynamic_cast<CAuxIOConfigBase*>(
                CWnd::FromWidget(QApplication::activeModalWidget()));
            if (dialog == nullptr)
                return;
            shown = true;
            // Clearing here drops the calls made while opening, so writes() sees only what the
            // action causes.
            QxSsmFakeClearLog();
            act(*dialog);
        });
        page->OnSystemMenu();
    }
    static CComboBox* combo(CAuxIOConfigBase& d, UINT id) {
        return static_cast<CComboBox*>(d.GetDlgItem(int(id)));
    }
    static void click(CAuxIOConfigBase& d, UINT id) {
        static_cast<CButton*>(d.GetDlgItem(int(id)))->userClick();
    }
    bool shown = false;
};

TEST_F(AuxIoTest, SimpleKindWritesTriggerThenClock) {
    setKind(1);
    std::vector<int> selected;
    openDialog([&](CAuxIOConfigBase& d) {
        // Read before any selection is changed, so these indexes are what the dialog preselected.
        selected = {combo(d, IDC_CLOCK_OUT_LIST)->GetCurSel(),
                    combo(d, IDC_TRIGGER_OUT_LIST)->GetCurSel()};
        combo(d, IDC_CLOCK_OUT_LIST)->userSelect(1);
        click(d, IDOK);
    });
    ASSERT_TRUE(shown);
    EXPECT_THAT(selected, ElementsAre(2, 2)); // the current values
    EXPECT_THAT(writes(), ElementsAre("70: 1 0 6 0", "50: 1 0"));
    EXPECT_EQ(qxSsmFakeOperations().back(), "QxFreeSystem");
}

TEST_F(AuxIoTest, MirrowKindOpensAsOutputWhenTheModeReadsZeroAndWritesTheInputChoice) {
    setKind(2);
    setRecord(QX_TRIGGER_OUT, {0, 0, 6, 0});
    // Each flag starts at the opposite of its expected value, so a callback that never ran cannot
    // pass.
    bool asOutput = false, inputEnabled = true, asOutputAfter = true;
    openDialog([&](CAuxIOConfigBase& d) {
        asOutput = d.IsDlgButtonChecked(IDC_AS_OUTPUT) == BST_CHECKED;
        inputEnabled = d.GetDlgItem(IDC_TRIGGER_IN_LIST)->IsWindowEnabled();
        click(d, IDC_AS_INPUT);
        asOutputAfter = d.IsDlgButtonChecked(IDC_AS_OUTPUT) == BST_CHECKED;
        combo(d, IDC_TRIGGER_IN_LIST)->userSelect(1);
        click(d, IDC_SAVE_CONFIGURATION);
        click(d, IDOK);
    });
    ASSERT_TRUE(shown);
    EXPECT_TRUE(asOutput);
    EXPECT_FALSE(inputEnabled);
    EXPECT_FALSE(asOutputAfter); // the two radios are one group
    // Word 0 of record 70 becomes 4 for input, and 11 is "Falling" at index 1. Record 69 comes
    // last although its control was clicked before OK, so that click alone writes nothing.
    EXPECT_THAT(writes(), ElementsAre("70: 4 0 11 0", "50: 2 0", "69: 1 0"));
}

TEST_F(AuxIoTest, CorvaneKindWithoutAuxInputStillWritesItAndSkipsAnEmptyList) {
    setKind(3);
    bool radiosEnabled = true;
    openDialog([&](CAuxIOConfigBase& d) {
        radiosEnabled = d.GetDlgItem(IDC_TIMESTAMP_RESET)->IsWindowEnabled();
        click(d, IDOK);
    });
    ASSERT_TRUE(shown);
    EXPECT_FALSE(radiosEnabled);
    // The time-stamp reset radio holds (the mode read was not 4), with its first entry; the
    // auxiliary output has no choices and is not written.
    EXPECT_THAT(writes(), ElementsAre("70: 1 0 6 0", "50: 2 0", "75: 20 8"));
}

TEST_F(AuxIoTest, CorvaneKindWithAuxInputAsExternalTrigger) {
    setKind(3);
    // Here the value comes first and the mode second, the reverse of record 70. Value 11
    // preselects index 1 of the trigger inputs, and the unchanged pair is written back as "75: 11
    // 4".
    setRecord(QX_AUX_IN, {11, 4});
    setRecord(QX_AUX_OUT, {3});
    setList(QX_CAPS_AUX_OUT, {{"Low", 1}, {"High", 3}});
    std::vector<int> selected;
    openDialog([&](CAuxIOConfigBase& d) {
        selected = {combo(d, IDC_TRIGGER_IN_LIST)->GetCurSel(),
                    combo(d, IDC_AUX_OUT_LIST)->GetCurSel()};
        click(d, IDOK);
    });
    ASSERT_TRUE(shown);
    EXPECT_THAT(selected, ElementsAre(1, 1));
    EXPECT_THAT(writes(), ElementsAre("70: 1 0 6 0", "50: 2 0", "75: 11 4", "76: 3"));
}

TEST_F(AuxIoTest, UnknownKindAndUnsupportedModels) {
    setKind(4);
    // The action is empty because no dialog is expected; if one did open, nothing would close it.
    openDialog([](CAuxIOConfigBase&) {});
    EXPECT_FALSE(shown);
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(prompts->asked[0].caption, "Info");
    EXPECT_EQ(prompts->asked[0].text, "Could not load Aux IO Configuration dialog");

    QxSsmFakeReset(); // no kind answered at all
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    QxSsmFakeAddSystem(kHandle, &info);
    page.reset();
    openDialog([](CAuxIOConfigBase&) {});
    // The prompts of both halves add up, so the second message is at index 1.
    ASSERT_EQ(prompts->asked.size(), 2u);
    EXPECT_EQ(prompts->asked[1].text, "This functionality is not supported by this model");
    // The system is released even when no dialog could be shown.
    EXPECT_EQ(qxSsmFakeOperations().back(), "QxFreeSystem");
}

TEST_F(AuxIoTest, ARefusedWriteIsReportedAndTheDialogStaysOpen) {
    setKind(1);
    bool stillOpen = false;
    openDialog([&](CAuxIOConfigBase& d) {
        // A negative answer counts as failure. It is cleared before the cancel, so only the OK
        // meets the refusal.
        QxSsmFakeSetAnswer("QxSet", 0, -5);
        click(d, IDOK);
        // Compares with this very dialog, which also shows that no error prompt is still open on
        // top of it.
        stillOpen = QApplication::activeModalWidget() == d.widget();
        QxSsmFakeClearAnswer("QxSet", 0);
        click(d, IDCANCEL);
    });
    ASSERT_TRUE(shown);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(prompts->asked[0].caption, "Error");
}

TEST(AuxChoices, OnlyWholeEntriesAndTextsOfAtMost128Bytes) {
    QxSsmFakeReset();
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    QxSsmFakeAddSystem(kHandle, &info);
    uint32_t h = 0;
    ASSERT_GE(QxGetSystem(&h, 0, 0, 0, 0), 0);
    std::vector<uint8_t> bytes = choices({{"first", 7}});
    std::memset(bytes.data(), 'x', 128); // no terminator inside the text
    // The buffer is now 232 bytes: one whole entry of 132 and 100 bytes that must not be read as a
    // second one.
    bytes.resize(132 + 100, 0);          // and a partial second entry
    QxSsmFakeSetCaps(kHandle, QX_CAPS_CLOCK_OUT, bytes.data(), uint32_t(bytes.size()), 1);
    zarn::sys::Module fake = loadModule("QxSsmFake.dll");
    AcquisitionApi api;
    api.bind(fake);
    std::vector<AuxChoice> read;
    ASSERT_TRUE(readChoices(api, kHandle, QX_CAPS_CLOCK_OUT, read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].text, std::string(128, 'x'));
    // The value directly after the unterminated text must survive, so the reader has to stop at
    // 128 characters.
    EXPECT_EQ(read[0].value, 7u);
    QxFreeSystem(h);
}

} // namespace
