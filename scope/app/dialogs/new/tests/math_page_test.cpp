// The math page over a real system: the operation buttons and the second operand, the
// truncation warning, the empty-channel warning that keeps the dialog open, and a created
// math channel computing on its real stage.

#include "scope/app/dialogs/new/new_math_page.h"
#include "scope/app/dialogs/new/tests/new_dialog_fixture.h"
#include "scope/app/model/producer_consumer.h"

namespace {
using namespace vtnew::test;

// Plays the user on the math and extended math pages: a case loads its source channels, opens the
// dialog on one page, presses operation buttons, picks operands by channel name and sends OK. The
// outcome is then read from the system's channel list and from the logged message boxes. The page
// reference belongs to the dialog that the fixture holds, so it dies when that dialog is reset.
class MathPageTest : public NewDialogTest {
protected:
    VTDialogNewChannelMath& mathPage(uint32_t kinds, uint32_t mask, uint32_t kind) {
        // A mask such as 0x10 gives no channel host, so the page is then taken from the analysis
        // host. The kind must be one whose page is the math class, because the cast result is
        // dereferenced at once.
        VTDialogNew& d = open(kinds, mask);
        VTDialogNewChannel* host = d.ChannelHost() ? d.ChannelHost() : d.AnalysisHost();
        return *dynamic_cast<VTDialogNewChannelMath*>(host->Page(kind));
    }
    bool press(CWnd& page, UINT id) { return item<CButton>(page, id)->userClick(); }
    // SendMessage returns only after the command has been handled, so a case can check the channel
    // list on its next line.
    void ok() { dialog_->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }
};

TEST_F(MathPageTest, ADifferenceOfTwoChannelsIsCreatedAndComputes) {
    addFileChannel(1, 100, [](LONGLONG i) { return int32_t(3 * i); });
    addFileChannel(2, 100, [](LONGLONG i) { return int32_t(i); });
    VTDialogNewChannelMath& page = mathPage(0x01, 0x01, kNewMath);
    EXPECT_EQ(page.Operation(), 1);
    ASSERT_TRUE(press(page, IDC_MATH_OP2));
    EXPECT_EQ(page.Operation(), 2);
    ASSERT_TRUE(choose(page, IDC_MATH_OPERAND1, "Ch 01"));
    ASSERT_TRUE(choose(page, IDC_MATH_OPERAND2, "Ch 02"));
    ASSERT_TRUE(choose(page, IDC_MATH_RESULT, "Ch 05"));
    ok();
    ASSERT_EQ(system_->GetChannelCount(), 3u);
    // The two sources hold indexes 0 and 1, so the new channel is the one at index 2.
    VTChannel* diff = system_->GetChannelAt(2);
    EXPECT_EQ(diff->Type, kChannelMath);
    EXPECT_EQ(diff->GetName(), "Ch 05");
    EXPECT_FALSE(dialog_->widget()->isVisible());
    EXPECT_TRUE(messages().empty()) << messages().front();

    // The stage computes: the codes are -(3i - i) / 2 (the written files have reversed
    // polarity and the difference twice the range of its sources).
    auto* stage = dynamic_cast<VTProducerConsumer*>(diff->GetBuffer());
    // Only a channel backed by a computing stage passes this cast, and its event is what the wait
    // below depends on.
    ASSERT_NE(stage, nullptr);
    view(system_)->AddTrace(diff, true);
    ASSERT_TRUE(pumpUntil([&] { return stage->ProducedEvent().isSet(); }));
    // Takes the shared lock under which the samples are read; the Unlock after the loop gives it
    // back.
    ASSERT_TRUE(diff->RefreshFromBuffer(kLockShared));
    // Covers the first and last of the 100 samples as well as two between them.
    for (int64_t i : {0, 1, 42, 99}) {
        int32_t v = 0;
        ASSERT_TRUE(SUCCEEDED(diff->GetSample(0, i, &v)));
        // For i = 42 the sources are 126 and 42, the difference is 84, and halving and negating it
        // gives -42.
        EXPECT_EQ(v, int32_t(-i)) << i;
    }
    diff->Unlock(kLockShared);
}

TEST_F(MathPageTest, IntegrationAndDerivativeNeverPassASecondOperand) {
    addFileChannel(1, 100, [](LONGLONG i) { return int32_t(i); });
    addFileChannel(2, 100, [](LONGLONG i) { return int32_t(2 * i); });
    for (UINT button : {IDC_MATH_OP1, IDC_MATH_OP2}) {
        VTDialogNewChannelMath& page = mathPage(0x01, 0x10, kNewExtendedMath);
        EXPECT_TRUE(page.SecondOperandHidden());
        EXPECT_EQ(item<CButton>(page, button)->controlText().toStdString(),
                  button == IDC_MATH_OP1 ? "Integration" : "Derivative");
        // A second operand chosen under Correlation goes when the operation changes.
        ASSERT_TRUE(press(page, IDC_MATH_OP3));
        // The extended page maps its buttons to operations out of order: the first gives 6, the
        // second 5 and the third 7.
        EXPECT_EQ(page.Operation(), 7);
        EXPECT_TRUE(item<CWnd>(page, IDC_MATH_OPERAND2)->widget()->isVisibleTo(page.widget()));
        ASSERT_TRUE(choose(page, IDC_MATH_OPERAND1, "Ch 01"));
        ASSERT_TRUE(choose(page, IDC_MATH_OPERAND2, "Ch 02"));
        EXPECT_NE(page.Operand2(), nullptr);
        ASSERT_TRUE(press(page, button));
        EXPECT_EQ(page.Operation(), button == IDC_MATH_OP1 ? 6 : 5);
        EXPECT_EQ(page.Operand2(), nullptr);
        EXPECT_FALSE(item<CWnd>(page, IDC_MATH_OPERAND2)->widget()->isVisibleTo(page.widget()));
        // Counted afresh in each pass, because the channel made by the first pass stays in the
        // system: 2 before the first OK, 3 before the second.
        const size_t before = system_->GetChannelCount();
        ok();
        ASSERT_EQ(system_->GetChannelCount(), before + 1);
        VTChannel* made = system_->GetChannelAt(before);
        EXPECT_EQ(made->Type, kChannelMath);
        // The next open constructs its dialog before the old pointer is replaced, and a second
        // live dialog is refused, so this one has to go first.
        dialog_.reset();
    }
}

TEST_F(MathPageTest, CorrelationBeyondTheFixedLengthWarnsAndStillCreates) {
    // Data ending at sample 4096: beyond the 1024 samples a correlation uses.
    addFileChannel(1, 4096, [](LONGLONG i) { return int32_t(i % 100); });
    addFileChannel(2, 4096, [](LONGLONG i) { return int32_t(i % 50); });
    VTDialogNewChannelMath& page = mathPage(0x01, 0x10, kNewExtendedMath);
    ASSERT_TRUE(press(page, IDC_MATH_OP3));
    ASSERT_TRUE(choose(page, IDC_MATH_OPERAND1, "Ch 01"));
    ASSERT_TRUE(choose(page, IDC_MATH_OPERAND2, "Ch 02"));
    ok();
    // The truncation notice does not stop the creation: the message is logged and the third
    // channel still appears.
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().front(),
              "Length of the argument channel will be truncated to 1024 samples");
    ASSERT_EQ(system_->GetChannelCount(), 3u);
    EXPECT_EQ(system_->GetChannelAt(2)->Type, kChannelMath);
}

TEST_F(MathPageTest, AnEmptyChannelWarnsAndTheDialogStays) {
    // A channel without data: its math channel has none either.
    auto* empty = new VTChannel(system_, (dir_ / "missing.sig").string(), nullptr);
    empty->SetNumber(1);
    system_->AddChannel(empty, VTSystem::kNoView);
    if (system_->GetChannelCount() == 0)
        GTEST_SKIP() << "the system refuses empty channels";
    // Drops whatever adding the empty channel logged, so that the messages checked below come from
    // the dialog.
    answering_->log.clear();
    VTDialogNewChannelMath& page = mathPage(0x01, 0x01, kNewMath);
    ASSERT_TRUE(choose(page, IDC_MATH_OPERAND1, empty->GetName()));
    ok();
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "Cannot create channel.\nSystem has run out of virtual memory or "
                                 "an empty channel was defined.");
    // The count of 1 is the empty source itself; no math channel was added.
    EXPECT_EQ(system_->GetChannelCount(), 1u);
}

TEST_F(MathPageTest, WithoutAFreeNumberNothingIsCreated) {
    // Takes each number from 1 to 63, which leaves none for the result channel.
    for (int32_t n = 1; n <= 63; ++n)
        addFileChannel(n, 16, [](LONGLONG i) { return int32_t(i); });
    answering_->log.clear();
    VTDialogNewChannelMath& page = mathPage(0x01, 0x01, kNewMath);
    ASSERT_TRUE(choose(page, IDC_MATH_OPERAND1, "Ch 01"));
    ok();
    EXPECT_EQ(system_->GetChannelCount(), 63u);
    // Comparing the whole log also proves that the refusal is reported once and with no other
    // message.
    EXPECT_EQ(messages(), std::vector<std::string>{"Cannot load channel."});
}

} // namespace
