// A trace's group through real setup files: every drawing setting and the waveform-parameter
// choices of the view's range come back; a missing group or key gives the defaults.
#include "scope/app/model/model_links.h"
#include "scope/app/model/tests/setup_fixture.h"
#include "scope/app/model/trace.h"

namespace {
using namespace vtmodel::test;

// Gives the trace a fixed geometry and no window, so the VTTrace setters store their value and
// skip the redraw. Cookie 0 has to match the 0 that range() asks for, otherwise the trace and the
// checks would look at two different ranges.
class QuietView : public VTDisplayLink {
public:
    int32_t Divisions() const override { return 10; }
    int32_t Height() const override { return 400; }
    int32_t Width() const override { return 500; }
    double LeftTime() const override { return 0; }
    double TimeSpan() const override { return 1; }
    double HighestPosition() const override { return 5; }
    double LowestPosition() const override { return -5; }
    bool HasWindow() const override { return false; }
    void Redraw() override {}
    void Invalidate() override {}
    void UpdateVerticalScroll() override {}
    void UpdateVerticalExtent() override {}
    void RedrawLeftBar() override {}
    void ClampTracePositions() override {}
    void RefreshTraceStyles() override {}
    int32_t Cookie() const override { return 0; }
};

class TraceSetup : public SetupTest {
protected:
    // The base set-up comes first, then stage, channel and trace, each before the object that uses
    // it.
    void SetUp() override {
        SetupTest::SetUp();
        stagePtr_ = std::make_unique<IDirectVelotraceBuffer>();
        channelPtr_ = std::make_unique<VTChannel>();
        trace_ = std::make_unique<VTTrace>(channelPtr_.get(), &view_);
        ASSERT_TRUE(stagePtr_->AllocateSamples(1, 100, 0, 1000000));
        stagePtr_->Header().InputRangeMv = 2000;
        stagePtr_->BufferObject()->put_Min(-1);
        stagePtr_->BufferObject()->put_Max(1);
        channelPtr_->AttachBuffer(stagePtr_.get());
        // The number picks the setup group: channel 3 reads and writes "Trace 03".
        channelPtr_->SetNumber(3);
    }
    void TearDown() override {
        // The trace goes first because its destructor still reaches through the channel to the
        // buffer object and unchecks the range's parameters.
        trace_.reset();
        channelPtr_.reset();
        stagePtr_.reset();
        SetupTest::TearDown();
    }
    ComPtr<IRange> range() {
        ComPtr<IRange> r;
        EXPECT_EQ(stagePtr_->BufferObject()->get_Range(0, r.out()), S_OK);
        return r;
    }
    // The index counts from 1 and travels as a VT_I4 variant.
    ComPtr<IZarnParameter> parameter(LONG index) {
        ComPtr<IZarnParameters> list;
        EXPECT_EQ(range()->get_Parameters(list.out()), S_OK);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = index;
        ComPtr<IZarnParameter> p;
        EXPECT_EQ(list->get_Item(v, p.out()), S_OK);
        return p;
    }
    LONG checked(LONG index) {
        // Starts at -1 so that a failed read matches neither 0 nor 1.
        LONG c = -1;
        parameter(index)->get_Checked(&c);
        return c;
    }
    // SaveSetup fills the View group in memory and only Save writes the file. A failed ASSERT here
    // leaves this helper alone; the calling case runs on.
    void save(const std::string& file) {
        VTSetupConfiguration config(file, "Application");
        auto* view = new VTCompositeSettingValue(config.GetRoot(), "View");
        trace_->SaveSetup(view);
        ASSERT_TRUE(config.Save(file));
    }
    // Order matters: the trace groups are declared, the file is loaded, and only then are the
    // stored traces counted and the trace restored. RestoreSetup acts on the current trace_, so a
    // case may swap in a new one beforehand.
    void restore(const std::string& file) {
        VTSetupConfiguration config(file, "Application");
        auto* view = new VTCompositeSettingValue(config.GetRoot(), "View");
        for (int32_t i = 0; i < 64; ++i)
            VTTrace::DeclareSetup(view, i);
        ASSERT_TRUE(config.Load(file));
        stored_ = VTTrace::CountStoredTraces(view);
        trace_->RestoreSetup(view);
    }

    // Made once the case's classes are registered.
    std::unique_ptr<IDirectVelotraceBuffer> stagePtr_;
    std::unique_ptr<VTChannel> channelPtr_;
    QuietView view_;
    std::unique_ptr<VTTrace> trace_;
    // Stays -1 if the load fails before the count is taken.
    int32_t stored_ = -1;
};

// Each trace setting gets a value other than the default that the next case pins down, for example
// alpha 100 against 192, so a key that is not restored shows up as a wrong value.
TEST_F(TraceSetup, EverySettingAndTheParameterChoicesComeBack) {
    VTTrace& t = *trace_;
    t.SetVerticalScale(0.5);
    t.SetVisible(false);
    t.SetVerticalPosition(1.5);
    channelPtr_->SetColor(0x123456, false);
    channelPtr_->SetPrintColor(0x654321);
    t.SetConnectDots(false);
    t.SetDrawStyle(2);
    t.SetPenWidth(3);
    t.SetPenStyle(2);
    t.RangeShade = true;
    t.Alpha = 100;
    ComPtr<IZarnParameters> list;
    ASSERT_EQ(range()->get_Parameters(list.out()), S_OK);
    // Clears all choices first, so that the saved mask holds just the two checked below.
    ASSERT_EQ(list->CheckAll(0), S_OK);
    // Parameter n is bit n-1 of the saved mask: 1 and 3 give 1 + 4 = 5, the "WFP Param=5" expected
    // in the file.
    parameter(1)->put_Checked(1);
    parameter(3)->put_Checked(1);
    // The file keeps references as whole percents: 0.254 is written as 25 and comes back as 0.25,
    // so the third decimal is lost on purpose here.
    range()->put_Reference(rtHighReference, 0.254);
    range()->put_Reference(rtLowReference, 0.1);
    const std::string file = setupPath("trace.ini");
    save(file);
    const std::string text = fileText(file);
    EXPECT_NE(text.find("[Application\\View\\Trace 03]"), std::string::npos);
    EXPECT_NE(text.find("ChannelName=Ch 03"), std::string::npos);
    EXPECT_NE(text.find("WFP Param=5"), std::string::npos);
    EXPECT_NE(text.find("WFP Ref High=25"), std::string::npos);
    EXPECT_NE(text.find("WFP Ref Low=10"), std::string::npos);
    EXPECT_NE(text.find("AlphaConstant=100"), std::string::npos);
    // The order of the keys in the group is checked too: name, then waveform parameters, then the
    // scale.
    EXPECT_LT(text.find("ChannelName"), text.find("WFP Param"));
    EXPECT_LT(text.find("WFP Ref Low"), text.find("VerticalScale"));

    // Everything changed, then restored.
    trace_ = std::make_unique<VTTrace>(channelPtr_.get(), &view_);
    channelPtr_->SetNumber(3);
    // The old trace's destructor has just unchecked the parameters. Checking all of them means
    // parameter 2 reads 0 later only if the restore clears it.
    list->CheckAll(1);
    range()->put_Reference(rtHighReference, 0.9);
    restore(file);
    VTTrace& r = *trace_;
    // The count is the highest trace number in the file, not how many groups there are: one group,
    // "Trace 03", gives 3.
    EXPECT_EQ(stored_, 3);
    EXPECT_FLOAT_EQ(static_cast<float>(r.GetVerticalScale()), 0.5f);
    EXPECT_FALSE(r.IsVisibleFlag());
    EXPECT_EQ(r.GetVerticalPosition(), 1.5);
    EXPECT_EQ(channelPtr_->GetColor(), 0x123456u);
    EXPECT_EQ(channelPtr_->GetPrintColor(), 0x654321u);
    EXPECT_FALSE(r.ConnectDots);
    EXPECT_EQ(r.DrawStyle, 2u);
    EXPECT_EQ(r.PenWidth, 3u);
    EXPECT_EQ(r.PenStyle, 2u);
    EXPECT_TRUE(r.RangeShade);
    EXPECT_EQ(r.Alpha, 100);
    EXPECT_EQ(checked(1), 1);
    EXPECT_EQ(checked(2), 0);
    EXPECT_EQ(checked(3), 1);
    double high = 0;
    range()->get_Reference(rtHighReference, &high);
    EXPECT_DOUBLE_EQ(high, 0.25);
    // A missing key is reported with "default value", so a complete file must produce no such
    // text.
    for (const std::string& t : hooks_.texts)
        EXPECT_EQ(t.find("default value"), std::string::npos) << t;
    // Shows that restore texts were captured at all; without it the loop above would also pass on
    // an empty list.
    EXPECT_TRUE(hooks_.has("Trace 03: Restoring AlphaConstant"));
}

// First a file with a group for trace 5 only, then one with three keys for trace 3. Values are
// moved off their defaults beforehand, so that a reset can be told from a value never touched.
TEST_F(TraceSetup, AMissingGroupOrKeyGivesTheDefaults) {
    VTTrace& t = *trace_;
    t.SetVerticalScale(0.2);
    t.SetVerticalPosition(-2);
    t.SetPenWidth(4);
    t.SetDrawStyle(3);
    t.RangeShade = true;
    t.Alpha = 7;
    channelPtr_->SetColor(0x111111, false);
    writeText(setupPath("none.ini"), "[Application\\View\\Trace 05]\r\nVisible=0\r\n");
    restore(setupPath("none.ini"));
    EXPECT_EQ(stored_, 5);
    ASSERT_FALSE(hooks_.texts.empty());
    EXPECT_EQ(hooks_.texts.front(), "Trace 03: Restoring Restoring default values.");
    EXPECT_FLOAT_EQ(static_cast<float>(t.GetVerticalScale()), 1.0f);
    // Visible=0 belongs to trace 5 and must not reach trace 3.
    EXPECT_TRUE(t.IsVisibleFlag());
    EXPECT_EQ(t.GetVerticalPosition(), 0);
    EXPECT_EQ(t.PenWidth, 0u);
    EXPECT_EQ(t.PenStyle, 0u);
    EXPECT_EQ(t.DrawStyle, 1u);
    EXPECT_TRUE(t.ConnectDots);
    EXPECT_FALSE(t.RangeShade);
    EXPECT_EQ(t.Alpha, 192);
    EXPECT_EQ(channelPtr_->GetColor(), VTChannel::DefaultColour(3));

    // A group with some keys: only the missing ones are reset, each with its text.
    hooks_.texts.clear();
    // With 4 set here and a default of 0, reading 2 can only come from the file.
    t.SetPenWidth(4);
    writeText(setupPath("some.ini"),
              "[Application\\View\\Trace 03]\r\nVisible=0\r\nPenWidth=2\r\nAlphaConstant=9\r\n");
    restore(setupPath("some.ini"));
    EXPECT_FALSE(t.IsVisibleFlag());
    EXPECT_EQ(t.PenWidth, 2u);
    EXPECT_EQ(t.Alpha, 9);
    EXPECT_TRUE(hooks_.has("Trace 03: Restoring default value for VerticalScale"));
    EXPECT_FALSE(hooks_.has("Trace 03: Restoring default value for PenWidth"));
    // A key that is found is reported once, without the default text.
    EXPECT_EQ(hooks_.count("Trace 03: Restoring PenWidth"), 1u);
}

} // namespace
