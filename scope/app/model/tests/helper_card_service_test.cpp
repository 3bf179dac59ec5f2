// The model driver over the real acquisition API: the resource-manager service runs as a
// child of the test over emulated systems, the driver program as another; it locks a system,
// builds its card, captures once, transfers raw values, and saves and restores the card.
#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/testsupport/test_environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <gtest/gtest.h>

namespace {
namespace fs = std::filesystem;

// Runs two child processes for a case: the resource-manager service and, on top of it, the model
// driver. The service is configured and started first, because the driver's requests for systems
// and cards end up there, and it is stopped last. A test speaks to the driver through ask, one
// JSON line out and one back, and refers to objects by the names it gave them. The single case
// carries one card through its whole life, each step using what the one before left in the driver.
class DriverOverTheService : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            fs::path(VT_CAPTURE_TEST_DATA) / "Zarn_VS.xml",
            fs::path(VT_CAPTURE_DEMO_CONFIG) / "qxdemo.reg"));
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(env);
        process_.start(QString::fromStdString((zarn::test::binDir() / "zarn_vtmodel").string()),
                       {});
        ASSERT_TRUE(process_.waitForStarted(10000));
    }
    void TearDown() override {
        // The driver sees the end of its input and exits while the service is still running, so
        // whatever it gives back on the way out has someone to receive it.
        process_.closeWriteChannel();
        EXPECT_TRUE(process_.waitForFinished(20000));
        EXPECT_EQ(process_.exitCode(), 0);
        service_.stop();
    }
    QJsonObject ask(const QJsonObject& request) {
        process_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
        // Loops because a read may bring only part of a line. If nothing comes for 20 seconds the
        // answer is empty, and its "ok" reads as false.
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(20000))
                return {};
        return QJsonDocument::fromJson(process_.readLine()).object();
    }
    // One-line text of an answer, printed when a check fails so that the driver's own error
    // message is seen.
    static std::string dump(const QJsonObject& o) {
        return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
    }
    // Declared before process_ and so destroyed after it: if SetUp or a test breaks off, the
    // driver object still goes first.
    zarn::test::ServiceUnderTest service_;
    QProcess process_;
};

} // namespace

TEST_F(DriverOverTheService, ASystemItsCardACaptureAndItsSetup) {
    QJsonObject a = ask({{"op", "system"}, {"bits", 16}, {"index", 0}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    // Read as a 64-bit integer and passed on unchanged when the card is made.
    const qint64 handle = a["handle"].toInteger();
    EXPECT_NE(handle, 0);
    a = ask({{"op", "new"},
             {"class", "VTCard"},
             {"name", "c"},
             {"args", QJsonArray{0, "-dept", handle}}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    a = ask({{"op", "fields"}, {"obj", "c.control.edited"}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    const QJsonObject edited = a["result"].toObject();
    EXPECT_EQ(edited["acquisition"].toObject()["Size"].toInt(), 112);
    EXPECT_EQ(edited["trigger time-out"].toInteger(), 10000);
    EXPECT_FALSE(edited["channels"].toArray().isEmpty());
    EXPECT_EQ(edited["acquisition"].toObject()["TriggerHoldoff"].toInteger(), 0); // "dept"

    a = ask({{"op", "capture"}, {"card", "c"}, {"ms", 15000}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    EXPECT_TRUE(a["done"].toBool());
    EXPECT_TRUE(a["status"].toInteger() & 0x4) << dump(a);
    a = ask({{"op", "raw"},
             {"card", "c"},
             {"channel", 1},
             {"segment", 1},
             {"start", 0},
             {"length", 256}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    // The transfer may begin earlier and run longer than asked for, so start and length are
    // checked as bounds. The answer's own length, not the requested 256, tells how many raw values
    // to expect.
    EXPECT_LE(a["start"].toInteger(), 0);
    EXPECT_GE(a["length"].toInteger(), 256);
    EXPECT_EQ(a["raw"].toArray().size(), a["length"].toInteger());

    const std::string setup = (zarn::test::testRoot() / "card.ini").string();
    const QJsonArray items{QJsonObject{{"card", "c"}}};
    a = ask({{"op", "call"}, {"obj", "c"}, {"fn", "VTCard::GetDepthSamples"}});
    // Remembered before anything changes, as the value the restore must bring back.
    const qint64 depth = a["result"].toInteger();
    a = ask({{"op", "save-setup"},
             {"path", QString::fromStdString(setup)},
             {"root", "System 00"},
             {"items", items}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    // The depth is doubled after the save so that the load has something to undo. Without this
    // step the final comparison would pass even if the load did nothing.
    ask({{"op", "call"},
         {"obj", "c"},
         {"fn", "VTCard::SetDepth"},
         {"args", QJsonArray{depth * 2}}});
    a = ask({{"op", "load-setup"},
             {"path", QString::fromStdString(setup)},
             {"root", "System 00"},
             {"items", items},
             {"answers", QJsonArray{}}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    EXPECT_TRUE(a["errors"].toArray().isEmpty()) << dump(a);
    bool restoredDepth = false;
    // Only the two ends of the progress text are compared, as the part between them depends on the
    // system. One matching text is enough.
    for (const QJsonValue& t : a["texts"].toArray())
        restoredDepth = restoredDepth || (t.toString().startsWith("Card0 ") &&
                                          t.toString().endsWith(": Restoring PostTriggerSize"));
    EXPECT_TRUE(restoredDepth) << dump(a);
    a = ask({{"op", "call"}, {"obj", "c"}, {"fn", "VTCard::GetDepthSamples"}});
    EXPECT_EQ(a["result"].toInteger(), depth);
    // The card is deleted while driver and service are both still running.
    EXPECT_TRUE(ask({{"op", "delete"}, {"obj", "c"}})["ok"].toBool());
}
