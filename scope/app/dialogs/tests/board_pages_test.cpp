// The input and trigger pages over boards that the emulated systems do not offer, described
// to the recording fake of the acquisition API: the input page's state over range tables and
// capabilities (one impedance only, DC only, direct ADC, offsets, a zoom channel), typed and
// stepped offsets, and the trigger page's external-input groups and unipolar level.

#include "platform/ui/core/track_bar.h"
#include "scope/app/dialogs/adv_trigger_dlg.h"
#include "scope/app/dialogs/channel_parameters_page.h"
#include "scope/app/dialogs/composite_channel_prprt_bar.h"
#include "scope/app/dialogs/composite_parameters_page.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/system_pages_link.h"
#include "scope/app/dialogs/tests/bars_fixture.h"
#include "scope/app/dialogs/trigger_depth_page.h"
#include "scope/app/dialogs/trigger_source_offers.h"
#include "scope/app/dialogs/trigger_source_page.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/direct_control.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <QSlider>
#include <QSpinBox>
#include <cstring>
#include <gtest/gtest.h>

namespace {
using namespace vtdialogs::test;

// kHandle and kCouplings have the same value but never meet: one is passed as the system handle,
// the other as a capability id.
constexpr uint32_t kHandle = 0x40001;
constexpr uint32_t kModes = 0x50000;
constexpr uint32_t kRanges = 0x20001;
constexpr uint32_t kCouplings = 0x40001;
constexpr uint32_t kChannelWord = 0x60001;
constexpr uint32_t kOffsets = 0xC0001;
constexpr uint32_t kExtRanges = 0x20000;
constexpr uint32_t kExtImpedances = 0x30000;
constexpr uint32_t kExtCouplings = 0x40000;
constexpr uint32_t kUnipolar = 0x160000;
constexpr uint32_t kFilters = 0xA0001;

// The entry starts zeroed and at most size - 1 characters are copied, so a text that is too long
// is cut but still ends with a zero.
QXCAPSVALUEENTRY entry(uint32_t value, const char* text, uint32_t flags = 0) {
    QXCAPSVALUEENTRY e{};
    e.Value = value;
    e.Flags = flags;
    std::strncpy(e.Text, text, sizeof e.Text - 1);
    return e;
}

// What a board offers.
struct Board {
    // The defaults describe a plain board: both impedances, DC only, one trigger engine and no
    // extras. A case names just what differs, and its designated initialisers must keep the order
    // of these members.
    bool oneMOhm = true, fiftyOhm = true;
    std::vector<uint32_t> couplings{1}; // 1 DC, 2 AC
    uint32_t channelWord = 0;           // 0x8: direct ADC
    bool offsets = false;
    std::vector<uint32_t> extRanges{}, extImpedances{}, extCouplings{};
    bool unipolar = false;
    uint32_t machines = 1; // trigger engines
    bool filters = false;
    uint32_t type = 0x490, addonOptions = 0;
};

// Describes a board to the fake, builds a card on it and opens the real pages over that card.
// makeCard starts from an empty fake each time, so references to an earlier card, its channels or
// their pages are dead after the next call.
class BoardPagesTest : public BarsTest {
protected:
    // The card goes before the base class destroys the channels bar, because its channels still
    // have to delete the bars they were given there.
    void TearDown() override {
        dropCard();
        BarsTest::TearDown();
    }
    // The display goes first because it shows the card's channels, then the document's pointers to
    // them, then the card. The fake is reset last, so the card still has its system while it is
    // being destroyed.
    void dropCard() {
        if (display_ != nullptr)
            display_->DestroyWindow();
        display_ = nullptr;
        doc_.channels.clear();
        card_.reset(); // its channels delete their bars
        QxSsmFakeReset();
    }
    // A card over a fresh fake system of the board's description.
    VTCard& makeCard(const Board& b) {
        dropCard();
        // The model calls the acquisition API through a table, which has to point at the fake
        // before a card is made.
        VTBindAcquisitionApi(&QxSsmEntryByOrdinal);
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        info.SampleBits = 12;
        info.SampleResolution = 2048;
        info.SampleSize = 2;
        info.BoardType = b.type;
        info.AddonOptions = b.addonOptions;
        std::strcpy(info.BoardName, "QxFendra");
        info.TriggerMachineCount = b.machines;
        info.ChannelCount = 2;
        info.BoardCount = 1;
        info.MaxMemory = 1 << 20;
        // Only EXPECT can be used in this function: an ASSERT returns without a value, and a card
        // reference has to be returned.
        EXPECT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
        uint32_t handle = 0;
        EXPECT_GE(QxGetSystem(&handle, 0, 0, 0, 0), 0);
        word(kModes, 0x1);
        // Each impedance's query answers the same ranges; their flags tell where they are
        // offered (0x1 at 1 MOhm, 0x2 at 50 Ohm).
        const uint32_t where = (b.oneMOhm ? 0x1 : 0) | (b.fiftyOhm ? 0x2 : 0);
        // A board without 1 MOhm still answers that query, but both entries then carry flags 0x2
        // only. The page therefore has to go by the flags and not by whether a list came back. A
        // board with both impedances gives 0x3.
        for (uint32_t ohms : {1000000u, 50u})
            ranges(1, ohms, {entry(2000, ">1 V", where), entry(200, ">100 mV", where)});
        word(kChannelWord, b.channelWord);
        std::vector<QXCAPSVALUEENTRY> c;
        for (uint32_t v : b.couplings)
            c.push_back(entry(v, v == 1 ? "DC" : "AC"));
        list(kCouplings, c);
        // A capability without data is set with a null buffer and a count of 1; its presence is
        // the whole answer. What a board lacks is left unset instead of being set to an empty
        // list.
        if (b.offsets)
            QxSsmFakeSetCaps(kHandle, kOffsets, nullptr, 0, 1);
        auto values = [](const std::vector<uint32_t>& v) {
            std::vector<QXCAPSVALUEENTRY> out;
            for (uint32_t x : v)
                out.push_back(entry(x, ""));
            return out;
        };
        if (!b.extRanges.empty())
            list(kExtRanges, values(b.extRanges));
        if (!b.extImpedances.empty())
            list(kExtImpedances, values(b.extImpedances));
        if (!b.extCouplings.empty())
            list(kExtCouplings, values(b.extCouplings));
        if (b.unipolar)
            QxSsmFakeSetCaps(kHandle, kUnipolar, nullptr, 0, 1);
        if (b.filters)
            list(kFilters, {entry(1, "20 MHz")});
        // Built only now, when the fake holds the board's whole description.
        card_ = std::make_unique<VTCard>(kHandle);
        EXPECT_EQ(card_->Channels.size(), 2u);
        return *card_;
    }
    // The first call lists the channel in the document and gives it a bar; later calls refresh and
    // return the same page. A case may therefore call this again whenever it needs the page.
    VTChannelParametersPrprtDlg& inputPage(VTChannel& c) {
        if (c.PropertyBar == nullptr) {
            doc_.channels.push_back(&c);
            giveBar(c);
        }
        VTChannelParametersPrprtDlg& p = *barOf(c).InputPage();
        p.Refresh();
        return p;
    }
    static void word(uint32_t caps, uint32_t value) {
        QxSsmFakeSetCaps(kHandle, caps, &value, 4, 1);
    }
    static void list(uint32_t caps, const std::vector<QXCAPSVALUEENTRY>& v) {
        QxSsmFakeSetCaps(kHandle, caps, v.data(), uint32_t(v.size() * sizeof v[0]),
                         int32_t(v.size()));
    }
    // Ranges are stored for a pair of mode and impedance, unlike the capabilities above, which
    // hold for the whole system.
    static void ranges(uint32_t mode, uint32_t ohms, std::initializer_list<QXCAPSVALUEENTRY> l) {
        const std::vector<QXCAPSVALUEENTRY> v(l);
        QxSsmFakeSetModeCaps(kHandle, mode, ohms, kRanges, v.data(),
                             uint32_t(v.size() * sizeof v[0]), int32_t(v.size()));
    }
    // isHidden() reports the control's own state. isVisible() would also be false when the page
    // around it is not on screen. The id must exist on the page, here and in enabled().
    static bool shown(CWnd* page, UINT id) {
        return !page->GetDlgItem(int(id))->widget()->isHidden();
    }
    static bool enabled(CWnd* page, UINT id) {
        return page->GetDlgItem(int(id))->IsWindowEnabled();
    }

    std::unique_ptr<VTCard> card_;
};

// Each row builds a new board and reads the page's state from it. An input with one impedance or
// one coupling shows it on a disabled button; with two, the button is enabled. A null text in a
// row means that the text is not checked.
TEST_F(BoardPagesTest, TheInputPageFollowsTheBoardsRangesAndCapabilities) {
    struct Case {
        const char* what;
        Board board;
        const char* impedance;
        bool impedanceEnabled;
        const char* coupling;
        bool couplingEnabled;
        bool offset, directAdc;
    };
    const Case cases[] = {
        {"only 50 Ohm ranges", {.oneMOhm = false}, "50 Ohm", false, "DC", false, false, false},
        {"only 1 MOhm ranges", {.fiftyOhm = false}, "1 MOhm", false, "DC", false, false, false},
        {"both impedances", {}, nullptr, true, "DC", false, false, false},
        {"DC and AC", {.couplings = {1, 2}}, nullptr, true, nullptr, true, false, false},
        {"offsets", {.offsets = true}, nullptr, true, "DC", false, true, false},
        {"direct ADC", {.channelWord = 0x8}, nullptr, true, "DC", false, false, true},
    };
    for (const Case& c : cases) {
        VTCard& card = makeCard(c.board);
        VTChannel& ch = *card.Channels[0];
        if (!c.board.fiftyOhm) { // the board's own configuration of such an input
            ASSERT_TRUE(ch.SetImpedance(1000000));
        }
        VTChannelParametersPrprtDlg& p = inputPage(ch);
        if (c.impedance != nullptr) {
            EXPECT_EQ(p.GetDlgItemText(IDC_IMPEDANCE), c.impedance) << c.what;
        }
        EXPECT_EQ(enabled(&p, IDC_IMPEDANCE), c.impedanceEnabled) << c.what;
        EXPECT_EQ(enabled(&p, IDC_IMPEDANCE_LABEL), c.impedanceEnabled) << c.what;
        if (c.coupling != nullptr) {
            EXPECT_EQ(p.GetDlgItemText(IDC_COUPLING), c.coupling) << c.what;
        }
        EXPECT_EQ(enabled(&p, IDC_COUPLING), c.couplingEnabled) << c.what;
        EXPECT_EQ(shown(&p, IDC_OFFSET_EDIT), c.offset) << c.what;
        EXPECT_EQ(shown(&p, IDC_OFFSET_CHECK), c.offset) << c.what;
        EXPECT_EQ(shown(&p, IDC_DIRECT_ADC), c.directAdc) << c.what;
        // None of these boards offers an inverted input, so the control stays hidden in every row.
        EXPECT_FALSE(shown(&p, IDC_INVERT)) << c.what;
        EXPECT_FALSE(control(&p, IDC_RANGE_COMBO)->items().isEmpty()) << c.what;
    }
}

// Direct ADC takes the input over: the page shows 50 Ohm and AC and disables every other input
// control. The board offers both couplings and both impedances, so those buttons would otherwise
// be enabled.
TEST_F(BoardPagesTest, DirectAdcFixesTheInputAndGivesItBack) {
    VTCard& card = makeCard({.couplings = {1, 2}, .channelWord = 0x8});
    VTChannel& ch = *card.Channels[0];
    VTChannelParametersPrprtDlg& p = inputPage(ch);
    ASSERT_TRUE(shown(&p, IDC_DIRECT_ADC));
    ASSERT_TRUE(control(&p, IDC_DIRECT_ADC)->userClick());
    ASSERT_TRUE(ch.IsDirectAdc());
    EXPECT_EQ(p.GetDlgItemText(IDC_IMPEDANCE), "50 Ohm");
    // The impedance button is unchecked at 50 Ohm, while the coupling button is checked at AC.
    EXPECT_EQ(p.IsDlgButtonChecked(IDC_IMPEDANCE), 0u);
    EXPECT_EQ(p.GetDlgItemText(IDC_COUPLING), "AC");
    EXPECT_EQ(p.IsDlgButtonChecked(IDC_COUPLING), 1u);
    // The list includes controls that this board does not show, such as the offset group; they
    // must be disabled as well as hidden.
    for (UINT id : {IDC_IMPEDANCE, IDC_IMPEDANCE_LABEL, IDC_COUPLING, IDC_COUPLING_LABEL,
                    IDC_FILTER, IDC_DIFF_INPUT, IDC_INVERT, IDC_RANGE_COMBO, IDC_RANGE_LABEL,
                    IDC_OFFSET_EDIT, IDC_OFFSET_CHECK, IDC_OFFSET_SPIN})
        EXPECT_FALSE(enabled(&p, id)) << id;
    for (UINT id : {IDC_FILTER, IDC_DIFF_INPUT, IDC_INVERT})
        EXPECT_EQ(p.IsDlgButtonChecked(int(id)), 0u) << id;
    // Off again: the input is the user's once more.
    ASSERT_TRUE(control(&p, IDC_DIRECT_ADC)->userClick());
    EXPECT_FALSE(ch.IsDirectAdc());
    EXPECT_TRUE(enabled(&p, IDC_RANGE_COMBO));
    EXPECT_TRUE(enabled(&p, IDC_IMPEDANCE));
}

// The board offers both couplings, direct ADC and offsets, so a disabled control here is due to
// the zoom channel and not to a missing capability.
TEST_F(BoardPagesTest, AZoomChannelsInputPageIsAllDisabled) {
    VTCard& card = makeCard({.couplings = {1, 2}, .channelWord = 0x8, .offsets = true});
    card.Control().AddZoomStage(1, 1, std::make_unique<IDirectVelotraceBuffer>());
    // Declared before the page, so the page that refers to it is destroyed first.
    VTChannel zoom(&card, 1, 1);
    ASSERT_TRUE(zoom.IsZoom());
    VTChannelParametersPrprtDlg p(nullptr);
    ASSERT_TRUE(p.Create(nullptr, &zoom));
    p.Refresh();
    for (UINT id : {IDC_RANGE_COMBO, IDC_COUPLING, IDC_IMPEDANCE, IDC_DIFF_INPUT, IDC_FILTER,
                    IDC_DIRECT_ADC, IDC_OFFSET_CHECK, IDC_OFFSET_EDIT, IDC_OFFSET_SPIN})
        EXPECT_FALSE(enabled(&p, id)) << id;
    p.DestroyWindow();
}

// Typed offsets are percentages of half the range, kept to one decimal, and the arrows add or take
// a whole percent without losing the decimal: 12.34 becomes 12.3, one step up gives 13.3 and two
// steps down give 11.3.
TEST_F(BoardPagesTest, ATypedOffsetIsRoundedToTenthsAndStepsAddWholePercents) {
    VTCard& card = makeCard({.offsets = true});
    VTChannel& ch = *card.Channels[0];
    VTChannelParametersPrprtDlg& p = inputPage(ch);
    ASSERT_TRUE(shown(&p, IDC_OFFSET_EDIT));
    const double range = ch.ConfiguredRange();
    ASSERT_TRUE(control(&p, IDC_OFFSET_CHECK)->userSetCheck(true));
    ASSERT_TRUE(enabled(&p, IDC_OFFSET_EDIT));
    ASSERT_TRUE(control(&p, IDC_OFFSET_EDIT)->userSetText("12.34"));
    p.SendMessage(WM_COMMAND, IDOK); // Enter
    EXPECT_EQ(p.GetDlgItemText(IDC_OFFSET_EDIT), "12.3");
    EXPECT_FLOAT_EQ(p.OffsetPercent(), 12.3f);
    // 12.3 % of half the range is 123 mV when the range is 2000 mV. The channel holds whole
    // millivolts, hence the tolerance of 1.
    EXPECT_NEAR(ch.GetConfiguredDcOffset(), range * 0.5 * 12.3 / 100, 1.0);
    auto* spin = dynamic_cast<CSpinButtonCtrl*>(p.GetDlgItem(IDC_OFFSET_SPIN));
    ASSERT_NE(spin, nullptr);
    // Stepping the inner spin box takes the same path as a click on an arrow: the page sees a step
    // and works out the value itself.
    spin->spin()->stepUp();
    EXPECT_EQ(p.GetDlgItemText(IDC_OFFSET_EDIT), "13.3");
    spin->spin()->stepDown();
    spin->spin()->stepDown();
    EXPECT_EQ(p.GetDlgItemText(IDC_OFFSET_EDIT), "11.3");
    // Off: the offset goes back to 0.
    ASSERT_TRUE(control(&p, IDC_OFFSET_CHECK)->userSetCheck(false));
    EXPECT_EQ(p.GetDlgItemText(IDC_OFFSET_EDIT), "0.0");
    EXPECT_EQ(ch.GetConfiguredDcOffset(), 0);
    EXPECT_FALSE(enabled(&p, IDC_OFFSET_EDIT));
}

// The " All " page acts on both inputs at once, so it needs a state for values that differ and a
// rule for which value a step starts from.
TEST_F(BoardPagesTest, TheAllInputPageShowsMixedFiltersAndStepsOffsetsByAtLeastAMillivolt) {
    VTCard& card = makeCard({.offsets = true, .filters = true});
    VTChannel& a = *card.Channels[0];
    VTChannel& b = *card.Channels[1];
    // Both channels need their bars and their places in the document before the display opens,
    // since the composite page works on the channels of the shown view.
    inputPage(a);
    inputPage(b);
    VTDisplay& d = openActive();
    channels_bar_->ShowView(&d, true);
    VTCompositeChannelParametersPrprtDlg& all = *channels_bar_->CompositeBar()->InputPage();

    // The filter on one input only (set on its own page): the third state; a click clears it
    // on both.
    ASSERT_TRUE(control(&inputPage(a), IDC_FILTER)->userSetCheck(true));
    ASSERT_TRUE(a.Filter());
    ASSERT_FALSE(b.Filter());
    // The filter was changed on another page, so this page is told to read its channels again.
    all.SendMessage(VTWM_COMPOSITE_REFRESH, 1, 0);
    ASSERT_TRUE(shown(&all, IDC_FILTER));
    EXPECT_EQ(all.IsDlgButtonChecked(IDC_FILTER), BST_INDETERMINATE);
    all.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FILTER, BN_CLICKED));
    EXPECT_FALSE(a.Filter());
    EXPECT_FALSE(b.Filter());
    EXPECT_EQ(all.IsDlgButtonChecked(IDC_FILTER), BST_UNCHECKED);

    // At 200 mV a hundredth of half the range is 1 mV: each arrow moves every offset by it,
    // from the largest up and from the smallest down.
    for (VTChannel* c : {&a, &b})
        ASSERT_TRUE(c->SetRangeIndex(1));
    ASSERT_EQ(a.ConfiguredRange(), 200);
    // The offsets differ so that the starting value shows: if each input took its own step up, the
    // result would be 4 and -1, not 4 and 4.
    ASSERT_TRUE(a.SetDcOffset(3));
    ASSERT_TRUE(b.SetDcOffset(-2));
    all.SendMessage(VTWM_COMPOSITE_REFRESH, 1, 0);
    auto* spin = dynamic_cast<CSpinButtonCtrl*>(all.GetDlgItem(IDC_OFFSET_SPIN));
    ASSERT_NE(spin, nullptr);
    ASSERT_TRUE(control(&all, IDC_OFFSET_CHECK)->userSetCheck(true));
    ASSERT_TRUE(spin->userSpin(true));
    // The step up starts from the larger offset: 3 + 1 = 4 for both inputs. Two steps down then
    // give 3 and 2.
    EXPECT_EQ(a.GetConfiguredDcOffset(), 4);
    EXPECT_EQ(b.GetConfiguredDcOffset(), 4);
    ASSERT_TRUE(spin->userSpin(false));
    ASSERT_TRUE(spin->userSpin(false));
    EXPECT_EQ(a.GetConfiguredDcOffset(), 2);
    EXPECT_EQ(b.GetConfiguredDcOffset(), 2);
}

// Where multiple-record mode has no pre-trigger, turning the mode on must clear the pre-trigger
// and disable its controls, and turning it off must bring the typed value back. The other board
// keeps its pre-trigger throughout.
TEST_F(BoardPagesTest, MulRecTakesThePreTriggerAwayWhereTheBoardHasNoneInIt) {
    struct Case {
        const char* what;
        Board board;
        bool keepsPreTrigger;
    };
    const Case cases[] = {
        {"a board with a pre-trigger in multiple-record mode", {}, true},
        {"an early board without", {.type = 5, .addonOptions = 1}, false},
    };
    for (const Case& c : cases) {
        VTCard& card = makeCard(c.board);
        ASSERT_TRUE(card.IsMultipleRecordAvailable()) << c.what;
        VTTriggerDepthPrprtDlg depth(nullptr);
        ASSERT_TRUE(depth.Create(&card, nullptr)) << c.what;
        // The edit is typed into only with the pre-trigger on, whichever state the page opened in.
        if (depth.IsDlgButtonChecked(IDC_PRETRIG_CHECK) == 0) {
            ASSERT_TRUE(control(&depth, IDC_PRETRIG_CHECK)->userSetCheck(true)) << c.what;
        }
        ASSERT_TRUE(control(&depth, IDC_PRETRIG_EDIT)->userSetText("64"));
        depth.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
        // The value is read back from the card instead of being taken as 64, and the end of the
        // loop compares against this.
        const int64_t pre = card.GetPreTriggerSamples();
        ASSERT_GT(pre, 0) << c.what;

        ASSERT_TRUE(control(&depth, IDC_MULREC_CHECK)->userSetCheck(true)) << c.what;
        EXPECT_GT(card.GetRecordCount(), 1) << c.what;
        EXPECT_EQ(enabled(&depth, IDC_PRETRIG_CHECK), c.keepsPreTrigger) << c.what;
        EXPECT_EQ(enabled(&depth, IDC_PRETRIG_EDIT), c.keepsPreTrigger) << c.what;
        EXPECT_EQ(depth.IsDlgButtonChecked(IDC_PRETRIG_CHECK) != 0, c.keepsPreTrigger) << c.what;
        if (!c.keepsPreTrigger) {
            EXPECT_EQ(card.GetPreTriggerSamples(), 0) << c.what;
        }
        // UpdateControls must not enable the group again just because the board has a pre-trigger
        // outside this mode.
        depth.UpdateControls(); // a refresh keeps the group as it is
        EXPECT_EQ(enabled(&depth, IDC_PRETRIG_CHECK), c.keepsPreTrigger) << c.what;

        // Off again: the group is back with the typed pre-trigger.
        ASSERT_TRUE(control(&depth, IDC_MULREC_CHECK)->userSetCheck(false)) << c.what;
        EXPECT_EQ(card.GetRecordCount(), 1) << c.what;
        EXPECT_TRUE(enabled(&depth, IDC_PRETRIG_CHECK)) << c.what;
        EXPECT_EQ(depth.IsDlgButtonChecked(IDC_PRETRIG_CHECK), 1u) << c.what;
        EXPECT_EQ(card.GetPreTriggerSamples(), pre) << c.what;
        // The window goes before the next row's makeCard destroys the card it works on.
        depth.DestroyWindow();
    }
}

// A record count at the limit follows the limit when the depth changes; a smaller count is left as
// it is.
TEST_F(BoardPagesTest, ADepthStepKeepsARecordCountAtItsMaximumAtTheNewMaximum) {
    VTCard& card = makeCard({});
    VTTriggerDepthPrprtDlg depth(nullptr);
    ASSERT_TRUE(depth.Create(&card, nullptr));
    ASSERT_TRUE(control(&depth, IDC_MULREC_CHECK)->userSetCheck(true));
    card.SetRecordCount(int64_t(1) << 30); // bounded to the most the memory holds
    // The limit is read from the card instead of being written here, because it depends on the
    // memory and on the current depth.
    const int32_t most = card.Control().Direct().RecordLimit();
    ASSERT_GT(most, 1);
    ASSERT_EQ(card.GetRecordCount(), most);
    auto* post = dynamic_cast<CSpinButtonCtrl*>(depth.GetDlgItem(IDC_POSTTRIG_SPIN));
    ASSERT_NE(post, nullptr);
    // Longer records leave room for the same number or fewer, so the old count may no longer fit.
    ASSERT_TRUE(post->userSpin(true));
    const int32_t fewer = card.Control().Direct().RecordLimit();
    EXPECT_LE(fewer, most);
    EXPECT_EQ(card.GetRecordCount(), fewer);
    EXPECT_EQ(depth.GetDlgItemText(IDC_MULREC_EDIT), std::to_string(fewer));
    // Below the maximum the count stays.
    card.SetRecordCount(2);
    // A shorter depth raises or keeps the limit, and a count of 2 must not be pulled up to it.
    ASSERT_TRUE(post->userSpin(false));
    EXPECT_EQ(card.GetRecordCount(), 2);
    depth.DestroyWindow();
}

// Adds a trigger page on the card's first trigger. The page refers to the card, so it is closed
// before the card is dropped, both here and when triggerPage builds another board.
class TriggerBoardTest : public BoardPagesTest {
protected:
    void TearDown() override {
        if (page_ != nullptr)
            page_->DestroyWindow();
        page_.reset();
        BoardPagesTest::TearDown();
    }
    // A card of the board's description with a trigger page of its own.
    VTTriggerSourcePrprtDlg& triggerPage(const Board& board) {
        if (page_ != nullptr)
            page_->DestroyWindow();
        page_.reset(); // before its card goes
        VTCard& card = makeCard(board);
        page_ = std::make_unique<VTTriggerSourcePrprtDlg>(nullptr);
        EXPECT_TRUE(page_->Create(card.FirstTrigger(), nullptr));
        return *page_;
    }
    // Chooses the external input as the source, as the user would.
    bool chooseExternal(VTTriggerSourcePrprtDlg& p) {
        auto* combo = dynamic_cast<CComboBox*>(p.GetDlgItem(IDC_TRIGGER_SOURCE));
        // Sources are stored as item data: channels are positive, external inputs negative and
        // "Disabled" is 0. Item data is unsigned, so without the cast -1 would read as a huge
        // positive number. The first external input is taken; false means there is none.
        for (int i = 0; combo != nullptr && i < combo->GetCount(); ++i)
            if (intptr_t(combo->GetItemData(i)) < 0)
                return combo->userSelect(i);
        return false;
    }
    std::unique_ptr<VTTriggerSourcePrprtDlg> page_;
};

// A group for the external input appears only when there is something to choose. Two ranges show
// the range group, while a single one of 10000 leaves it hidden.
TEST_F(TriggerBoardTest, TheExternalInputsCapabilitiesChooseItsGroups) {
    struct Case {
        const char* what;
        Board board;
        bool range, coupling, impedance;
        const char* impedanceText;
    };
    const Case cases[] = {
        {"no choices", {}, false, false, false, nullptr},
        {"two ranges", {.extRanges = {2000, 10000}}, true, false, false, nullptr},
        {"one range only", {.extRanges = {10000}}, false, false, false, nullptr},
        {"AC and DC", {.extCouplings = {1, 2}}, false, true, false, nullptr},
        {"50 Ohm and 1 MOhm", {.extImpedances = {50, 1000000}}, false, false, true, "1M"},
        {"50 Ohm and high Z", {.extImpedances = {50, 1000}}, false, false, true, "Hi Z"},
    };
    for (const Case& c : cases) {
        VTTriggerSourcePrprtDlg& p = triggerPage(c.board);
        // Read after triggerPage, which has just replaced the card.
        VTCard& card = *card_;
        ASSERT_TRUE(chooseExternal(p)) << c.what;
        EXPECT_EQ(shown(&p, IDC_EXT_RANGE), c.range) << c.what;
        EXPECT_EQ(shown(&p, IDC_EXT_COUPLING), c.coupling) << c.what;
        EXPECT_EQ(shown(&p, IDC_EXT_IMPEDANCE), c.impedance) << c.what;
        // Level and slope are offered by every board of this kind (bits 1 and 2).
        EXPECT_TRUE(shown(&p, IDC_LEVEL_BAR)) << c.what;
        EXPECT_TRUE(shown(&p, IDC_SLOPE_FALLING)) << c.what;
        if (c.impedanceText != nullptr) {
            // The button is checked at 50 Ohm. It is first brought to the unchecked state, so that
            // the higher impedance is read before the click that selects 50.
            if (p.IsDlgButtonChecked(IDC_EXT_IMPEDANCE) != 0) {
                ASSERT_TRUE(control(&p, IDC_EXT_IMPEDANCE)->userClick());
            }
            EXPECT_EQ(p.GetDlgItemText(IDC_EXT_IMPEDANCE), c.impedanceText) << c.what;
            ASSERT_TRUE(control(&p, IDC_EXT_IMPEDANCE)->userClick());
            EXPECT_EQ(p.GetDlgItemText(IDC_EXT_IMPEDANCE), "50") << c.what;
            // The choice must reach the card's trigger record, not only the button's text.
            EXPECT_EQ(card.GetTriggerRecord(card.FirstTrigger()).ExtImpedance, 50u) << c.what;
        }
    }
}

// On the bar, up is negative, so a level is the position with its sign changed. A unipolar input
// cannot go below zero, and positions in the lower half return to 0.
TEST_F(TriggerBoardTest, AUnipolarExternalLevelStaysAtOrAboveZero) {
    VTTriggerSourcePrprtDlg& p = triggerPage({.unipolar = true});
    VTCard& card = *card_;
    ASSERT_TRUE(chooseExternal(p));
    VTTrigger* trigger = card.FirstTrigger();
    auto* bar = dynamic_cast<CSliderCtrl*>(p.GetDlgItem(IDC_LEVEL_BAR));
    ASSERT_NE(bar, nullptr);
    // The bar keeps its full range even for a unipolar input; the lower half is refused when the
    // level is applied.
    EXPECT_EQ(bar->GetRangeMin(), -100);
    EXPECT_EQ(bar->GetRangeMax(), 100);
    EXPECT_EQ(bar->GetPageSize(), 10);
    // Up (a negative position) is a positive level; the lower half is refused.
    const std::tuple<const char*, int, int> moves[] = {
        {"-30", 30, -30}, {"40", 0, 0}, {"-100", 100, -100}, {"1", 0, 0}};
    for (auto [typed, level, position] : moves) {
        ASSERT_TRUE(bar->userSetText(typed));
        EXPECT_EQ(card.GetTriggerRecord(trigger).Level, level) << typed;
        EXPECT_EQ(bar->GetPos(), position) << typed;
    }
    // A drag past the middle and a page step down both come back to 0.
    bar->slider()->setSliderDown(true);
    // Position 25 would be level -25, so both the card and the slider go back to 0 while the
    // slider is still held down.
    bar->slider()->setSliderPosition(25);
    EXPECT_EQ(card.GetTriggerRecord(trigger).Level, 0);
    EXPECT_EQ(bar->GetPos(), 0);
    bar->slider()->setSliderDown(false);
    // One page is 10 positions, which from 0 would be level -10.
    bar->slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(card.GetTriggerRecord(trigger).Level, 0);
    EXPECT_EQ(bar->GetPos(), 0);
    EXPECT_EQ(p.LevelColour(), RGB(0, 128, 0));

    // A channel source on the same board takes negative levels.
    auto* combo = dynamic_cast<CComboBox*>(p.GetDlgItem(IDC_TRIGGER_SOURCE));
    // The first positive item data is the first channel on offer.
    for (int i = 0; i < combo->GetCount(); ++i)
        if (intptr_t(combo->GetItemData(i)) > 0) {
            ASSERT_TRUE(combo->userSelect(i));
            break;
        }
    ASSERT_TRUE(bar->userSetText("40"));
    // The same typed 40 that became 0 on the external input is now kept as level -40, and the
    // level's colour changes with the source.
    EXPECT_EQ(card.GetTriggerRecord(trigger).Level, -40);
    EXPECT_EQ(p.LevelColour(), RGB(255, 0, 0));
}

// VTOfferTriggerSources needs no card or window, so this runs without a fixture. `sources` holds
// one code for each engine's row: a channel number, a negative external input, or 0 for none.
// `row` is the one whose list is asked for. Its own source stays on offer, and 0 is always last.
TEST(TriggerSourceOffers, EachWayOfSharingEnginesOffersItsSources) {
    using Sharing = VTTriggerOfferSetup::Sharing;
    const VTTriggerOfferSetup perEngine{Sharing::PerEngine, 1, 2, 4, 2, 1};
    const VTTriggerOfferSetup boardBound{Sharing::BoardBound, 1, 1, 4, 2, 1};
    const VTTriggerOfferSetup firstBoard{Sharing::FirstBoard, 2, 1, 2, 2, 1};
    const VTTriggerOfferSetup everyOther{Sharing::FirstBoard, 1, 1, 4, 4, 2};
    struct Case {
        const char* what;
        const VTTriggerOfferSetup& setup;
        std::vector<int32_t> sources;
        int row;
        std::vector<int32_t> offered;
    };
    // Sources used by other rows are what shorten a list. With {1, 0}, row 1 loses channel 1
    // because row 0 has it, while row 0 still sees it. On the first board a channel can serve two
    // engines, so it disappears only once two other rows use it.
    const Case cases[] = {
        {"type 101, one row: every channel and each board's input",
         perEngine,
         {0},
         0,
         {1, 2, 3, 4, -1, -2, 0}},
        {"type 101: a channel in use is not offered to another row",
         perEngine,
         {1, 0},
         1,
         {2, 3, 4, -1, -2, 0}},
        {"type 101: the row keeps its own channel", perEngine, {1, 0}, 0, {1, 2, 3, 4, -1, -2, 0}},
        {"type 101: an external input used once is taken",
         perEngine,
         {-1, 0},
         1,
         {1, 2, 3, 4, -2, 0}},
        {"type 1 without a source: everything", boardBound, {0, 0}, 1, {1, 2, 3, 4, -1, 0}},
        {"type 1 bound to board 1: its input", boardBound, {1, 0}, 1, {-1, 0}},
        {"type 1: the row keeps its channel", boardBound, {1, 0}, 0, {1, -1, 0}},
        {"type 1 bound to board 2, whose channel is taken", boardBound, {3, 0}, 1, {0}},
        {"first board: a channel with both engines taken", firstBoard, {1, 1, 0}, 2, {2, -1, 0}},
        {"first board: the one external input taken", firstBoard, {-1, 0}, 1, {1, 2, 0}},
        {"a mode of every other channel", everyOther, {0}, 0, {1, 3, -1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> codes;
        // Only the codes and their order are compared here; the texts are checked once below.
        for (const auto& [text, code] : VTOfferTriggerSources(c.setup, c.sources, c.row))
            codes.push_back(code);
        EXPECT_EQ(codes, c.offered) << c.what;
    }
    // The texts: channels and inputs by number, the shared input by name, "Disabled" last.
    const auto numbered = VTOfferTriggerSources(perEngine, {0}, 0);
    EXPECT_EQ(numbered.front().first, "Channel 1");
    // The list for this setup is 1, 2, 3, 4, -1, -2, 0, so index 5 is the second external input.
    EXPECT_EQ(numbered[5].first, "External 2");
    EXPECT_EQ(numbered.back().first, "Disabled");
    // Channel 1 still has an engine free, so the list is 1, 2, -1, 0 and index 2 is the external
    // input, named without a number.
    EXPECT_EQ(VTOfferTriggerSources(firstBoard, {1, 0}, 1)[2].first, "External");
}

// The dialog lists one row for each trigger engine, and the controls below the list show and
// change the selected row.
TEST_F(TriggerBoardTest, TheAdvancedDialogsRowsNameTheirSourcesAndRanges) {
    VTCard& card = makeCard({.extImpedances = {50, 1000000}, .unipolar = true, .machines = 2});
    ASSERT_EQ(card.TriggerCount(), 2u);
    // The card is set up before the dialog is created, because the rows are read from it then.
    ASSERT_TRUE(card.SetTriggerSource(card.GetTrigger(0), 1));
    ASSERT_TRUE(card.SetTriggerSource(card.GetTrigger(1), -1));
    card.SetTriggerExtRange(card.GetTrigger(1), 2000);
    card.SetTriggerExtImpedance(card.GetTrigger(1), 1000000);
    VTAdvTrigConf dialog(&card);
    ASSERT_TRUE(dialog.Create(IDD_ADV_TRIGGER, nullptr));
    ASSERT_EQ(dialog.Rows().size(), 2u);
    auto* list = dynamic_cast<CListCtrl*>(dialog.GetDlgItem(IDC_ADV_ROWS));
    ASSERT_NE(list, nullptr);
    // Rows read from the card name their channel; a unipolar input's range counts from 0.
    EXPECT_EQ(list->GetItemText(0, 1), card.Channels[0]->GetName());
    EXPECT_EQ(list->GetItemText(1, 1), "External 1");
    EXPECT_EQ(list->GetItemText(1, 3), "+2.0 V");
    EXPECT_EQ(list->GetItemText(1, 5), "1 MOhm");
    // The slope text is derived from the card's condition, so the check holds for either starting
    // slope.
    EXPECT_EQ(list->GetItemText(1, 0),
              card.GetTriggerRecord(card.GetTrigger(1)).Condition == 1 ? "_/~" : "~\\_");
    ASSERT_TRUE(control(&dialog, IDC_ADV_ROWS)->userSelect(1));
    EXPECT_EQ(dialog.GetDlgItemText(IDC_EXT_RANGE), "+2V");
    ASSERT_TRUE(dialog.GetDlgItem(IDC_EXT_IMPEDANCE)->IsWindowEnabled());
    // Each click switches between the two impedances and must change the row and the button
    // together, though their wording differs: "50 Ohm" and "50", then "High Z" and "Hi Z".
    ASSERT_TRUE(control(&dialog, IDC_EXT_IMPEDANCE)->userClick());
    EXPECT_EQ(list->GetItemText(1, 5), "50 Ohm");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_EXT_IMPEDANCE), "50");
    ASSERT_TRUE(control(&dialog, IDC_EXT_IMPEDANCE)->userClick());
    EXPECT_EQ(list->GetItemText(1, 5), "High Z");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_EXT_IMPEDANCE), "Hi Z");
    // A channel row has no external input to set.
    ASSERT_TRUE(control(&dialog, IDC_ADV_ROWS)->userSelect(0));
    EXPECT_FALSE(dialog.GetDlgItem(IDC_EXT_IMPEDANCE)->IsWindowEnabled());
    dialog.DestroyWindow();

    // A bipolar range is shown by its half: 200 mV as ">100 mV" and 10000 mV as ">5.0 V". A
    // unipolar one counts from zero and is shown whole: 5000 mV as "+5.0 V".
    const std::tuple<int32_t, bool, const char*> ranges[] = {{200, false, ">100 mV"},
                                                             {2000, false, ">1.0 V"},
                                                             {10000, false, ">5.0 V"},
                                                             {500, true, "+500 mV"},
                                                             {5000, true, "+5.0 V"}};
    for (auto [mv, unipolar, text] : ranges)
        EXPECT_EQ(VTAdvTrigConf::FormatExtRange(mv, unipolar), text) << mv;
}

// Calls the link as a card would and checks what the two pages then show. The link has no card
// page here, so the parts meant for one are skipped.
TEST_F(TriggerBoardTest, TheCardReachesItsSystemPagesThroughTheLink) {
    VTTriggerSourcePrprtDlg& trigger = triggerPage({.machines = 2});
    VTCard& card = *card_;
    VTTriggerDepthPrprtDlg depth(nullptr);
    ASSERT_TRUE(depth.Create(&card, nullptr));
    VTSystemPagesLink link(&trigger, &depth);
    card.Pages = &link;
    // A restored setup that uses the second engine shows the several-engine state.
    ASSERT_TRUE(card.SetTriggerSource(card.GetTrigger(1), 1));
    link.SetLaterTriggersUsed(true);
    EXPECT_TRUE(trigger.IsAdvanced());
    // In the several-engine state the single source list gives way to the button that opens the
    // advanced settings; leaving the state brings the list back.
    EXPECT_TRUE(shown(&trigger, IDC_CONFIGURE));
    EXPECT_FALSE(shown(&trigger, IDC_TRIGGER_SOURCE));
    EXPECT_EQ(trigger.IsDlgButtonChecked(IDC_ADVANCED), 1u);
    link.SetLaterTriggersUsed(false);
    EXPECT_FALSE(trigger.IsAdvanced());
    EXPECT_TRUE(shown(&trigger, IDC_TRIGGER_SOURCE));
    // The depth page shows what the card holds after a refresh.
    card.SetDepth(card.GetDepthSamples() + card.Control().Acquisition().GetTriggerResolution());
    link.RefreshDepthPage();
    EXPECT_EQ(depth.GetDlgItemText(IDC_POSTTRIG_EDIT), std::to_string(card.GetDepthSamples()));
    // The link is a local and goes before the card does, so the card must not keep a pointer to
    // it.
    card.Pages = nullptr;
    depth.DestroyWindow();
}

} // namespace
