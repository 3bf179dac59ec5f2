// Velotrace in a process of its own over the service and three emulated systems, driven
// through its automation channel: an autosave series of signal files written by the waveform
// server is turned into a playing channel through the "New" dialog's autosave page, the math
// page then offers that channel as an operand, and the sum made over it computes (saved to a
// file and read back).

#include "scope/app/model/text_codec.h"
#include "scope/app/shell/tests/program_fixture.h"
#include "scope/stdzarn/stdzarn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>

using namespace vtshell::test;
using zarn::com::ComPtr;

namespace {

constexpr const char* kDisplays = "Display Properties";
constexpr int kDisplayTabs = 33001;
constexpr int kAutosavePlayback = 32972, kMath = 32970, kSaveChannel = 32927;
constexpr int kDirectory = 1196, kSources = 1037, kSearch = 1213;
constexpr int kOperand1 = 1087, kOperand2 = 1033, kResult = 1088, kPlus = 1137;
constexpr int kSamples = 200, kRecords = 3;

// The code of sample i in every record of the series.
int16_t code(int64_t i) {
    return int16_t((i * 7) % 400 - 200);
}

class ProgramNewTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override {
        CoUninitialize();
        ProgramTest::TearDown();
    }

    // One file of the series: a record of kSamples 16-bit codes, +-1 V over +-1000 codes.
    // The buffer saves under a ".sig" name, renamed to the series' name afterwards.
    void writeAutosaveFile(const fs::path& path) {
        const fs::path written = root_ / "written.sig";
        ComPtr<IZarnBuffer> b;
        ASSERT_EQ(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IZarnBuffer), b.outVoid()),
                  S_OK);
        b->put_Records(1);
        ASSERT_EQ(b->CreateEmpty(dtInt16, kSamples), S_OK);
        LONG_PTR base = 0;
        ASSERT_EQ(b->get_BaseData(&base), S_OK);
        auto* samples = reinterpret_cast<int16_t*>(base);
        for (int64_t i = 0; i < kSamples; ++i)
            samples[i] = code(i);
        b->put_Start(-10e-6);
        b->put_Finish(double(kSamples - 10) * 1e-6);
        b->put_Min(-1);
        b->put_Max(1);
        b->put_Resolution(1000);
        b->put_Polarity(0);
        b->put_SampleBits(12);
        b->put_Comment(VTBstr("autosave by the test").get());
        b->BufferChanged();
        ASSERT_TRUE(SUCCEEDED(b->SaveAs(zarn::com::Bstr(written.string()).get()))) << path;
        fs::rename(written, path);
    }
    // The codes of the first record of a signal file, read back by the waveform server.
    std::vector<int32_t> readCodes(const fs::path& path) {
        ComPtr<IGlobal> global;
        EXPECT_EQ(CoCreateInstance(CLSID_Global, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IGlobal),
                                   global.outVoid()),
                  S_OK);
        ComPtr<IZarnBuffer> b;
        if (!global || FAILED(global->LoadBuffer(zarn::com::Bstr(path.string()).get(), b.out())) ||
            !b)
            return {};
        LONGLONG size = 0;
        LONG_PTR base = 0;
        dataType type{};
        b->get_Size(&size);
        b->get_BaseData(&base);
        b->get_Type(&type);
        std::vector<int32_t> codes;
        for (LONGLONG i = 0; i < size && base != 0; ++i)
            codes.push_back(type == dtInt32 ? reinterpret_cast<int32_t*>(base)[i]
                                            : reinterpret_cast<int16_t*>(base)[i]);
        return codes;
    }

    QJsonObject send(const QJsonObject& r) const {
        const std::string line = QJsonDocument(r).toJson(QJsonDocument::Compact).toStdString();
        return QJsonDocument::fromJson(QByteArray::fromStdString(ask(line))).object();
    }
    QJsonObject inWindow(const char* window, const char* op, int control,
                         QJsonObject more = {}) const {
        more["op"] = op;
        more["window"] = window;
        more["control"] = control;
        return send(more);
    }
    bool ok(const QJsonObject& answer) const { return answer.value("ok").toBool(); }
    // A picture of the dialog, kept in $ZARN_VELOTRACE_SHOTS when it is set.
    void shoot(const char* window, const std::string& name) const {
        if (const char* shots = std::getenv("ZARN_VELOTRACE_SHOTS"))
            send({{"op", "grab"},
                  {"window", window},
                  {"path", QString::fromStdString((fs::path(shots) / name).string())}});
    }
    // Posts the command and waits (at most 30 s) for the window it opens.
    bool open(int id, const char* title) const {
        ask(R"({"op":"command",)" + mainWindow() + R"(,"id":)" + std::to_string(id) + "}");
        return ask(std::string(R"({"op":"wait","title":")") + title + R"(","ms":30000})")
                   .find("\"ok\":true") != std::string::npos;
    }
    bool waitForClosed(const std::string& title) const {
        return waitUntil([&] {
            return ask(R"({"op":"windows"})").find("\"title\":\"" + title + "\"") ==
                   std::string::npos;
        });
    }
    static QStringList items(const QJsonObject& control) {
        QStringList list;
        for (const QJsonValue& v : control.value("items").toArray())
            list << v.toString();
        return list;
    }
    // Saves channel `name` through "Save Channel..." into `file`; true once it is written.
    bool saveChannel(const std::string& name, const fs::path& file) {
        for (int attempt = 0; attempt < 20 && !fs::exists(file); ++attempt) {
            if (!open(kSaveChannel, "Save Channel to File"))
                return false;
            const char* dialog = "Save Channel to File";
            inWindow(dialog, "set", 5007, {{"select", QString::fromStdString(name)}});
            inWindow(dialog, "set", 1152, {{"text", QString::fromStdString(file.string())}});
            inWindow(dialog, "click", 1);
            if (!waitForClosed(dialog) || !settle())
                return false;
            waitUntil([&] { return fs::exists(file); }, std::chrono::seconds(5));
        }
        return fs::exists(file);
    }
};

TEST_F(ProgramNewTest, AnAutosavePlaybackMadeFromFilesIsOfferedAsAMathOperand) {
    // The series of channel 1: AS000001.Sig, AS000101.Sig and AS000201.Sig (three records)
    // in a folder of the case.
    const fs::path series = root_ / "autosave";
    fs::create_directories(series);
    for (int f = 0; f < kRecords; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "AS%04d%02d.Sig", f, 1);
        writeAutosaveFile(series / name);
    }
    ASSERT_FALSE(HasFailure());

    ASSERT_TRUE(startService());
    zarn::test::ChildProcess velotrace(program(), {});
    ASSERT_TRUE(waitForWindow()) << readFile(root_ / "prompts.log");
    ASSERT_TRUE(settle());
    // Bench-1's display picked: its system is the active one the dialog adds channels to.
    send({{"op", "set"},
          {"window", std::stod(main_)},
          {"bar", kDisplays},
          {"control", kDisplayTabs},
          {"select", "Bench-1:YT1"}});
    ASSERT_TRUE(settle());

    // The autosave page: the folder typed as a user does and searched; one row of channel 1
    // with its three records and the first free channel number.
    ASSERT_TRUE(open(kAutosavePlayback, "New")) << readFile(root_ / "prompts.log");
    ASSERT_TRUE(ok(
        inWindow("New", "set", kDirectory, {{"text", QString::fromStdString(series.string())}})));
    ASSERT_TRUE(ok(inWindow("New", "click", kSearch)));
    const QJsonObject rows = inWindow("New", "control", kSources);
    const QStringList listed = items(rows);
    ASSERT_EQ(listed.size(), 1) << QJsonDocument(rows).toJson().toStdString();
    const QStringList cells = listed.front().split('\t');
    ASSERT_EQ(cells.size(), 3) << listed.front().toStdString();
    EXPECT_TRUE(cells[0].endsWith("Ch 01")) << cells[0].toStdString();
    EXPECT_EQ(cells[2], QString::number(kRecords));
    EXPECT_EQ(rows.value("checks").toArray(), (QJsonArray{true}));
    const std::string playback = cells[1].toStdString();
    shoot("New", "velotrace_new_autosave.png");
    ASSERT_FALSE(playback.empty());
    ASSERT_TRUE(ok(inWindow("New", "click", 1)));
    ASSERT_TRUE(waitForClosed("New")) << readFile(root_ / "prompts.log");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(prompts().empty()) << readFile(root_ / "prompts.log");

    // The math page offers the playing channel as both operands; the sum of it with itself
    // goes to the first free number.
    ASSERT_TRUE(open(kMath, "New")) << readFile(root_ / "prompts.log");
    const QStringList first = items(inWindow("New", "control", kOperand1));
    const QStringList second = items(inWindow("New", "control", kOperand2));
    EXPECT_TRUE(first.contains(QString::fromStdString(playback))) << first.join(", ").toStdString();
    EXPECT_TRUE(second.contains(QString::fromStdString(playback)))
        << second.join(", ").toStdString();
    const QJsonObject result = inWindow("New", "control", kResult);
    const std::string sum = result.value("text").toString().toStdString();
    ASSERT_FALSE(sum.empty()) << QJsonDocument(result).toJson().toStdString();
    EXPECT_NE(sum, playback) << "the playing channel's number is taken";
    ASSERT_TRUE(ok(inWindow("New", "click", kPlus)));
    ASSERT_TRUE(
        ok(inWindow("New", "set", kOperand1, {{"select", QString::fromStdString(playback)}})));
    ASSERT_TRUE(
        ok(inWindow("New", "set", kOperand2, {{"select", QString::fromStdString(playback)}})));
    shoot("New", "velotrace_new_math.png");
    ASSERT_TRUE(ok(inWindow("New", "click", 1)));
    ASSERT_TRUE(waitForClosed("New")) << readFile(root_ / "prompts.log");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(prompts().empty()) << readFile(root_ / "prompts.log");

    // Both channels saved and read back: the playback holds the series' codes, the sum its
    // codes negated (the written files have reversed polarity and the sum twice the range of
    // its source: -(a + a) / 2).
    const fs::path playedFile = root_ / "played.sig", sumFile = root_ / "sum.sig";
    ASSERT_TRUE(saveChannel(playback, playedFile)) << readFile(root_ / "prompts.log");
    ASSERT_TRUE(saveChannel(sum, sumFile)) << readFile(root_ / "prompts.log");
    const std::vector<int32_t> played = readCodes(playedFile), summed = readCodes(sumFile);
    ASSERT_EQ(played.size(), size_t(kSamples));
    ASSERT_EQ(summed.size(), size_t(kSamples));
    for (int64_t i : {0, 1, 57, 199}) {
        EXPECT_EQ(played[size_t(i)], code(i)) << i;
        EXPECT_EQ(summed[size_t(i)], -code(i)) << i;
    }

    ask(R"({"op":"close",)" + mainWindow() + "}");
    EXPECT_EQ(velotrace.wait(), 0);
}

} // namespace
