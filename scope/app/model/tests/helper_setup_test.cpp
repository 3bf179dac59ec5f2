// The model driver's setup operations as a script meets them: a child process fed JSON lines
// saves a file channel, a math channel over it and a trace to a setup file, and restores them
// with their progress texts and results; the autosave record answers as a part of a channel.
#include "scope/app/model/tests/model_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <fstream>

namespace {
using namespace vtmodel::test;

// Drives the model driver over its standard input and output, using signal and setup files in the
// directory of the case. Objects are built by name with "new", changed with call, written by
// "save-setup" and read back by "load-setup" with the same list of items. Names also serve as
// arguments, and a dotted name such as "src.autosave" reaches a part of an object. Since an object
// keeps its state between requests, the order of the requests is part of each test.
class DriverSetups : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The log goes into the directory of the case, so runs do not mix.
        env.insert("ZARN_UI_PROMPT_LOG", QString::fromStdString((dir_ / "prompts.log").string()));
        process_.setProcessEnvironment(env);
        process_.start(QString::fromStdString((zarn::test::binDir() / "zarn_vtmodel").string()),
                       {});
        ASSERT_TRUE(process_.waitForStarted(10000));
    }
    void TearDown() override {
        // The driver has to be gone before the base class tears down, since it works with files of
        // this case.
        process_.closeWriteChannel();
        EXPECT_TRUE(process_.waitForFinished(10000));
        EXPECT_EQ(process_.exitCode(), 0);
        ModelTest::TearDown();
    }
    QJsonObject ask(const QJsonObject& request) {
        process_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
        // A single wait may deliver less than a line, hence the loop. After 10 seconds without
        // data an empty object is returned, which the callers' checks of "ok" turn into a failure.
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(10000))
                return {};
        return QJsonDocument::fromJson(process_.readLine()).object();
    }
    QJsonObject call(const char* obj, const char* fn, QJsonArray args = {}) {
        return ask({{"op", "call"}, {"obj", obj}, {"fn", fn}, {"args", args}});
    }
    static QString q(const std::string& s) { return QString::fromStdString(s); }
    QProcess process_;
};

TEST_F(DriverSetups, ChannelsAndATraceThroughASetupFile) {
    const std::string signal =
        writeSignal("run.sig", 1, 200, 20, [](LONG, LONGLONG i) { return int32_t(i); });
    QJsonObject a = ask({{"op", "new"},
                         {"class", "VTChannel"},
                         {"kind", "file"},
                         {"name", "file"},
                         {"args", QJsonArray{"system", q(signal), QJsonValue::Null}}});
    ASSERT_TRUE(a["ok"].toBool()) << a["error"].toString().toStdString();
    call("file", "VTChannel::SetNumber", {3});
    call("file", "VTChannel::SetEngUnits", {"mV"});
    // The math channel names "file" as its source, so that channel must already exist in the
    // driver.
    a = ask({{"op", "new"},
             {"class", "VTChannel"},
             {"kind", "math"},
             {"name", "math"},
             {"args", QJsonArray{"file", "system", 5, QJsonValue::Null}}});
    ASSERT_TRUE(a["ok"].toBool()) << a["error"].toString().toStdString();
    call("math", "VTChannel::SetNumber", {4});
    a = ask({{"op", "new"}, {"class", "VTTrace"}, {"name", "tr"}, {"args", QJsonArray{"file"}}});
    ASSERT_TRUE(a["ok"].toBool());
    // The width 3 is what the file will hold. It is set to 0 after the save, so finding 3 again at
    // the end can only come from the load.
    call("tr", "VTTrace::SetPenWidth", {3});

    const std::string setup = (dir_ / "setup.ini").string();
    // The math channel is listed before the file channel it is computed from, and the results of
    // the load come back in this same order.
    const QJsonArray items{QJsonObject{{"channel", "math"}, {"index", 0}},
                           QJsonObject{{"channel", "file"}, {"index", 1}},
                           QJsonObject{{"trace", "tr"}}};
    a = ask({{"op", "save-setup"}, {"path", q(setup)}, {"root", "System 00"}, {"items", items}});
    ASSERT_TRUE(a["ok"].toBool()) << a["error"].toString().toStdString();
    // Saving gives one result for these items together, while loading gives one for each item.
    EXPECT_EQ(a["results"].toArray(), (QJsonArray{true}));

    call("tr", "VTTrace::SetPenWidth", {0});
    a = ask({{"op", "load-setup"},
             {"path", q(setup)},
             {"root", "System 00"},
             {"items", items},
             {"answers", QJsonArray{}}});
    ASSERT_TRUE(a["ok"].toBool()) << a["error"].toString().toStdString();
    const QJsonArray results = a["results"].toArray();
    ASSERT_EQ(results.size(), 3);
    // Each channel group restores on its own here: the math channel finds "Ch 03" (the file
    // channel made above), the file channel is built again from its file.
    EXPECT_EQ(results[0].toObject()["code"].toInt(), 1);
    EXPECT_EQ(results[1].toObject()["code"].toInt(), 1);
    ASSERT_EQ(results[1].toObject()["built"].toArray().size(), 1);
    // The driver chooses the name of a channel it builds during a load and reports it under
    // "built"; later requests can use it like any other name.
    const QString rebuilt = results[1].toObject()["built"].toArray()[0].toString();
    // The rebuilt channel is a new object on which no units were set by hand, so "mV" must have
    // come from the setup file.
    EXPECT_EQ(call(rebuilt.toLatin1().constData(), "VTChannel::GetEngUnits")["result"].toString(),
              "mV");
    const QJsonArray texts = a["texts"].toArray();
    EXPECT_TRUE(texts.contains("Channel 4: Restoring math channel"));
    EXPECT_TRUE(texts.contains("Channel 3: Restoring file channel"));
    EXPECT_TRUE(texts.contains("Trace 03: Restoring PenWidth"));
    EXPECT_TRUE(a["errors"].toArray().isEmpty());
    EXPECT_EQ(ask({{"op", "fields"}, {"obj", "tr"}})["result"].toObject()["pen width"].toInt(), 3);

    // The trace groups the file holds, through a group argument.
    a = ask({{"op", "call"},
             {"fn", "VTTrace::CountStoredTraces"},
             {"args", QJsonArray{QJsonObject{{"ini", q(setup)}, {"group", "System 00"}}}}});
    // Only one trace was saved, under the group "Trace 03", and the answer is 3: the result is not
    // simply the number of trace items saved.
    EXPECT_EQ(a["result"].toInt(), 3) << QJsonDocument(a).toJson().toStdString();
}

TEST_F(DriverSetups, TheAutosaveRecordIsAPartOfItsChannel) {
    const std::string asf = (dir_ / "as.asf").string();
    // The temporary stream is destroyed at the end of this statement, so the file is closed before
    // the driver reads it.
    std::ofstream(asf) << "[AutoSave]\r\nPrefix=RUN\r\nRecords=2\r\nPath=" << dir_.string()
                       << "\r\n";
    QJsonObject a = ask({{"op", "new"}, {"class", "VTChannel"}, {"name", "src"}});
    ASSERT_TRUE(a["ok"].toBool());
    call("src", "VTChannel::SetNumber", {2});
    a = call("src.autosave", "ChannelAutoSaveInfo::Load",
             {QJsonObject{{"ini", q(asf)}, {"group", "AutoSave"}}});
    ASSERT_TRUE(a["ok"].toBool()) << a["error"].toString().toStdString();
    a = ask({{"op", "new"}, {"class", "VTChannel"}, {"name", "dst"}});
    call("dst", "VTChannel::SetNumber", {5});
    // The record is handed over as an argument by its dotted name. The two channels have different
    // numbers, 2 and 5, so the checks below can tell whose number was used.
    call("dst", "VTChannel::SetAutoSaveInfo", {"src.autosave"});
    a = ask({{"op", "fields"}, {"obj", "dst.autosave"}});
    const QJsonObject f = a["result"].toObject();
    EXPECT_TRUE(f["running"].toBool());
    // The folder carries CH05, the number of the receiving channel, and not the 2 of the channel
    // the record was loaded for.
    EXPECT_EQ(f["path"].toString(), q((dir_ / "DATE_TIME_CH05/").string()));
    // The prefix RUN comes from the file and is followed by a number padded to seven digits.
    EXPECT_EQ(f["next file"].toString(), "RUN0000005.sig");
    // Records=2 allows two saved files. The first call leaves one to go and answers "timeout", the
    // second completes the run with "signaled", and a third finds no run active and answers
    // "nothing".
    EXPECT_EQ(call("dst.autosave", "ChannelAutoSaveInfo::OnFileSaved")["result"].toString(),
              "timeout");
    EXPECT_EQ(call("dst.autosave", "ChannelAutoSaveInfo::OnFileSaved")["result"].toString(),
              "signaled");
    EXPECT_EQ(call("dst.autosave", "ChannelAutoSaveInfo::OnFileSaved")["result"].toString(),
              "nothing");
    // The fields are asked for again because the earlier answer is only a copy from before the
    // files were counted.
    EXPECT_FALSE(
        ask({{"op", "fields"}, {"obj", "dst.autosave"}})["result"].toObject()["running"].toBool());
}

} // namespace
