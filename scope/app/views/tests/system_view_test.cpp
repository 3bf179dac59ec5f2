// The display as a view of the real system document: channels the system adds and removes
// reach it as traces, and it paints what the system lends it.

#include "scope/app/model/system_document.h"
#include "scope/app/views/tests/display_fixture.h"

namespace {
using namespace vtviews::test;

class SystemViewTest : public DisplayTest {
protected:
    void TearDown() override {
        if (view_ != nullptr)
            view_->DestroyWindow();
        system_.reset();
        DisplayTest::TearDown();
    }
    // Channel 1 rises as a saw tooth, channel 2 falls, so neither trace covers the other.
    VTChannel* fileChannel(int number) {
        const int32_t sign = number == 1 ? 1 : -1;
        const std::string path =
            writeSignal("s" + std::to_string(number) + ".sig", 1, 1000, 100,
                        [sign](LONG, LONGLONG i) { return sign * int32_t(i % 200); });
        auto* c = new VTChannel(nullptr, path, nullptr);
        c->SetNumber(number);
        return c;
    }
    std::unique_ptr<VTSystem> system_ = std::make_unique<VTSystem>();
    VTDisplay* view_ = nullptr;
};

TEST_F(SystemViewTest, ChannelsOfTheSystemBecomeTraces) {
    system_->m_bAutoDelete = false;
    view_ = new VTDisplay;
    system_->AddView(view_);
    ASSERT_TRUE(view_->CreateEx(0, "AfxView", "system", WS_OVERLAPPED | WS_VISIBLE,
                                RECT{0, 0, 540, 440}, nullptr, 0));
    view_->ResizePlot(400, 500, nullptr);
    view_->OnInitialUpdate();
    ASSERT_NE(view_->ViewDocument(), nullptr);

    VTChannel* a = fileChannel(1);
    VTChannel* b = fileChannel(2);
    ASSERT_TRUE(system_->AddChannel(a));
    ASSERT_TRUE(system_->AddChannel(b));
    ASSERT_EQ(view_->Traces().size(), 2u);
    EXPECT_TRUE(view_->ShowsChannel(a));
    EXPECT_EQ(view_->ViewDocument()->FindChannelByName(b->GetName()), b);
    std::vector<IDirectZarnBuffer*> stages;
    view_->CollectStages(stages);
    EXPECT_EQ(stages.size(), 2u);

    // A system without a card paints (its status word is not 0) with the traces drawn.
    QImage image = paint(*view_);
    ASSERT_NE(a->GetColor(), b->GetColor());
    int drawnA = 0, drawnB = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            drawnA += pixel(image, x, y) == a->GetColor();
            drawnB += pixel(image, x, y) == b->GetColor();
        }
    EXPECT_GT(drawnA, 100);
    EXPECT_GT(drawnB, 100);

    ASSERT_EQ(view_->GetCursor(0)->GetTrace(), view_->Traces()[0].get());
    system_->RemoveChannel(a);
    ASSERT_EQ(view_->Traces().size(), 1u);
    EXPECT_EQ(view_->Traces()[0]->Channel(), b);
    EXPECT_EQ(view_->GetCursor(0)->GetTrace(), nullptr) << "the cursor let go of the trace";
    // A cursor without a trace takes the next channel the system adds.
    VTChannel* c = fileChannel(3);
    ASSERT_TRUE(system_->AddChannel(c));
    ASSERT_NE(view_->GetCursor(0)->GetTrace(), nullptr);
    EXPECT_EQ(view_->GetCursor(0)->GetTrace()->Channel(), c);
}

} // namespace
