// The bars' pages reached over the automation channel as a test tool would: every channel bar
// holds pages of the same template and control ids, so a request names the bar and the page,
// and reaches the page the user sees.

#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/automation.h"
#include "scope/app/dialogs/channel_display_page.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/tests/bars_fixture.h"
#include "scope/app/model/trace.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace vtdialogs::test;

// One connection to the automation channel, a request and its answer per line.
class Client {
public:
    // snprintf bounds the path to sun_path and always ends it with a zero. `connected` stays false
    // when no server listens there.
    explicit Client(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd_); }
    // Sends one compact JSON line and blocks until a whole line comes back. Reading byte by byte
    // stops exactly at the newline, so nothing of a later answer is swallowed. A short write or an
    // answer that is not a JSON object gives an empty object, whose "ok" reads as false.
    QJsonObject ask(const QJsonObject& request) {
        const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n";
        if (::write(fd_, line.constData(), size_t(line.size())) != line.size())
            return {};
        std::string answer;
        char c = 0;
        while (::read(fd_, &c, 1) == 1 && c != '\n')
            answer.push_back(c);
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    }
    bool connected = false;

private:
    int fd_ = -1;
};

class BarsAutomationTest : public BarsTest {};

// Both channel bars hold a page with the same control ids, but only b's is visible. A scoped click
// must therefore change b's scale and leave a's alone, while a click without a bar, or with the
// wrong bar, must fail.
TEST_F(BarsAutomationTest, ARequestNamingBarAndPageReachesTheShownChannelsPage) {
    VTChannel& a = fileChannel(1);
    VTChannel& b = fileChannel(2);
    VTDisplay& d = openActive();
    channels_bar_->ShowView(&d, true);
    channels_bar_->SelectChannelTab(&barOf(b));
    // Smart tab may bring another page: the user picks "Trace".
    if (barOf(b).Tabs().GetCurSel() != 0) {
        ASSERT_TRUE(barOf(b).Tabs().userSelect(0));
    }
    // The client finds the frame by this title in its "wait" request.
    frame_->SetWindowText("Bars under automation");
    zarn::ui::ProcessPendingMessages();
    ASSERT_TRUE(barOf(b).DisplayPage()->widget()->isVisible());
    ASSERT_FALSE(barOf(a).DisplayPage()->widget()->isVisible());
    const double scaleA = d.FindTrace(&a)->GetVerticalScale();
    const double scaleB = d.FindTrace(&b)->GetVerticalScale();
    const std::string shownB = d.FindTrace(&b)->FormatVerticalScale();

    const std::string path = (zarn::test::testRoot() / "bars.sock").string();
    zarn::ui::AutomationServer server;
    ASSERT_TRUE(server.listen(QString::fromStdString(path)));
    // The client thread fills these; this thread reads them only after join(), so they need no
    // lock.
    QJsonObject read, clicked, unscoped, otherBar;
    std::atomic<bool> done{false};
    // Each request blocks until its answer arrives, so the client runs on its own thread while
    // this one keeps the message loop turning.
    std::thread user([&] {
        Client c(path);
        const double id = c.ask({{"op", "wait"}, {"title", "Bars under automation"}, {"ms", 5000}})
                              .value("id")
                              .toDouble();
        // A null bar leaves out both "bar" and "page", so the request names just the window and
        // the control.
        auto on = [id](const char* op, UINT control, const char* bar) {
            QJsonObject o{{"op", op}, {"window", id}, {"control", int(control)}};
            if (bar != nullptr) {
                o["bar"] = bar;
                o["page"] = int(IDD_CHANNEL_DISPLAY);
            }
            return o;
        };
        read = c.ask(on("control", IDC_SCALE_TEXT, "Channel Properties"));
        clicked = c.ask(on("click", IDC_SCALE_UP, "Channel Properties"));
        unscoped = c.ask(on("click", IDC_SCALE_UP, nullptr));
        otherBar = c.ask(on("click", IDC_SCALE_UP, "Display Properties"));
        // Set after the last answer, because the loop below stops as soon as it sees this flag.
        done = true;
    });
    zarn::ui::RunModalLoopUntil([&] { return done.load(); }, std::chrono::seconds(20));
    user.join();
    EXPECT_TRUE(read.value("ok").toBool());
    EXPECT_EQ(read.value("text").toString().toStdString(), shownB);
    EXPECT_TRUE(clicked.value("ok").toBool());
    EXPECT_GT(d.FindTrace(&b)->GetVerticalScale(), scaleB) << "the shown channel's page";
    // The hidden page has the same control id, so an unchanged scale here proves that the click
    // was not delivered by id alone.
    EXPECT_DOUBLE_EQ(d.FindTrace(&a)->GetVerticalScale(), scaleA);
    EXPECT_FALSE(unscoped.value("ok").toBool()) << "the frame holds no such control itself";
    EXPECT_FALSE(otherBar.value("ok").toBool()) << "no such page in that bar";
}

} // namespace
