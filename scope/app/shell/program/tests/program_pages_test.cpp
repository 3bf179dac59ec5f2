// Velotrace in a process of its own over the service and three emulated systems, driven
// through its automation channel as a user would: the card page's modes and rates reach the
// system's card, the display's "Settings" and "General" pages change its display, and the
// preferences of group "Common" with AutoRestore on come back at the next start.

#include "scope/app/shell/tests/program_fixture.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <map>
#include <sstream>

using namespace vtshell::test;

namespace {

constexpr const char* kSystems = "System Properties";
constexpr const char* kDisplays = "Display Properties";
constexpr int kCardPage = 214, kGeneralPage = 217, kSettingsPage = 218;
constexpr int kSystemTabs = 5009, kDisplayTabs = 33001, kViewPageTabs = 33025;

// Sections of a setup file: "[Application\System 00\Card]" -> key -> value.
using SetupFile = std::map<std::string, std::map<std::string, std::string>>;
SetupFile parseSetup(const std::string& text) {
    SetupFile setup;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        if (const size_t eq = line.find('='); eq != std::string::npos)
            setup[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return setup;
}

// The group of the system whose card has the name, e.g. "Application\System 01".
std::string systemGroup(const SetupFile& setup, const std::string& name) {
    for (const auto& [section, keys] : setup) {
        const auto card = keys.find("CardName");
        if (card != keys.end() && card->second == name)
            return section;
    }
    return {};
}

// Pixels of a colour (a COLORREF) in the picture.
int pixelsOf(const QImage& image, uint32_t colour) {
    const QRgb wanted = qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int(colour >> 16));
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF);
    return n;
}

class ProgramPagesTest : public ProgramTest {
protected:
    QJsonObject send(const QJsonObject& r) const {
        const std::string line = QJsonDocument(r).toJson(QJsonDocument::Compact).toStdString();
        return QJsonDocument::fromJson(QByteArray::fromStdString(ask(line))).object();
    }
    // A request to the main window (found by waitForWindow).
    QJsonObject request(QJsonObject r) const {
        r["window"] = std::stod(main_);
        return send(r);
    }
    // An operation on a control of the shown page `page` of the bar.
    QJsonObject onPage(const char* bar, int page, const char* op, int control,
                       QJsonObject more = {}) const {
        more["op"] = op;
        more["bar"] = bar;
        more["page"] = page;
        more["control"] = control;
        return request(more);
    }
    QJsonObject read(const char* bar, int page, int control) const {
        return onPage(bar, page, "control", control);
    }
    std::string text(const char* bar, int page, int control) const {
        return read(bar, page, control).value("text").toString().toStdString();
    }
    bool select(const char* bar, int page, int control, const char* item) const {
        return onPage(bar, page, "set", control, {{"select", item}}).value("ok").toBool() &&
               settle();
    }
    bool check(const char* bar, int page, int control, bool on) const {
        return onPage(bar, page, "set", control, {{"check", on}}).value("ok").toBool() && settle();
    }
    bool click(const char* bar, int page, int control) const {
        return onPage(bar, page, "click", control).value("ok").toBool() && settle();
    }
    // A tab strip of a bar (not inside a page), picked by its text.
    bool pickTab(const char* bar, int strip, const char* tab) const {
        const QJsonObject r =
            request({{"op", "set"}, {"bar", bar}, {"control", strip}, {"select", tab}});
        return r.value("ok").toBool() && settle();
    }
    // The text of a tab strip's selected tab.
    std::string shownTab(const char* bar, int strip) const {
        const QJsonObject r = request({{"op", "control"}, {"bar", bar}, {"control", strip}});
        const QJsonArray tabs = r.value("items").toArray();
        const int at = r.value("selected").toInt(-1);
        return at >= 0 && at < tabs.size() ? tabs[at].toString().toStdString() : std::string();
    }
    static QStringList items(const QJsonObject& control) {
        QStringList list;
        for (const QJsonValue& v : control.value("items").toArray())
            list << v.toString();
        return list;
    }
    QImage grab(const std::string& name) const {
        const fs::path shot = root_ / name;
        request({{"op", "grab"}, {"path", QString::fromStdString(shot.string())}});
        return QImage(QString::fromStdString(shot.string()));
    }
    // Saves the setup through the program's command into `file` and reads it back.
    SetupFile saveSetup(const std::string& file) {
        const std::string path = (root_ / file).string();
        answer("save", path);
        if (!command(32966))
            return {};
        return parseSetup(waitForSetup(path));
    }
    bool waitForClosed(const std::string& title) const {
        return waitUntil([&] {
            return ask(R"({"op":"windows"})").find("\"title\":\"" + title + "\"") ==
                   std::string::npos;
        });
    }
    // The preferences dialog, opened through the main frame's command.
    bool openPreferences() const {
        ask(R"({"op":"command",)" + mainWindow() + R"(,"id":32975})");
        return ask(R"({"op":"wait","title":"Preferences","ms":30000})").find("\"ok\":true") !=
               std::string::npos;
    }
    QJsonObject inPreferences(const char* op, int control, QJsonObject more = {}) const {
        more["op"] = op;
        more["window"] = "Preferences";
        more["control"] = control;
        return send(more);
    }
    // Closes the program through its main window; its exit status.
    int closeProgram(zarn::test::ChildProcess& velotrace) {
        ask(R"({"op":"close",)" + mainWindow() + "}");
        return velotrace.wait();
    }
};

TEST_F(ProgramPagesTest, TheCardPagesModesAndRatesReachTheSystemsCard) {
    ASSERT_TRUE(startService());
    zarn::test::ChildProcess velotrace(program(), {});
    ASSERT_TRUE(waitForWindow()) << readFile(root_ / "prompts.log");
    ASSERT_TRUE(settle());
    // The user picks Bench-1's display: its system becomes the active one, whose pages the
    // systems bar shows.
    ASSERT_TRUE(pickTab(kDisplays, kDisplayTabs, "Bench-1:YT1") ||
                shownTab(kDisplays, kDisplayTabs) == "Bench-1:YT1");
    ASSERT_EQ(shownTab(kSystems, kSystemTabs), "Bench-1");

    // The emulated board runs one or two inputs from its own clock only.
    EXPECT_EQ(items(read(kSystems, kCardPage, 1009)), (QStringList{"Single", "Dual"}));
    EXPECT_FALSE(read(kSystems, kCardPage, 1002).value("visible").toBool());
    EXPECT_FALSE(read(kSystems, kCardPage, 1205).value("visible").toBool());
    EXPECT_FALSE(read(kSystems, kCardPage, 1365).value("visible").toBool());

    // Each mode has its own rates, and the rate chosen in a mode is there again after a visit
    // to the other.
    ASSERT_TRUE(select(kSystems, kCardPage, 1009, "Single"));
    EXPECT_EQ(items(read(kSystems, kCardPage, 1046)), (QStringList{"200 MS/s", "100 MS/s"}));
    ASSERT_TRUE(select(kSystems, kCardPage, 1046, "100 MS/s"));
    ASSERT_TRUE(select(kSystems, kCardPage, 1009, "Dual"));
    EXPECT_EQ(items(read(kSystems, kCardPage, 1046)), (QStringList{"200 MS/s", "50.0 MS/s"}));
    ASSERT_TRUE(select(kSystems, kCardPage, 1046, "50.0 MS/s"));
    ASSERT_TRUE(select(kSystems, kCardPage, 1009, "Single"));
    EXPECT_EQ(text(kSystems, kCardPage, 1046), "100 MS/s");
    ASSERT_TRUE(select(kSystems, kCardPage, 1009, "Dual"));
    EXPECT_EQ(text(kSystems, kCardPage, 1046), "50.0 MS/s");

    // Ctrl+Alt+P's command shows the power control with the board's default, and hides it.
    EXPECT_FALSE(read(kSystems, kCardPage, 32995).value("visible").toBool());
    ASSERT_TRUE(command(32996));
    const QJsonObject power = read(kSystems, kCardPage, 32995);
    EXPECT_TRUE(power.value("visible").toBool()) << QJsonDocument(power).toJson().toStdString();
    EXPECT_TRUE(power.value("checked").toBool()) << "the emulated board's default is on";
    ASSERT_TRUE(command(32996));
    EXPECT_FALSE(read(kSystems, kCardPage, 32995).value("visible").toBool());

    // The card holds the mode and the rate (the second of the dual table), the other systems
    // what they had.
    const SetupFile setup = saveSetup("card.ini");
    const std::string bench1 = systemGroup(setup, "Bench-1");
    ASSERT_FALSE(bench1.empty()) << readFile(root_ / "prompts.log");
    const auto& card = setup.at(bench1 + "\\Card");
    EXPECT_EQ(std::stoul(card.at("Mode")) & 0x80F, 2u);
    EXPECT_EQ(card.at("SampleRate"), "1");
    EXPECT_EQ(setup.at(bench1).at("CaptureMode"), "1") << "the system still captures";
    const auto& other = setup.at(systemGroup(setup, "Bench-2") + "\\Card");
    EXPECT_EQ(other.at("SampleRate"), "0");
    EXPECT_EQ(closeProgram(velotrace), 0);
}

TEST_F(ProgramPagesTest, TheDisplayPagesChangeTheirDisplay) {
    ASSERT_TRUE(startService());
    zarn::test::ChildProcess velotrace(program(), {});
    ASSERT_TRUE(waitForWindow()) << readFile(root_ / "prompts.log");
    ASSERT_TRUE(settle());
    // The user picks Bench-1's display in the displays bar, then its "Settings" tab.
    ASSERT_TRUE(pickTab(kDisplays, kDisplayTabs, "Bench-1:YT1") ||
                shownTab(kDisplays, kDisplayTabs) == "Bench-1:YT1");
    ASSERT_EQ(shownTab(kDisplays, kDisplayTabs), "Bench-1:YT1");
    EXPECT_EQ(items(request({{"op", "control"}, {"bar", kDisplays}, {"control", kViewPageTabs}})),
              (QStringList{"General", "Settings"}));
    const std::string timeBase = text(kDisplays, kGeneralPage, 1097);
    ASSERT_TRUE(pickTab(kDisplays, kViewPageTabs, "Settings"));
    EXPECT_FALSE(read(kDisplays, kGeneralPage, 1097).value("ok").toBool())
        << "the General page went for the Settings page";
    for (int id : {1001, 1010, 1013, 1016, 1019})
        EXPECT_TRUE(read(kDisplays, kSettingsPage, id).value("checked").toBool()) << id;
    EXPECT_EQ(text(kDisplays, kSettingsPage, 1227), "none");

    const SetupFile before = saveSetup("before.ini");
    const std::string group = systemGroup(before, "Bench-1");
    ASSERT_FALSE(group.empty());
    const uint32_t gridColour =
        uint32_t(std::stoul(before.at(group + "\\Display 00").at("GridColor")));
    const int gridBefore = pixelsOf(grab("before.png"), gridColour);
    ASSERT_GT(gridBefore, 200) << "grid and axes drawn";

    // Grid and axes off: their lines go from that display's picture (the other two keep
    // theirs), and come back when they are on again.
    const auto gridPixels = [&](const char* name, const std::function<bool(int)>& done) {
        QImage picture;
        int n = 0;
        for (int i = 0; i < 50; ++i) {
            picture = grab(name);
            n = pixelsOf(picture, gridColour);
            if (done(n))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (const char* shots = std::getenv("ZARN_VELOTRACE_SHOTS"))
            picture.save(QString::fromStdString((fs::path(shots) / name).string()));
        return n;
    };
    for (int id : {1001, 1010, 1013})
        ASSERT_TRUE(check(kDisplays, kSettingsPage, id, false)) << id;
    const int gridOff =
        gridPixels("display_settings_off.png", [&](int n) { return n * 100 < gridBefore * 85; });
    EXPECT_LT(gridOff * 100, gridBefore * 85) << gridOff << " of " << gridBefore;
    EXPECT_GT(gridOff * 100, gridBefore * 30) << "the other displays keep theirs";
    for (int id : {1001, 1010, 1013})
        ASSERT_TRUE(check(kDisplays, kSettingsPage, id, true)) << id;
    const int gridOn =
        gridPixels("display_settings_on.png", [&](int n) { return n * 100 > gridBefore * 90; });
    EXPECT_GT(gridOn * 100, gridBefore * 90) << gridOn << " of " << gridBefore;
    // Off again for the setup below.
    for (int id : {1001, 1010, 1013})
        ASSERT_TRUE(check(kDisplays, kSettingsPage, id, false)) << id;

    // Persistence: on for the first time half a second, one step up a second; "Infinite"
    // keeps that second for when it goes off again.
    ASSERT_TRUE(check(kDisplays, kSettingsPage, 1227, true));
    EXPECT_EQ(text(kDisplays, kSettingsPage, 1227), "0.5 s");
    ASSERT_TRUE(
        onPage(kDisplays, kSettingsPage, "spin", 1225, {{"arrow", "up"}}).value("ok").toBool());
    ASSERT_TRUE(settle());
    EXPECT_EQ(text(kDisplays, kSettingsPage, 1227), "1.0 s");
    ASSERT_TRUE(check(kDisplays, kSettingsPage, 1074, true));
    EXPECT_FALSE(read(kDisplays, kSettingsPage, 1227).value("visible").toBool());
    ASSERT_TRUE(check(kDisplays, kSettingsPage, 1074, false));
    EXPECT_EQ(text(kDisplays, kSettingsPage, 1227), "1.0 s");

    // Back on "General": one step faster, two slower, and the label follows. A slower time
    // base than the record is refused, and the persistence steps above erased the display:
    // the user clicks again once the next record is there.
    ASSERT_TRUE(pickTab(kDisplays, kViewPageTabs, "General"));
    EXPECT_EQ(text(kDisplays, kGeneralPage, 1097), timeBase);
    EXPECT_EQ(timeBase, "5 <s/d") << "the emulated system's first time base";
    // The label after the first click that changed it (or the last refused one).
    const auto step = [&](int button) {
        const std::string before = text(kDisplays, kGeneralPage, 1097);
        std::string shown = before;
        for (int i = 0; i < 50 && shown == before; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(click(kDisplays, kGeneralPage, button));
            shown = text(kDisplays, kGeneralPage, 1097);
        }
        return shown;
    };
    EXPECT_EQ(step(1177), "2 <s/d");
    EXPECT_EQ(step(1176), "5 <s/d");
    EXPECT_EQ(step(1176), "10 <s/d");

    const SetupFile after = saveSetup("after.ini");
    const auto& display = after.at(systemGroup(after, "Bench-1") + "\\Display 00");
    EXPECT_EQ(display.at("GridLines"), "0");
    EXPECT_EQ(display.at("XAxis"), "0");
    EXPECT_EQ(display.at("YAxis"), "0");
    EXPECT_EQ(display.at("TriggerLines"), "1");
    EXPECT_EQ(display.at("Persist"), "1000");
    EXPECT_NEAR(std::stod(display.at("TimeBase")), 1e-5, 1e-9);
    const auto& other = after.at(systemGroup(after, "Bench-2") + "\\Display 00");
    EXPECT_EQ(other.at("GridLines"), "1") << "another system's display is left alone";
    EXPECT_EQ(closeProgram(velotrace), 0);
}

TEST_F(ProgramPagesTest, WithAutoRestoreTheCommonKeysAndTheCardComeBackAtTheNextStart) {
    ASSERT_TRUE(startService());
    const std::string lastCommon =
        "Software\\Zarn\\Velotrace\\Last configuration\\Application\\Common";
    // One start after another; each answers what Bench-1's card page and the preferences
    // show, and then changes them.
    struct Shown {
        std::string mode, rate;
        bool autoRestore, smartTab, toolTips, byStart;
        int decimation;
    };
    const auto run = [&](const std::function<void()>& card,
                         const std::function<void()>& change) -> Shown {
        zarn::test::ChildProcess velotrace(program(), {});
        Shown s{};
        EXPECT_TRUE(waitForWindow()) << readFile(root_ / "prompts.log");
        EXPECT_TRUE(settle());
        EXPECT_TRUE(pickTab(kDisplays, kDisplayTabs, "Bench-1:YT1") ||
                    shownTab(kDisplays, kDisplayTabs) == "Bench-1:YT1");
        EXPECT_EQ(shownTab(kSystems, kSystemTabs), "Bench-1");
        s.mode = text(kSystems, kCardPage, 1009);
        s.rate = text(kSystems, kCardPage, 1046);
        card();
        EXPECT_TRUE(openPreferences());
        s.autoRestore = inPreferences("control", 1461).value("checked").toBool();
        s.smartTab = inPreferences("control", 1047).value("checked").toBool();
        s.toolTips = inPreferences("control", 1050).value("checked").toBool();
        s.byStart = inPreferences("control", 1028).value("checked").toBool();
        s.decimation = inPreferences("control", 1436).value("selected").toInt();
        change();
        EXPECT_TRUE(waitForClosed("Preferences"));
        EXPECT_TRUE(settle());
        EXPECT_EQ(closeProgram(velotrace), 0);
        return s;
    };
    const auto ok = [&](const char* op, int control, QJsonObject more) {
        EXPECT_TRUE(inPreferences(op, control, std::move(more)).value("ok").toBool()) << control;
    };
    const auto setAll = [&](bool autoRestore) {
        ok("set", 1461, {{"check", autoRestore}});
        ok("set", 1047, {{"check", false}});
        ok("set", 1050, {{"check", false}});
        ok("set", 1028, {{"check", true}});
        ok("set", 1436, {{"select", "Skip Samples"}});
        ok("click", 1, {});
    };

    // First start: the defaults; the changes with AutoRestore off go into the last
    // configuration at exit but are not taken at the next start.
    const auto keep = [] {};
    Shown first = run(keep, [&] { setAll(false); });
    EXPECT_EQ(first.mode, "Dual");
    EXPECT_EQ(first.rate, "200 MS/s");
    EXPECT_FALSE(first.autoRestore);
    EXPECT_TRUE(first.smartTab);
    EXPECT_TRUE(first.toolTips);
    EXPECT_FALSE(first.byStart);
    EXPECT_EQ(first.decimation, 0);
    EXPECT_EQ(userValue("Software\\Zarn\\Velotrace\\Application", "AutoRestore"), "false");
    EXPECT_EQ(userValue(lastCommon, "SmartTab"), "0");

    // Second start: defaults again; now with AutoRestore on, and the card in single mode at
    // its second rate.
    Shown second = run(
        [&] {
            EXPECT_TRUE(select(kSystems, kCardPage, 1009, "Single"));
            EXPECT_TRUE(select(kSystems, kCardPage, 1046, "100 MS/s"));
        },
        [&] { setAll(true); });
    EXPECT_EQ(second.mode, "Dual");
    EXPECT_FALSE(second.autoRestore);
    EXPECT_TRUE(second.smartTab) << "AutoRestore was off";
    EXPECT_EQ(second.decimation, 0);
    EXPECT_EQ(userValue("Software\\Zarn\\Velotrace\\Application", "AutoRestore"), "true");
    for (auto [key, value] :
         {std::pair{"SmartTab", "0"}, std::pair{"ShowToolTip", "0"},
          std::pair{"DefaultTraceAlignment", "1"}, std::pair{"DefaultDecimMethod", "1"}})
        EXPECT_EQ(userValue(lastCommon, key), value) << key;

    // Third start: the last configuration is restored with every key of the group, and the
    // card page shows the card as it was left.
    Shown third = run(keep, [&] { ok("click", 2, {}); });
    EXPECT_EQ(third.mode, "Single");
    EXPECT_EQ(third.rate, "100 MS/s");
    EXPECT_TRUE(third.autoRestore);
    EXPECT_FALSE(third.smartTab);
    EXPECT_FALSE(third.toolTips);
    EXPECT_TRUE(third.byStart);
    EXPECT_EQ(third.decimation, 1);
}

} // namespace
