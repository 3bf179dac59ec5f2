// The display of a system whose card is an emulated board behind the resource-manager service:
// the system's acquisition cycle fills the stages of the displayed inputs and redraws the
// display, whose paint shows the captured traces and the committed trigger level.

#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/testsupport/automation_client.h"
#include "platform/ui/core/automation.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/track_bar.h"
#include "platform/ui/docking/docking.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/dialog_resources.h"
#include "scope/app/dialogs/trigger_source_page.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/system_document.h"
#include "scope/app/util/format_values.h"
#include "scope/app/views/child_frames.h"
#include "scope/app/views/display_menu_model.h"
#include "scope/app/views/tests/display_fixture.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

namespace {
using namespace vtviews::test;
namespace fs = std::filesystem;

class SystemCardViewTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            fs::path(VT_CAPTURE_TEST_DATA) / "Zarn_VS.xml",
            fs::path(VT_CAPTURE_DEMO_CONFIG) / "qxdemo.reg"));
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        std::string error;
        ASSERT_TRUE(VTLoadAcquisitionApi(&error)) << error;
        ASSERT_EQ(VTAcq().Initialize(), 2);
        ASSERT_GE(VTAcq().GetSystem(&handle_, 0, 0, 16, 0), 0);
        settings_.BufferSize = 65536;
        card_ = std::make_unique<VTCard>(handle_, nullptr, settings_, &ui_);
        system_ = std::make_unique<VTSystem>();
        system_->m_bAutoDelete = false;
    }
    void TearDown() override {
        if (view_ != nullptr)
            view_->DestroyWindow();
        system_.reset();
        card_.reset();
        if (handle_ != 0)
            VTAcq().FreeSystem(handle_);
        service_.stop();
        DisplayTest::TearDown();
    }

    // Runs the UI thread's events until `done` or 15 s have passed.
    template <class Done> bool pumpUntil(Done done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The display of `input` on the system, after one shot has brought a record.
    void openAndCapture(VTChannel* input) {
        view_ = new VTDisplay;
        system_->AddView(view_);
        ASSERT_TRUE(view_->CreateEx(0, "AfxView", "card", WS_OVERLAPPED | WS_VISIBLE,
                                    RECT{0, 0, 540, 440}, nullptr, 0));
        view_->ResizePlot(400, 500, nullptr);
        ASSERT_TRUE(system_->StartAcquisitionThread(card_.get()));
        card_->Control().Direct().StartCaptureThread();
        view_->AddTrace(input, true);
        view_->OnInitialUpdate();
        ASSERT_EQ(view_->Traces().size(), 1u);
        const VTTrace* trace = view_->Traces()[0].get();

        // One shot commits the edited set-up; the cycle brings the record and redraws the view.
        ASSERT_TRUE(pumpUntil([&] { return system_->RegisteredStageCount() >= 1; }));
        system_->OnOneShot();
        ASSERT_TRUE(pumpUntil([&] {
            return input->GetRecordCount() >= 1 && trace->GetEndTime() > trace->GetStartTime() &&
                   system_->StatusWord() != 0;
        })) << "records "
            << input->GetRecordCount() << ", end " << trace->GetEndTime();
    }

    zarn::test::ServiceUnderTest service_;
    VTCaptureSettings settings_;
    VTHeadlessCaptureUi ui_;
    uint32_t handle_ = 0;
    std::unique_ptr<VTCard> card_;
    std::unique_ptr<VTSystem> system_;
    VTDisplay* view_ = nullptr;
};

TEST_F(SystemCardViewTest, TheCycleFillsTheTracesAndTheTriggerLevelIsDrawn) {
    ASSERT_GE(card_->Channels.size(), 2u);
    ASSERT_GE(card_->TriggerCount(), 1u);
    VTChannel* input = card_->Channels[0].get();
    input->SetColor(RGB(255, 255, 0), false);
    VTTrigger* trigger = card_->FirstTrigger();
    ASSERT_TRUE(card_->SetTriggerSource(trigger, 1)) << "the board takes an input as source";
    card_->SetTriggerLevel(50, trigger);

    ASSERT_NO_FATAL_FAILURE(openAndCapture(input));
    VTTrace* trace = view_->Traces()[0].get();
    EXPECT_EQ(card_->Control().Direct().GetCommittedTriggerSource(0), 1);
    EXPECT_EQ(card_->Control().Direct().GetCommittedTriggerLevel(0), 50);
    ASSERT_NE(system_->StatusWord(), 0u);

    QImage image = paint(*view_);
    if (const char* shots = std::getenv("ZARN_VELOTRACE_SHOTS"))
        image.save(QString::fromStdString((fs::path(shots) / "display_card.png").string()));
    const COLORREF colour = input->GetColor();
    int drawn = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            drawn += pixel(image, x, y) == colour;
    EXPECT_GT(drawn, 200) << "the captured trace is drawn";

    // The dotted line sits where the input's code of half the positive full scale is drawn.
    ASSERT_EQ(input->GetDcOffset(), 0);
    const int32_t resolution = input->Resolution();
    const int expected = trace->SampleToY(std::abs(resolution) / 2, resolution);
    ASSERT_GT(expected, 0);
    ASSERT_LT(expected, image.height());
    // The most pixels of the colour in the rows around `row`.
    auto lineAt = [&](const QImage& shot, int row) {
        int most = 0;
        for (int y = row - 1; y <= row + 1; ++y) {
            int n = 0;
            for (int x = 0; x < shot.width(); ++x)
                n += pixel(shot, x, y) == colour;
            most = std::max(most, n);
        }
        return most;
    };
    int best = lineAt(image, expected);
    EXPECT_GT(best, image.width() / 4) << "a dotted line across the plot near row " << expected;
    EXPECT_LT(best, image.width()) << "with gaps";

    // An inverted input (with a DC offset where the board adjusts one; this emulated board
    // does not): the line goes where the code of half the negative full scale is drawn.
    const bool offsets = card_->HasOffsetAdjust();
    input->SetInvert(true);
    if (offsets) {
        ASSERT_TRUE(input->SetDcOffset(100));
    }
    system_->OnOneShot();
    ASSERT_TRUE(pumpUntil([&] {
        paint(*view_);
        return input->Invert() && (!offsets || input->GetDcOffset() == 100);
    })) << "offset "
        << input->GetDcOffset();
    image = paint(*view_);
    const int inverted = trace->SampleToY(-std::abs(resolution) / 2, resolution);
    EXPECT_GT(lineAt(image, inverted), image.width() / 4) << "near row " << inverted;
    EXPECT_LT(lineAt(image, expected), image.width() / 8) << "not at row " << expected;
    if (const char* shots = std::getenv("ZARN_VELOTRACE_SHOTS"))
        image.save(
            QString::fromStdString((fs::path(shots) / "display_card_inverted.png").string()));

    // Without a source on the input the line goes.
    card_->SetTriggerSource(trigger, 0);
    system_->OnOneShot();
    ASSERT_TRUE(
        pumpUntil([&] { return card_->Control().Direct().GetCommittedTriggerSource(0) == 0; }));
    image = paint(*view_);
    int after = 0;
    for (int x = 0; x < image.width(); ++x)
        after += pixel(image, x, expected) == colour;
    EXPECT_LT(after, image.width() / 8);
}

// The mouse as a user's, through the automation channel: the client's Qt events reach the
// display's mouse handlers.
TEST_F(SystemCardViewTest, ZoomRectanglesThroughTheAutomationMouse) {
    VTChannel* input = card_->Channels[0].get();
    ASSERT_NO_FATAL_FAILURE(openAndCapture(input));
    const std::string socket = (dir_ / "automation.sock").string();
    zarn::ui::AutomationServer server;
    ASSERT_TRUE(server.listen(QString::fromStdString(socket)));
    // One request answered on another thread while this one serves it.
    auto ask = [&](const std::string& request) {
        auto answer = std::async(std::launch::async,
                                 [&] { return zarn::test::askAutomation(socket, request); });
        EXPECT_TRUE(pumpUntil(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer.get())).object();
    };
    const QJsonObject found = ask(R"({"op":"wait","title":"card","ms":5000})");
    ASSERT_TRUE(found.value("ok").toBool());
    const std::string window = std::to_string(found.value("id").toInt());
    auto mouse = [&](const char* action, int x, int y) {
        const QJsonObject r =
            ask(R"({"op":"mouse","window":)" + window + R"(,"action":")" + action + R"(","x":)" +
                std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}");
        EXPECT_TRUE(r.value("ok").toBool()) << action;
    };
    auto rectangle = [&](int x0, int y0, int x1, int y1) {
        mouse("move", x0, y0);
        mouse("down", x0, y0);
        mouse("move", x1, y1);
        mouse("up", x1, y1);
    };
    const std::string zoomIn = R"({"op":"command","window":)" + window + R"(,"id":)" +
                               std::to_string(vtcmd::kZoomIn) + "}";

    // "Zoom In", then a one-division rectangle: a tenth of the window's time per division.
    const float before = view_->TimeBase().GetValue();
    const double left = view_->XToTime(100);
    ASSERT_TRUE(ask(zoomIn).value("ok").toBool());
    ASSERT_TRUE(pumpUntil([&] { return view_->GetMouseState() == kMouseZoomInArmed; }));
    rectangle(100, 50, 150, 60);
    EXPECT_EQ(view_->GetMouseState(), kMouseIdle);
    EXPECT_FLOAT_EQ(view_->TimeBase().GetValue(), before / 10);
    EXPECT_FLOAT_EQ(view_->TimeBase().GetValue(), 5e-7f);
    EXPECT_NEAR(view_->GetWindowStart(), left, 1e-12);
    EXPECT_EQ(prompts_->beeps(), 0);

    // One-pixel rectangles step the time base down while armed, until one is refused: exactly
    // one beep, and the zoom disarmed.
    ASSERT_TRUE(ask(zoomIn).value("ok").toBool());
    ASSERT_TRUE(pumpUntil([&] { return view_->GetMouseState() == kMouseZoomInArmed; }));
    int rectangles = 0;
    while (view_->GetMouseState() == kMouseZoomInArmed && rectangles < 20) {
        rectangle(200, 100, 201, 100);
        ++rectangles;
    }
    EXPECT_GT(rectangles, 1);
    EXPECT_EQ(view_->GetMouseState(), kMouseIdle);
    EXPECT_EQ(prompts_->beeps(), 1);
}

// A captured record printed through the scripted print prompt into a PDF file: the trace row
// and the cursor table of what the screen shows, and the screen keeps its colours.
TEST_F(SystemCardViewTest, PrintsTheCaptureToPdf) {
    VTChannel* input = card_->Channels[0].get();
    input->SetColor(RGB(255, 255, 0), false);
    VTTrigger* trigger = card_->FirstTrigger();
    ASSERT_TRUE(card_->SetTriggerSource(trigger, 1));
    ASSERT_NO_FATAL_FAILURE(openAndCapture(input));
    VTTrace* trace = view_->Traces()[0].get();
    view_->GetCursor(0)->SetTrace(trace);
    view_->PlaceCursor1(view_->GetWindowStart() + view_->GetWindowLength() / 4);
    const COLORREF screenBackground = view_->GetBackgroundColor();

    const fs::path pdf = dir_ / "capture.pdf";
    const fs::path answers = dir_ / "answers.jsonl";
    std::ofstream(answers) << "{\"kind\":\"print\",\"answer\":\"" << pdf.string() << "\"}\n";
    zarn::ui::setPromptHandler(
        zarn::ui::scriptedPromptHandler(QString::fromStdString((dir_ / "prompts.log").string()),
                                        QString::fromStdString(answers.string())));
    EXPECT_TRUE(view_->OnCmdMsg(ID_FILE_PRINT, CN_COMMAND, nullptr));
    zarn::ui::setPromptHandler(prompts_);
    ASSERT_TRUE(fs::exists(pdf));
    if (const char* shots = std::getenv("ZARN_VELOTRACE_SHOTS"))
        fs::copy_file(pdf, fs::path(shots) / "capture.pdf", fs::copy_options::overwrite_existing);

    const fs::path text = dir_ / "capture.txt";
    ASSERT_EQ(
        std::system(("pdftotext -layout '" + pdf.string() + "' '" + text.string() + "'").c_str()),
        0);
    std::ifstream in(text);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(page.find(input->GetName()), std::string::npos);
    EXPECT_NE(page.find(input->FormatSampleRate()), std::string::npos) << page;
    EXPECT_NE(page.find(input->FormatDescription(true)), std::string::npos) << page;
    EXPECT_NE(page.find("Cursors"), std::string::npos);
    EXPECT_NE(page.find(view_->GetCursor(0)->FormatValue()), std::string::npos) << page;
    EXPECT_EQ(view_->GetBackgroundColor(), screenBackground);
    EXPECT_EQ(input->GetColor(), RGB(255, 255, 0));
    const QImage image = paint(*view_);
    EXPECT_EQ(pixel(image, 2, 2), screenBackground);
}

// The channel menu of a card input: the Coupling and Impedance sub-menus as the input range's
// capability word allows, the current settings radio-marked, deletion refused.
TEST_F(SystemCardViewTest, HardwareChannelMenu) {
    VTChannel* input = card_->Channels[0].get();
    ASSERT_NO_FATAL_FAILURE(openAndCapture(input));
    ASSERT_NE(input->CurrentRange(), nullptr);
    view_->SetHoverTrace(view_->Traces()[0].get());
    CMenu menu;
    ASSERT_EQ(view_->BuildContextMenu(POINT{5, 5}, menu), vtmenu::kChannelMenu);
    const vtmenu::CouplingMenus want = vtmenu::CouplingMenusFor(
        input->CurrentRange()->Mask, input->ConfiguredImpedance(), input->ConfiguredCoupling());
    std::vector<std::string> names;
    CMenu* coupling = nullptr;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        names.push_back(menu.GetMenuString(static_cast<UINT>(i), MF_BYPOSITION));
        if (names.back() == "&Coupling")
            coupling = menu.GetSubMenu(i);
    }
    const auto has = [&](const char* n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    EXPECT_EQ(has("&Coupling"), want.coupling) << std::hex << input->CurrentRange()->Mask;
    EXPECT_EQ(has("I&mpedance"), want.impedance);
    EXPECT_TRUE(menu.GetMenuState(vtmenu::kDeleteChannel, MF_BYCOMMAND) & MF_GRAYED);
    // "Time stamp" where the card stamps its records.
    EXPECT_EQ(has("Time stamp"), card_->Control().Direct().TimeStampsPresent());
    if (coupling != nullptr) {
        const UINT checked =
            input->ConfiguredCoupling() == 1 ? vtmenu::kCouplingDc : vtmenu::kCouplingAc;
        EXPECT_TRUE(coupling->GetMenuState(checked, MF_BYCOMMAND) & MF_CHECKED);
    }
    // A zoom display offers neither.
    view_->SetZoomDisplay(true);
    CMenu zoom;
    ASSERT_EQ(view_->BuildContextMenu(POINT{5, 5}, zoom), vtmenu::kChannelMenu);
    for (int i = 0; i < zoom.GetMenuItemCount(); ++i) {
        const std::string n = zoom.GetMenuString(static_cast<UINT>(i), MF_BYPOSITION);
        EXPECT_NE(n, "&Coupling");
        EXPECT_NE(n, "I&mpedance");
    }
}

// The left bar of a framed display over the card, driven by the automation mouse: a drag past
// the input's range stops at the card's level clamp and a double click flips the slope, and
// the system bar's trigger page shows both.
TEST_F(SystemCardViewTest, TheLeftBarMovesTheTriggerAndItsPageFollows) {
    using namespace velotrace::dialogs;
    VTChannel* input = card_->Channels[0].get();
    VTTrigger* trigger = card_->FirstTrigger();
    ASSERT_TRUE(card_->SetTriggerSource(trigger, 1));
    card_->SetTriggerLevel(30, trigger);
    ASSERT_TRUE(card_->SetTriggerCondition(trigger, 1));
    ASSERT_TRUE(system_->StartAcquisitionThread(card_.get()));
    VTDialogsModule();
    VTTriggerSourcePrprtDlg page(nullptr);
    ASSERT_TRUE(page.Create(trigger, nullptr));
    ASSERT_EQ(card_->TriggerPage, &page);

    VTInstallFrameLinks();
    auto* main = new SECMDIFrameWnd;
    ASSERT_TRUE(main->LoadFrame(0, WS_OVERLAPPEDWINDOW));
    main->MoveWindow(0, 0, 800, 600);
    main->ShowWindow(SW_SHOW);
    auto* frame = new VTChildFrm;
    CCreateContext context;
    context.m_pCurrentDoc = system_.get();
    context.m_newView = [] { return new VTDisplay; };
    ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW, main, &context));
    frame->InitialUpdateFrame(system_.get(), FALSE);
    frame->ActivateFrame(SW_SHOW);
    pump();
    VTDisplay* display = frame->GetDisplay();
    ASSERT_NE(display, nullptr);
    if (display->FindTrace(input) == nullptr)
        display->AddTrace(input, true);
    pump();
    VTTrace* trace = display->FindTrace(input);
    ASSERT_NE(trace, nullptr);
    ASSERT_TRUE(trace->IsVisible());
    VTDisplayBarLeft* bar = frame->LeftBar();

    const std::string socket = (dir_ / "automation.sock").string();
    zarn::ui::AutomationServer server;
    ASSERT_TRUE(server.listen(QString::fromStdString(socket)));
    auto ask = [&](const std::string& request) {
        auto answer = std::async(std::launch::async,
                                 [&] { return zarn::test::askAutomation(socket, request); });
        EXPECT_TRUE(pumpUntil(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer.get())).object();
    };
    const std::string window = std::to_string(reinterpret_cast<uintptr_t>(bar->m_hWnd));
    auto mouse = [&](const char* action, int x, int y) {
        const QJsonObject r =
            ask(R"({"op":"mouse","window":)" + window + R"(,"action":")" + action + R"(","x":)" +
                std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}");
        EXPECT_TRUE(r.value("ok").toBool()) << action;
    };
    const int x = VTDisplayBarLeft::kWidth - 10;
    const int y = VTDisplayBarLeft::MarkY(trace, 30);
    mouse("move", x, y + 2);
    ASSERT_EQ(bar->HoveredTrigger(), 0);
    mouse("down", x, y + 2);
    mouse("move", x, y + 2 - 15);
    const int32_t moved = card_->GetTriggerRecord(trigger).Level;
    EXPECT_GT(moved, 30);
    EXPECT_LT(moved, 100);
    EXPECT_EQ(page.GetDlgItemText(IDC_LEVEL_TEXT), card_->FormatTriggerLevel(trigger));
    // Far past the top of the input's range: the card's clamp holds, the page shows it.
    mouse("move", x, VTDisplayBarLeft::MarkY(trace, 100) - 200);
    mouse("up", x, VTDisplayBarLeft::MarkY(trace, 100) - 200);
    EXPECT_FALSE(bar->IsDragging());
    EXPECT_EQ(card_->GetTriggerRecord(trigger).Level, 100);
    EXPECT_EQ(page.GetDlgItemText(IDC_LEVEL_TEXT), card_->FormatTriggerLevel(trigger));
    auto* slider = dynamic_cast<CSliderCtrl*>(page.GetDlgItem(IDC_LEVEL_BAR));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetPos(), -100);

    // A double click on the mark makes the rising slope a falling one, on the page too.
    const int top = VTDisplayBarLeft::MarkY(trace, 100);
    mouse("move", x, top);
    ASSERT_EQ(bar->HoveredTrigger(), 0);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_SLOPE_RISING), 1u);
    mouse("double", x, top);
    EXPECT_EQ(card_->GetTriggerRecord(trigger).Condition, 0u);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_SLOPE_FALLING), 1u);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_SLOPE_RISING), 0u);

    page.DestroyWindow();
    main->DestroyWindow();
    pump();
}

// The emulated board stamps its records: checking "Time stamp" shows the stamp of the shown
// record at the top of the plot in the input's colour.
TEST_F(SystemCardViewTest, TheShownRecordsTimeStamp) {
    VTChannel* input = card_->Channels[0].get();
    ASSERT_NO_FATAL_FAILURE(openAndCapture(input));
    ASSERT_TRUE(card_->Control().Direct().TimeStampsPresent());
    VTTrace* trace = view_->Traces()[0].get();
    const std::string text =
        FormatEngineering(input->GetRecordTimeStamp(trace->GetRecord() + 1) / 1e6,
                          VTGetViewSettings().CursorHPrecision, "s");
    QImage glyphs(1, 1, QImage::Format_RGB32);
    {
        CDC measure;
        ASSERT_TRUE(measure.AttachImage(&glyphs));
        const CSize size = measure.GetTextExtent(text);
        glyphs = QImage(size.cx, size.cy, QImage::Format_RGB32);
    }
    glyphs.fill(Qt::black);
    CDC dc;
    ASSERT_TRUE(dc.AttachImage(&glyphs));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    dc.TextOut(0, 0, text);
    const int x = std::max(2, std::min(std::max(view_->TimeToX(trace->GetStartTime()), 0) + 3,
                                       view_->GetPlotWidth() - glyphs.width() - 2));
    auto shown = [&](const QImage& plot) {
        int inked = 0, matched = 0;
        for (int j = 0; j < glyphs.height(); ++j)
            for (int i = 0; i < glyphs.width(); ++i)
                if (pixel(glyphs, i, j) == RGB(255, 255, 255)) {
                    ++inked;
                    matched += pixel(plot, x + i, 2 + j) == input->GetColor();
                }
        return inked > 0 && matched == inked;
    };
    EXPECT_FALSE(shown(paint(*view_)));
    view_->SetHoverTrace(trace);
    EXPECT_TRUE(view_->OnCmdMsg(vtmenu::kTimeStamp, CN_COMMAND, nullptr));
    EXPECT_TRUE(shown(paint(*view_))) << text;
}

} // namespace
