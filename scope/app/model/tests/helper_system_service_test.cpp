// The model driver's system documents and stages over the real acquisition API: the
// resource-manager service runs as a child of the test over emulated systems, the driver
// program as another. A system document on a card shows every channel, cycles with a new key
// each time, and its stages answer requests, show their fields and dump their samples.
#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <gtest/gtest.h>

namespace {
namespace fs = std::filesystem;

class SystemDriverOverTheService : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        // The driver's stages make their waveform objects from the case's registry.
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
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
        process_.closeWriteChannel();
        EXPECT_TRUE(process_.waitForFinished(30000));
        EXPECT_EQ(process_.exitCode(), 0);
        service_.stop();
    }
    QJsonObject ask(const QJsonObject& request) {
        process_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(60000))
                return {};
        return QJsonDocument::fromJson(process_.readLine()).object();
    }
    static std::string dump(const QJsonObject& o) {
        return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
    }
    // A card "c" on the next free 16-bit system and a system document "s" over it.
    void systemWithCard() {
        QJsonObject a = ask({{"op", "system"}, {"bits", 16}, {"index", 0}});
        ASSERT_TRUE(a["ok"].toBool()) << dump(a);
        a = ask({{"op", "new"},
                 {"class", "VTCard"},
                 {"name", "c"},
                 {"args", QJsonArray{a["handle"].toInteger()}}});
        ASSERT_TRUE(a["ok"].toBool()) << dump(a);
        a = ask({{"op", "new"}, {"class", "VTSystem"}, {"name", "s"}, {"args", QJsonArray{"c"}}});
        ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    }
    QJsonObject fields(const char* obj) {
        const QJsonObject a = ask({{"op", "fields"}, {"obj", obj}});
        EXPECT_TRUE(a["ok"].toBool()) << dump(a);
        return a["result"].toObject();
    }
    zarn::test::ServiceUnderTest service_;
    QProcess process_;
};

} // namespace

TEST_F(SystemDriverOverTheService, ContinuousCyclesAskEveryStageForANewKey) {
    ASSERT_NO_FATAL_FAILURE(systemWithCard());
    // Before anything is shown a stage holds its initial keys and no data.
    QJsonObject stage = fields("c.channel1.stage");
    EXPECT_EQ(stage["filled key"].toArray(), (QJsonArray{-3, -1}));
    EXPECT_EQ(stage["header"].toObject()["Size"].toInt(), 120);
    EXPECT_EQ(stage["header"].toObject()["SampleSize"].toInt(), 4);
    EXPECT_EQ(stage["owner channel"].toString(), "c.channel1");
    EXPECT_EQ(stage["capture control"].toString(), "c");
    EXPECT_EQ(stage["channel index"].toInt(), 1);
    EXPECT_TRUE(stage["worker thread"].toBool());
    EXPECT_FALSE(stage["has-data flag"].toBool());
    EXPECT_EQ(stage["selected record"].toInt(), 1);

    QJsonObject a = ask({{"op", "show"}, {"system", "s"}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    const QJsonArray shown = a["shown"].toArray();
    ASSERT_FALSE(shown.isEmpty()) << dump(a);
    EXPECT_EQ(shown[0].toString(), "c.channel1");

    a = ask({{"op", "cycles"}, {"system", "s"}, {"count", 3}, {"command", 32945}, {"ms", 60000}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    const QJsonArray cycles = a["cycles"].toArray();
    ASSERT_EQ(cycles.size(), 3);
    qint64 last = -1;
    for (const QJsonValue& v : cycles) {
        const QJsonObject cycle = v.toObject();
        const QJsonArray key = cycle["key"].toArray();
        const qint64 record = key[0].toInteger();
        EXPECT_GT(record, last) << dump(a); // a new key every cycle
        last = record;
        const QJsonArray stages = cycle["stages"].toArray();
        EXPECT_EQ(stages.size(), shown.size()) << dump(a);
        // Each capture is new data: every stage's fill of the cycle's key was published.
        for (const QJsonValue& s : stages)
            EXPECT_EQ(s.toObject()["filled key"].toArray(), key) << dump(a);
    }

    stage = fields("c.channel1.stage");
    EXPECT_TRUE(stage["has-data flag"].toBool());
    EXPECT_FALSE(stage["stale flag"].toBool());
    EXPECT_EQ(stage["reader count"].toInt(), 0);
    EXPECT_TRUE(stage["no-readers event"].toBool());
    const QJsonObject header = stage["header"].toObject();
    EXPECT_GT(header["RecordLength"].toInteger(), 0);
    EXPECT_EQ(header["Data"].toInt(), 1);

    // The samples as stored: records x length x values per point.
    const QString path = QString::fromStdString((zarn::test::testRoot() / "ch1.raw").string());
    a = ask({{"op", "dump"}, {"obj", "c.channel1.stage"}, {"path", path}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    const qint64 values = header["RecordCount"].toInteger() * header["RecordLength"].toInteger() *
                          header["MultiSampleCount"].toInteger();
    EXPECT_EQ(a["values"].toInteger(), values);
    EXPECT_EQ(QFile(path).size(), values * 4);

    // The system goes away before its card; its stages stay with the card.
    a = ask({{"op", "delete"}, {"obj", "c"}});
    EXPECT_FALSE(a["ok"].toBool()) << dump(a);
    ASSERT_TRUE(ask({{"op", "delete"}, {"obj", "s"}})["ok"].toBool());
    // A capture for the driver's own key; the stage asked for that key fills from it, and
    // the same key again is answered at once.
    a = ask({{"op", "capture"}, {"card", "c"}, {"ms", 15000}});
    ASSERT_TRUE(a["done"].toBool()) << dump(a);
    const QJsonArray key = a["key"].toArray();
    ASSERT_EQ(key.size(), 2) << dump(a);
    a = ask({{"op", "request"}, {"obj", "c.channel1.stage"}, {"key", key}, {"ms", 15000}});
    EXPECT_TRUE(a["done"].toBool()) << dump(a);
    a = ask({{"op", "request"}, {"obj", "c.channel1.stage"}, {"key", key}, {"ms", 0}});
    EXPECT_TRUE(a["done"].toBool()) << dump(a);
    EXPECT_EQ(fields("c.channel1.stage")["requested key"].toArray(), key);
    EXPECT_TRUE(ask({{"op", "delete"}, {"obj", "c"}})["ok"].toBool());
}

TEST_F(SystemDriverOverTheService, OneShotRequestsAndWhatIsRefused) {
    ASSERT_NO_FATAL_FAILURE(systemWithCard());
    ASSERT_TRUE(ask({{"op", "show"}, {"system", "s"}})["ok"].toBool());
    QJsonObject a =
        ask({{"op", "cycles"}, {"system", "s"}, {"count", 1}, {"command", 32944}, {"ms", 60000}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    ASSERT_EQ(a["cycles"].toArray().size(), 1);

    // A single shot answers no second cycle: the time limit ends the wait, Stop follows.
    a = ask({{"op", "cycles"}, {"system", "s"}, {"count", 50}, {"command", 32944}, {"ms", 3000}});
    EXPECT_FALSE(a["ok"].toBool()) << dump(a);
    EXPECT_GE(a["cycles"].toArray().size(), 1); // the shot itself: no capture runs after it
    EXPECT_LT(a["cycles"].toArray().size(), 50);
    EXPECT_FALSE(a["error"].toString().isEmpty());

    // A new key with no capture to come: the done event stays clear within the limit.
    a = ask({{"op", "request"},
             {"obj", "c.channel1.stage"},
             {"key", QJsonArray{1000000, 7}},
             {"ms", 300}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    EXPECT_FALSE(a["done"].toBool());
    EXPECT_EQ(fields("c.channel1.stage")["requested key"].toArray(), (QJsonArray{1000000, 7}));

    struct Refused {
        QJsonObject request;
    } refused[] = {
        {{{"op", "cycles"}, {"system", "s"}, {"count", 1}, {"command", 32943}}},
        {{{"op", "cycles"}, {"system", "s"}, {"count", 0}, {"command", 32945}}},
        {{{"op", "cycles"}, {"system", "system"}, {"count", 1}, {"command", 32945}}},
        {{{"op", "show"}, {"system", "c"}}},
        {{{"op", "request"}, {"obj", "c.channel1"}, {"key", QJsonArray{1, 0}}}},
        {{{"op", "request"}, {"obj", "c.channel1.stage"}, {"key", QJsonArray{1}}}},
        {{{"op", "dump"}, {"obj", "c.channel1.stage"}, {"path", "/nonexistent/dir/x.raw"}}},
        {{{"op", "dump"}, {"obj", "nothing.stage"}, {"path", "x.raw"}}},
        {{{"op", "new"}, {"class", "VTSystem"}, {"name", "t"}, {"args", QJsonArray{"c"}}}},
        {{{"op", "new"}, {"class", "VTSystem"}, {"name", "u"}, {"args", QJsonArray{}}}},
    };
    for (const Refused& r : refused) {
        a = ask(r.request);
        EXPECT_FALSE(a["ok"].toBool()) << dump(r.request) << " -> " << dump(a);
        EXPECT_FALSE(a["error"].toString().isEmpty()) << dump(a);
    }
    EXPECT_FALSE(fs::exists("/nonexistent/dir/x.raw"));
    // The driver still serves after the refusals.
    EXPECT_TRUE(fields("c.channel1.stage")["worker thread"].toBool());
}

TEST_F(SystemDriverOverTheService,
       TheBufferSizeAndDecimationMethodOfTheApplicationMakeADeepRecord) {
    // A 64 KiB buffer: 16384 samples per transfer; one value per point.
    QJsonObject a = ask(
        {{"op", "app"}, {"set", QJsonObject{{"BufferSize", 65536}, {"DefaultDecimMethod", 1}}}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    ASSERT_NO_FATAL_FAILURE(systemWithCard());
    a = ask(
        {{"op", "call"}, {"obj", "c"}, {"fn", "VTCard::SetDepth"}, {"args", QJsonArray{16384}}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    ASSERT_TRUE(ask({{"op", "show"}, {"system", "s"}})["ok"].toBool());
    a = ask({{"op", "cycles"}, {"system", "s"}, {"count", 1}, {"command", 32944}, {"ms", 60000}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);

    const qint64 depth =
        fields("c.control.committed")["acquisition"].toObject()["SegmentSize"].toInteger();
    constexpr qint64 limit = 65536 / 4;
    ASSERT_GE(depth, limit);
    qint64 factor = depth / limit;
    if (factor * limit <= depth)
        ++factor;
    const QJsonObject stage = fields("c.channel1.stage");
    EXPECT_TRUE(stage["decimated flag"].toBool()) << dump(stage);
    const QJsonObject header = stage["header"].toObject();
    EXPECT_EQ(header["MultiSampleCount"].toInt(), 1);
    EXPECT_EQ(header["RecordCount"].toInt(), 1);
    EXPECT_EQ(header["RecordLength"].toInteger(), (depth + factor - 1) / factor);
    const QString path = QString::fromStdString((zarn::test::testRoot() / "deep.raw").string());
    a = ask({{"op", "dump"}, {"obj", "c.channel1.stage"}, {"path", path}});
    ASSERT_TRUE(a["ok"].toBool()) << dump(a);
    EXPECT_EQ(a["values"].toInteger(), header["RecordLength"].toInteger());
}
