// The signal-file operations of the model driver zarn_vtmodel as a script meets them: a child
// process fed JSON lines, asked for the header codes, the save-size limits, the split names and
// the restore report.

#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Starts a driver process for each case and talks to it over two channels. Requests written by ask
// are single JSON lines on standard input, and each waits for its one answer line, so the two stay
// in step; call builds such a request for a function or method. Objects made with "new" live in
// the driver under a name that later requests use. The automation method goes through a socket
// instead, which lets a second thread operate a dialog while the first is still waiting in ask.
// TearDown expects the driver to exit with code 0.
class FileOperationsDriver : public ::testing::Test {
protected:
    void SetUp() override {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The driver learns the socket's path from its environment, which must therefore be
        // complete before the process starts. The automation method uses the same path.
        env.insert("ZARN_UI_AUTOMATION", QString::fromStdString(socket_));
        process_.setProcessEnvironment(env);
        process_.start(QString::fromStdString((zarn::test::binDir() / "zarn_vtmodel").string()),
                       {});
        ASSERT_TRUE(process_.waitForStarted(10000));
    }
    void TearDown() override {
        // Closing the pipe gives the driver the end of its input, which is its signal to leave.
        // Without it the wait below would run into its time-out.
        process_.closeWriteChannel();
        EXPECT_TRUE(process_.waitForFinished(10000));
        EXPECT_EQ(process_.exitCode(), 0);
    }
    QJsonObject ask(const QJsonObject& request) {
        // The compact form matters: indented JSON would spread one request over several lines,
        // while the newline is what ends a request.
        process_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
        // Data may arrive in pieces, so the loop goes on until a whole line is there. On a
        // time-out or a dead driver the answer is an empty object, whose "ok" reads as false, so a
        // case that checks it fails instead of hanging.
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(10000))
                return {};
        return QJsonDocument::fromJson(process_.readLine()).object();
    }
    QJsonObject call(const char* fn, QJsonArray args, const char* obj = nullptr) {
        QJsonObject r{{"op", "call"}, {"fn", fn}, {"args", args}};
        // Free functions are called without "obj"; the key is left out, not sent as null.
        if (obj)
            r["obj"] = obj;
        return ask(r);
    }
    QJsonObject automation(const QJsonObject& request) {
        // This path does not touch process_, so it may run on another thread while ask is blocked
        // on the pipe.
        const std::string answer = zarn::test::askAutomation(
            socket_, QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString());
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    }
    const std::string socket_ = (zarn::test::testRoot() / "driver.sock").string();
    QProcess process_;
};

TEST_F(FileOperationsDriver, HeaderCodesAndSaveLimits) {
    QJsonObject a = call("EncodeSigRangeCode", {2000.0});
    ASSERT_TRUE(a["ok"].toBool()) << QJsonDocument(a).toJson().toStdString();
    EXPECT_EQ(a["result"].toInt(), 1);
    // The return value comes in "result" and what the function writes through its parameters in
    // "out", in order.
    EXPECT_EQ(a["out"].toArray()[0].toInt(), 3); // the 2000 mV row
    EXPECT_TRUE(a.contains("us"));
    a = call("EncodeSigDcOffset", {-500, 1000});
    EXPECT_EQ(a["result"].toInt(), -1000);
    // A second argument of 0 has to give 0 and not a division by zero.
    a = call("EncodeSigDcOffset", {5, 0});
    EXPECT_EQ(a["result"].toInt(), 0);
    // The cast comes before the shift because 1 << 32 does not fit an int. The value, 4294967296,
    // is one more than 32 unsigned bits can hold.
    a = call("VTCheckSaveSize", {qint64(1) << 32, 1});
    ASSERT_TRUE(a["ok"].toBool());
    EXPECT_EQ(a["result"].toInt(), 2); // refused: beyond what a header can describe
    a = call("MakeRecordFileName", {"/d/ch1.sig", 2, 3});
    EXPECT_TRUE(a["ok"].toBool());
    EXPECT_FALSE(a["result"].toString().isEmpty());
}

TEST_F(FileOperationsDriver, SplitNamesKeepTypedPercentSigns) {
    QJsonObject a = ask({{"op", "new"},
                         {"class", "VTSplitFileSaveParam"},
                         {"name", "p"},
                         {"args", QJsonArray{QJsonObject{{"FolderPath", "/data"},
                                                         {"DirectoryPrefix", "run%s"},
                                                         {"FilePrefix", "f%n"},
                                                         {"FilesPerFolder", 10},
                                                         {"FileSize", 4096}}}}});
    ASSERT_TRUE(a["ok"].toBool()) << QJsonDocument(a).toJson().toStdString();
    a = call("VTSplitFileSaveParam::FormatNames", {7}, "p");
    ASSERT_TRUE(a["ok"].toBool()) << QJsonDocument(a).toJson().toStdString();
    const QJsonObject f = a["result"].toObject();
    // In a printf format, %s and %n would be conversions. The names are formatted with a number, 7
    // here, so typed percent signs have to come through as plain text.
    EXPECT_TRUE(f["Directory"].toString().contains("run%s"))
        << f["Directory"].toString().toStdString();
    EXPECT_TRUE(f["BaseName"].toString().contains("f%n")) << f["BaseName"].toString().toStdString();
    // The "p" among the arguments stands for the object made above, not for a string. The last
    // argument, 3, becomes the extension .00003, padded to five digits.
    a = call("MakeSplitName", {1, "p", "/data/", 3});
    ASSERT_TRUE(a["ok"].toBool()) << QJsonDocument(a).toJson().toStdString();
    EXPECT_TRUE(a["result"].toString().startsWith("/data/"))
        << a["result"].toString().toStdString();
    EXPECT_TRUE(a["result"].toString().endsWith(".00003")) << a["result"].toString().toStdString();
    EXPECT_TRUE(ask({{"op", "delete"}, {"obj", "p"}})["ok"].toBool());
}

TEST_F(FileOperationsDriver, RestoreReportCollectsErrors) {
    ASSERT_TRUE(
        ask({{"op", "new"}, {"class", "VTRestoreCfgErrorDlg"}, {"name", "r"}})["ok"].toBool());
    // The answers of these two calls are not checked; a failure in either would show in the log
    // read next.
    call("VTRestoreCfgErrorDlg::BeginReport", {}, "r");
    call("VTRestoreCfgErrorDlg::AddError", {"Channel 3 range not restored"}, "r");
    const QJsonObject a = call("VTRestoreCfgErrorDlg::GetLog", {}, "r");
    ASSERT_TRUE(a["ok"].toBool()) << QJsonDocument(a).toJson().toStdString();
    EXPECT_TRUE(a["result"].toString().contains("Channel 3 range not restored"));
}

TEST_F(FileOperationsDriver, ADialogsDoModalRunsTheRealDialogDrivenByAutomation) {
    ASSERT_TRUE(ask({{"op", "new"},
                     {"class", "VTPartialLoadDlg"},
                     {"name", "pl"},
                     {"args", QJsonArray{1, 100, 1000}}})["ok"]
                    .toBool());
    QJsonObject okButton;
    // DoModal is answered only once the dialog has closed, so this thread will be blocked in ask.
    // The user's part therefore runs on a second thread and uses nothing but the automation
    // socket.
    std::thread user([&] {
        const double w = automation({{"op", "wait"}, {"title", "Partial file load"}, {"ms", 20000}})
                             .value("id")
                             .toDouble();
        // Lets the dialog settle before its button is read and clicked.
        automation({{"op", "idle"}});
        okButton = automation({{"op", "control"}, {"window", w}, {"control", 1}});
        automation({{"op", "click"}, {"window", w}, {"control", 1}});
    });
    const QJsonObject a = call("VTPartialLoadDlg::DoModal", {}, "pl");
    // The join comes before the first check for two reasons: okButton is written by the other
    // thread, and an ASSERT that left the function with the thread still joinable would terminate
    // the program.
    user.join();
    EXPECT_TRUE(okButton.value("enabled").toBool());
    ASSERT_TRUE(a["ok"].toBool()) << QJsonDocument(a).toJson().toStdString();
    EXPECT_EQ(a["result"].toInt(), 1); // IDOK
    const QJsonObject selection = call("VTPartialLoadDlg::GetSelection", {}, "pl");
    // The dialog was made with 1, 100 and 1000 and accepted unchanged, so these values follow from
    // its arguments alone.
    EXPECT_EQ(selection["out"].toArray(), (QJsonArray{1000, 100, 1, 1}));
}

} // namespace
