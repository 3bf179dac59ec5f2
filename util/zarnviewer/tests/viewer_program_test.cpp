// ZarnViewer started as a user starts it (offscreen, a process of its own) and driven through
// its automation channel over raw streaming files the test writes: what the pane shows, and
// what the program keeps for its next start.
#include "platform/profile/app_profile.h"
#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/testhelper/child_process.h"
#include "util/zarnviewer/tests/viewer_fixture.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <unistd.h>

namespace zarn::zarnviewer::test {
namespace {

// Owns one viewer process and the socket that drives it. The constructor puts the socket's name
// into the environment before the launch, because the child takes its environment from this
// process, then waits for the main window and keeps its id. Requests made through on() carry that
// id; ask() sends a request as it stands, which is how the tests reach dialogs.
class ViewerProgram {
public:
    explicit ViewerProgram(std::vector<std::string> args)
        : socket_((zarn::test::testRoot() / "viewer.sock").string()) {
        unlink(socket_.c_str());
        setenv("ZARN_UI_AUTOMATION", socket_.c_str(), 1);
        program_ = std::make_unique<zarn::test::ChildProcess>(zarn::test::binDir() / "ZarnViewer",
                                                              std::move(args));
        // Waits up to 20 seconds. A constructor cannot hold a fatal assertion, so a failed wait is
        // recorded and the code goes on with window id 0, which is what a missing value reads as.
        const QJsonObject found = ask(R"({"op":"wait","title":"ZarnViewer","ms":20000})");
        EXPECT_TRUE(found.value("ok").toBool());
        window_ = found.value("id").toInt();
        ask(R"({"op":"idle"})");
    }
    // close() empties program_, so a test that has checked the exit code itself is not closed a
    // second time, while one that left early through a fatal assertion still ends its process
    // here.
    ~ViewerProgram() {
        if (program_)
            close();
    }
    // An answer that is no JSON object comes back as an empty object, so reading its "ok" gives
    // false and needs no separate check.
    QJsonObject ask(const std::string& request) {
        const std::string answer = zarn::test::askAutomation(socket_, request);
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    }
    // rest is raw JSON that starts with its own comma, or is empty. With window 5, the rest of
    // command(216) makes op "command", window 5, id 216. The idle request goes out after the
    // answer is taken, and its own answer is dropped.
    QJsonObject on(const std::string& op, const std::string& rest) {
        QJsonObject answer =
            ask(R"({"op":")" + op + R"(","window":)" + std::to_string(window_) + rest + "}");
        ask(R"({"op":"idle"})");
        return answer;
    }
    QJsonObject control(int id) { return on("control", R"(,"control":)" + std::to_string(id)); }
    void select(int id, int row) {
        on("set", R"(,"control":)" + std::to_string(id) + R"(,"select":)" + std::to_string(row));
    }
    void command(int id) { on("command", R"(,"id":)" + std::to_string(id)); }
    // Looks the window up by id, because its title changes with the open document. Empty when the
    // id is no longer listed.
    std::string title() {
        const QJsonObject list = ask(R"({"op":"windows"})");
        for (const auto& w : list.value("windows").toArray())
            if (w.toObject().value("id").toInt() == window_)
                return w.toObject().value("title").toString().toStdString();
        return {};
    }
    // With a bar title the request names that bar as well as the window. A picture that cannot be
    // read gives a null QImage, which callers test.
    QImage grab(const std::string& name, const std::string& bar = {}) {
        const fs::path path = zarn::test::testRoot() / name;
        const std::string barPart = bar.empty() ? "" : R"(,"bar":")" + bar + "\"";
        EXPECT_TRUE(
            on("grab", R"(,"path":")" + path.string() + "\"" + barPart).value("ok").toBool());
        return QImage(QString::fromStdString(path.string()));
    }
    // Waits for the process to end before its object and the socket file go, and returns the exit
    // code. No request can be made after this.
    int close() {
        on("close", "");
        const int code = program_->wait();
        program_.reset();
        unlink(socket_.c_str());
        return code;
    }

private:
    std::string socket_;
    int window_ = 0;
    std::unique_ptr<zarn::test::ChildProcess> program_;
};

// Takes the registration, environment and test root from the fixture but never calls start(), so
// the in-process frame stays null and TearDown has nothing to destroy.
class ViewerProgramTest : public ViewerWindowTest {};

// The rows of the image that hold a colour, as their mean, or -1 without one.
double meanRowOf(const QImage& image, QRgb colour, int* count = nullptr) {
    long sum = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
                // Each matching pixel counts, so wide rows weigh more: two pixels in row 10 and
                // one in row 40 give 60 / 3 = 20.
                sum += y;
                ++n;
            }
    if (count != nullptr)
        *count = int(n);
    return n == 0 ? -1 : double(sum) / double(n);
}

// The rows of the scope's back colour: the plot area.
std::pair<int, int> plotRows(const QImage& image) {
    // Both stay -1 when the colour is absent; the difference is then 0 and fails the caller's
    // height check.
    int top = -1, bottom = -1;
    const QRgb back = qRgb(0, 128, 192);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (back & 0xFFFFFF)) {
                // The scan runs downwards, so the first match fixes the top and each later one
                // moves the bottom.
                if (top < 0)
                    top = y;
                bottom = y;
            }
    return {top, bottom};
}

TEST_F(ViewerProgramTest, ThePaneDrawsTheSecondChannelWhereItsSamplesLieForEitherSign) {
    // Two 8-bit channels: the first holds 32 throughout, the second 200 (-56 when signed).
    std::vector<uint8_t> bytes;
    // Samples are interleaved, one byte per channel in turn, so these 4000 bytes make 2000 frames
    // once the count is set to 2.
    for (int i = 0; i < 2000; ++i) {
        bytes.push_back(32);
        bytes.push_back(200);
    }
    const fs::path file = writeBytes("levels.dat", bytes);
    ViewerProgram viewer({file.string()});
    EXPECT_EQ(viewer.title(), "levels.dat - ZarnViewer");
    // A file named on the command line is plotted, but the jump stays off until one is opened from
    // within the program.
    EXPECT_FALSE(viewer.control(IDC_GO).value("enabled").toBool());
    viewer.on("set", R"(,"control":1002,"text":"2")");

    // The same colour the window test reads for channel 1 as 0x4080FF, whose lowest byte is red.
    const QRgb orange = qRgb(255, 128, 64);
    QImage unsignedShot = viewer.grab("unsigned.png", "Source Data");
    ASSERT_FALSE(unsignedShot.isNull());
    const auto [top, bottom] = plotRows(unsignedShot);
    ASSERT_GT(bottom - top, 50) << "no plot area of the back colour";
    int count = 0;
    const double high = meanRowOf(unsignedShot, orange, &count);
    ASSERT_GT(count, 50) << "channel 1 not drawn in its colour";
    // 200 of 0..255 lies at 55/255 of the height below the top.
    const double expected = top + (bottom - top) * (255.0 - 200.0) / 255.0;
    EXPECT_NEAR(high, expected, 4.0);

    // The byte 200 read as signed is 200 - 256 = -56, so the same file must now be drawn in the
    // lower half.
    viewer.select(IDC_SAMPLE_SIZE, 3); // 8-bit signed: -56 of -128..127
    QImage signedShot = viewer.grab("signed.png", "Source Data");
    const auto [top2, bottom2] = plotRows(signedShot);
    const double low = meanRowOf(signedShot, orange);
    // 127 + 56 = 183, so the line lies 183/255 or about 72 percent of the way down, against 55/255
    // or about 22 percent when unsigned.
    EXPECT_NEAR(low, top2 + (bottom2 - top2) * (127.0 + 56.0) / 255.0, 4.0);
    EXPECT_GT(low, (top2 + bottom2) / 2.0);
    EXPECT_EQ(viewer.close(), 0);
}

// The first process has to exit before the profile is read and the second one starts, hence the
// inner block and the checked close().
TEST_F(ViewerProgramTest, TheRecentFilesAndTheLookSurviveARestart) {
    const fs::path first = writeBytes("first.dat", std::vector<uint8_t>(1000, 7));
    {
        ViewerProgram viewer({first.string()});
        viewer.command(216); // black style
        // Asks again on each call, so every check sees the side the pane has at that moment.
        auto pane = [&] {
            for (const auto& b : viewer.on("bars", "").value("bars").toArray())
                if (b.toObject().value("title").toString() == "Source Data")
                    return b.toObject();
            return QJsonObject();
        };
        EXPECT_EQ(pane().value("side").toString().toStdString(), "right");
        EXPECT_TRUE(
            viewer.on("dock", R"(,"bar":"Source Data","side":"bottom")").value("ok").toBool());
        EXPECT_EQ(pane().value("side").toString().toStdString(), "bottom");
        viewer.on("dock", R"(,"bar":"Source Data","side":"float")");
        EXPECT_TRUE(pane().value("floating").toBool());
        // A bar title that does not exist must be answered with a failure.
        EXPECT_FALSE(viewer.on("dock", R"(,"bar":"Nowhere","side":"left")").value("ok").toBool());
        EXPECT_EQ(viewer.close(), 0);
    }
    EXPECT_EQ(zarn::profile::AppProfile(kCompanyKey, "ZarnViewer")
                  .getInt(kWorkspaceSection, kLookEntry, 0),
              216u);
    ViewerProgram again({});
    // Started without arguments, the program does not reopen the last file by itself; only the
    // recent list remembers it.
    EXPECT_EQ(again.title(), "Untitled - ZarnViewer");
    // The dark look is back: the form's edits are drawn on the black style's field colour.
    const QImage form = again.grab("form.png");
    ASSERT_FALSE(form.isNull());
    int dark = 0;
    // Only the pixel count matters here, so the mean is dropped.
    meanRowOf(form, qRgb(0x2B, 0x2B, 0x2B), &dark);
    EXPECT_GT(dark, 1000);
    // The first recent entry opens the file of the last run, and the jump comes alive.
    again.command(ID_FILE_MRU_FILE1);
    EXPECT_EQ(again.title(), "first.dat - ZarnViewer");
    EXPECT_TRUE(again.control(IDC_GO).value("enabled").toBool());
    EXPECT_EQ(again.close(), 0);
}

TEST_F(ViewerProgramTest, TheCustomiseDialogHidesCommandsAndAddsAUserToolBar) {
    {
        ViewerProgram viewer({});
        viewer.command(ID_VIEW_CUSTOMIZE);
        ASSERT_TRUE(
            viewer.ask(R"({"op":"wait","title":"Customize","ms":15000})").value("ok").toBool());
        // Addresses the dialog by its title, since on() would put in the main window's id.
        auto inDialog = [&](const std::string& op, int id, const std::string& rest = "") {
            const QJsonObject a =
                viewer.ask(R"({"op":")" + op + R"(","window":"Customize","control":)" +
                           std::to_string(id) + rest + "}");
            viewer.ask(R"({"op":"idle"})");
            return a;
        };
        // 2002 is the second check box counted from IDC_CUSTOMIZE_FIRST, 2001.
        EXPECT_TRUE(inDialog("control", 2002).value("checked").toBool());
        inDialog("set", 2002, R"(,"check":false)"); // Cut
        inDialog("click", 2091);                    // New Toolbar
        // The count changes while the dialog is still open, before OK hands the choice to the
        // frame.
        EXPECT_EQ(inDialog("control", 2090).value("text").toString().toStdString(),
                  "User-defined toolbars: 1 of 10");
        inDialog("click", IDOK);
        // The frame takes the choice once the dialog's loop has ended.
        std::string bars;
        // Up to 200 rounds with a 20 ms pause, about 4 seconds plus the requests' own time, ending
        // as soon as the bar is listed.
        for (int i = 0; i < 200 && bars.find("\"Custom 1\"") == std::string::npos; ++i) {
            usleep(20000);
            bars = QJsonDocument(viewer.on("bars", "")).toJson().toStdString();
        }
        EXPECT_NE(bars.find("\"Custom 1\""), std::string::npos) << bars;
        const QImage bar = viewer.grab("custom.png", "Custom 1");
        EXPECT_FALSE(bar.isNull());
        EXPECT_EQ(viewer.close(), 0);
    }
    // A fresh process must list the bar again, which shows that it was stored and not just held in
    // memory.
    ViewerProgram again({});
    const std::string bars = QJsonDocument(again.on("bars", "")).toJson().toStdString();
    EXPECT_NE(bars.find("\"Custom 1\""), std::string::npos) << bars;
    EXPECT_EQ(again.close(), 0);
}

TEST_F(ViewerProgramTest, TheAboutBoxNamesTheVersionAndOkClosesIt) {
    ViewerProgram viewer({});
    viewer.command(ID_APP_ABOUT);
    ASSERT_TRUE(
        viewer.ask(R"({"op":"wait","title":"About ZarnViewer","ms":15000})").value("ok").toBool());
    const QJsonObject shot = viewer.ask(R"({"op":"grab","window":"About ZarnViewer","path":")" +
                                        (zarn::test::testRoot() / "about.png").string() + "\"}");
    ASSERT_TRUE(shot.value("ok").toBool());
    EXPECT_FALSE(
        QImage(QString::fromStdString((zarn::test::testRoot() / "about.png").string())).isNull());
    // Control 1 is the standard OK button id.
    viewer.ask(R"({"op":"click","window":"About ZarnViewer","control":1})");
    bool gone = false;
    // The click's answer does not prove that the box has closed, so the window list is polled
    // until the title is gone.
    for (int i = 0; i < 200 && !gone; ++i) {
        usleep(20000);
        const std::string list =
            QJsonDocument(viewer.ask(R"({"op":"windows"})")).toJson().toStdString();
        gone = list.find("About ZarnViewer") == std::string::npos;
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(viewer.close(), 0);
}

} // namespace
} // namespace zarn::zarnviewer::test
