// The model driver zarn_vtmodel as a script meets it: a child process fed JSON lines, over a
// signal file written by a real buffer object, with its beeps in the scripted prompt log.

#include "scope/app/model/tests/model_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <fstream>

namespace {
using namespace vtmodel::test;

// Runs zarn_vtmodel as a child process and checks its answers to JSON requests about channels,
// traces, settings and exceptions. Each test gets a fresh driver from SetUp, talks to it through
// ask() or its shorthand call(), and ends it in TearDown. The objects live in the driver and are
// known here only by name, so a request depends on the earlier ones that made or changed them.
class ModelDriverProgram : public ModelTest {
protected:
    // The base SetUp comes first because the log path is built from dir_, and the environment must
    // be complete before start(), when the child receives it.
    void SetUp() override {
        ModelTest::SetUp();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ZARN_UI_PROMPT_LOG", QString::fromStdString((dir_ / "prompts.log").string()));
        process_.setProcessEnvironment(env);
        process_.start(QString::fromStdString((zarn::test::binDir() / "zarn_vtmodel").string()),
                       {});
        ASSERT_TRUE(process_.waitForStarted(10000));
    }
    // Closing its input is what tells the driver to quit. It has 10 s to leave by itself with code
    // 0, so a crash or hang fails the test it happened in.
    void TearDown() override {
        process_.closeWriteChannel();
        EXPECT_TRUE(process_.waitForFinished(10000));
        EXPECT_EQ(process_.exitCode(), 0);
        ModelTest::TearDown();
    }
    // One request is one line and gets one line back, so the JSON must be compact: the indented
    // form holds line breaks. The loop is needed because a read may bring only part of a line.
    // After 10 s without new data the result is an empty object, whose "ok" reads as false.
    QJsonObject ask(const QJsonObject& request) {
        process_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(10000))
                return {};
        const QJsonObject answer = QJsonDocument::fromJson(process_.readLine()).object();
        EXPECT_TRUE(answer.contains("us")) << QJsonDocument(answer).toJson().toStdString();
        return answer;
    }
    QJsonObject call(const char* obj, const char* fn, QJsonArray args = {}) {
        return ask({{"op", "call"}, {"obj", obj}, {"fn", fn}, {"args", args}});
    }
    std::string promptLog() {
        std::ifstream in(dir_ / "prompts.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    QProcess process_;
};

TEST_F(ModelDriverProgram, AFileChannelAndItsTraceThroughTheProtocol) {
    // Even samples hold r * 5 and odd ones r * 5 + 400, so a value tells its record and parity.
    const std::string path = writeSignal("ramp.sig", 2, 1000, 100, [](LONG r, LONGLONG i) {
        return int32_t(r * 5 + (i % 2) * 400);
    });
    QJsonObject a =
        ask({{"op", "new"},
             {"class", "VTChannel"},
             {"kind", "file"},
             {"name", "ch"},
             {"args", QJsonArray{"system", QString::fromStdString(path), QJsonValue::Null}}});
    ASSERT_TRUE(a["ok"].toBool()) << a["error"].toString().toStdString();
    // Sample -5 lies before the record and is still answered: 1 * 5 + 0 = 5, the value of record
    // 1's first sample.
    a = call("ch", "VTChannel::GetSample", {1, -5});
    EXPECT_EQ(a["result"].toInt(), 0);
    EXPECT_EQ(a["out"].toArray()[0].toInt(), 5);
    // Record -1 takes in both records, and the end 5000 lies beyond the data: the minimum 0 comes
    // from record 0, the maximum 1 * 5 + 400 = 405 from record 1.
    a = call("ch", "VTChannel::GetMinMax", {-1, 0, 5000});
    EXPECT_EQ(a["out"].toArray(), (QJsonArray{0, 405}));
    a = call("ch", "VTChannel::FormatDescription", {true});
    EXPECT_EQ(a["result"].toString(), "ramp.sig");
    a = ask({{"op", "fields"}, {"obj", "ch"}});
    EXPECT_EQ(a["result"].toObject()["record length"].toInt(), 1000);
    EXPECT_EQ(a["result"].toObject()["start address"].toInt(), 100);
    EXPECT_EQ(a["result"].toObject()["system"].toString(), "system");

    const QJsonObject view{
        {"divisions", 10}, {"height", 400}, {"width", 100}, {"t0", -100e-6}, {"span", 1e-3}};
    a = ask(
        {{"op", "new"}, {"class", "VTTrace"}, {"name", "tr"}, {"args", QJsonArray{"ch", view}}});
    ASSERT_TRUE(a["ok"].toBool());
    call("tr", "VTTrace::SetAlignment", {0}); // not an operation: answered as an error
    // The time window is the view's own, t0 to t0 + span. Two points per column make 200, with x
    // from 0 to 99.
    a = call("tr", "VTTrace::PreparePoints", {-100e-6, 900e-6, 100});
    ASSERT_EQ(a["result"].toInt(), 100);
    const QJsonArray points = a["points"].toArray();
    ASSERT_EQ(points.size(), 200);
    EXPECT_EQ(points[0].toArray()[0].toInt(), 0);
    EXPECT_EQ(points[199].toArray()[0].toInt(), 99);
    // Only records 0 and 1 exist; 5 is accepted but held at the last one, as "shown record" tells
    // below.
    a = call("tr", "VTTrace::SetRecord", {5});
    EXPECT_TRUE(a["ok"].toBool());
    a = ask({{"op", "fields"}, {"obj", "tr"}});
    EXPECT_EQ(a["result"].toObject()["shown record"].toInt(), 1);
    EXPECT_EQ(a["result"].toObject()["vertical scale"].toString(), "tr.scale");
    a = call("tr.scale", "VTSteppedVariable::GetText", {1});
    EXPECT_EQ(a["result"].toString(), "1 ");
    a = ask({{"op", "kindof"}, {"obj", "tr"}, {"class", "VTChannel"}});
    EXPECT_FALSE(a["result"].toBool());
    a = ask({{"op", "kindof"}, {"obj", "ch"}, {"class", "VTChannel"}});
    EXPECT_TRUE(a["result"].toBool());
    EXPECT_TRUE(ask({{"op", "delete"}, {"obj", "tr"}})["ok"].toBool());
    EXPECT_TRUE(ask({{"op", "delete"}, {"obj", "ch"}})["ok"].toBool());
    // The log is read while the driver still runs, so the beep must have reached the file by now.
    // Which request caused it is not checked.
    EXPECT_NE(promptLog().find("\"kind\":\"beep\",\"caption\":\"\",\"text\":\"1000 Hz 100 ms\""),
              std::string::npos)
        << promptLog();
}

TEST_F(ModelDriverProgram, ErrorsExceptionsAndSettings) {
    QJsonObject a = ask({{"op", "exception"},
                         {"class", "CZarnCollectionException"},
                         {"code", 11},
                         {"args", QJsonArray{7}}});
    EXPECT_EQ(a["message"].toString(), "Index 7 out of range\n");
    EXPECT_EQ(a["code"].toInt(), 11);
    // No name is given, so the driver answers with a handle of its own, which later requests use
    // like a name.
    a = ask({{"op", "call"}, {"fn", "VTChannel::CreateObject"}, {"args", QJsonArray{}}});
    EXPECT_EQ(a["result"].toString(), "#1");
    // This channel has no data: the call itself is answered, but with a failure code, and the
    // sample is null rather than 0.
    a = call("#1", "VTChannel::GetSample", {0, 0});
    EXPECT_EQ(a["result"].toInt(), int32_t(E_FAIL));
    EXPECT_TRUE(a["out"].toArray()[0].isNull());
    // This must come before the trace is made, since the new trace takes its alignment from the
    // setting.
    a = ask({{"op", "app"}, {"set", QJsonObject{{"DefaultTraceAlignment", 1}}}});
    EXPECT_TRUE(a["ok"].toBool());
    ask({{"op", "new"},
         {"class", "VTChannel"},
         {"kind", "default"},
         {"name", "c"},
         {"args", QJsonArray{}}});
    ask({{"op", "new"},
         {"class", "VTTrace"},
         {"name", "t"},
         {"args", QJsonArray{"c", QJsonObject{}}}});
    a = ask({{"op", "fields"}, {"obj", "t"}});
    EXPECT_EQ(a["result"].toObject()["alignment"].toInt(), 1);
    a = ask({{"op", "app"}, {"set", QJsonObject{{"NoSuchSetting", 1}}}});
    EXPECT_FALSE(a["ok"].toBool());
    a = ask({{"op", "call"}, {"obj", "nobody"}, {"fn", "VTChannel::HasData"}});
    EXPECT_FALSE(a["ok"].toBool());
    a = ask({{"op", "new"}, {"class", "VTCard"}, {"name", "k"}, {"args", QJsonArray{12345}}});
    EXPECT_FALSE(a["ok"].toBool());
    // The default -1 tells a missing "int" from the expected 0.
    EXPECT_EQ(a["int"].toInt(-1), 0);
    // Written directly because ask() can send only valid objects. The default true below makes an
    // answer without "ok" fail.
    process_.write("not json\n");
    while (!process_.canReadLine())
        ASSERT_TRUE(process_.waitForReadyRead(10000));
    EXPECT_FALSE(QJsonDocument::fromJson(process_.readLine()).object()["ok"].toBool(true));
    // The driver still serves after the bad line. The channels stay undeleted, and TearDown
    // expects exit code 0 all the same.
    EXPECT_TRUE(ask({{"op", "delete"}, {"obj", "t"}})["ok"].toBool());
}

TEST_F(ModelDriverProgram, DerivedChannelsComputeThroughTheProtocol) {
    const std::string path =
        writeSignal("steps.sig", 1, 400, 0, [](LONG, LONGLONG i) { return int32_t(i % 8) * 10; });
    QJsonObject a =
        ask({{"op", "new"},
             {"class", "VTChannel"},
             {"kind", "file"},
             {"name", "ch"},
             {"args", QJsonArray{"system", QString::fromStdString(path), QJsonValue::Null}}});
    ASSERT_TRUE(a["ok"].toBool()) << a["error"].toString().toStdString();
    a = ask({{"op", "new"},
             {"class", "VTChannel"},
             {"kind", "math"},
             {"name", "diff"},
             {"args", QJsonArray{"ch", "system", 2, "ch"}}});
    ASSERT_TRUE(a["ok"].toBool()) << a["error"].toString().toStdString();
    a = ask({{"op", "new"},
             {"class", "VTChannel"},
             {"kind", "average"},
             {"name", "avg"},
             {"args", QJsonArray{"ch", "system", QJsonObject{{"Depth", 400}, {"NumAcq", 1}}}}});
    ASSERT_TRUE(a["ok"].toBool()) << a["error"].toString().toStdString();
    // The difference of a channel with itself is zero; an average of one acquisition over the
    // whole record is the record itself.
    for (const char* name : {"diff", "avg"}) {
        // Wait before reading, so that the samples are those computed from the source.
        EXPECT_TRUE(call(name, "VTChannel::WaitRefreshFromBuffer")["result"].toBool()) << name;
        EXPECT_EQ(
            ask({{"op", "fields"}, {"obj", name}})["result"].toObject()["record length"].toInt(),
            400)
            << name;
        for (int i : {0, 3, 7, 399}) {
            a = call(name, "VTChannel::GetSample", {0, i});
            EXPECT_EQ(a["result"].toInt(), 0) << name << " " << i;
            // For sample 399 the average must give 399 % 8 = 7, so 70. The default -1 keeps a
            // missing value from passing as the 0 expected of "diff".
            EXPECT_EQ(a["out"].toArray()[0].toInt(-1), name[0] == 'd' ? 0 : (i % 8) * 10)
                << name << " " << i;
        }
    }
    // The derived channels go before ch, which both were made over.
    EXPECT_TRUE(ask({{"op", "delete"}, {"obj", "avg"}})["ok"].toBool());
    EXPECT_TRUE(ask({{"op", "delete"}, {"obj", "diff"}})["ok"].toBool());
    EXPECT_TRUE(ask({{"op", "delete"}, {"obj", "ch"}})["ok"].toBool());
}

} // namespace
