/*
 * Runs signal-file routines and the dialogs around them on behalf of JSON requests.
 * HandleFileOperation sends "new" to newObject, which stores a parameter record or dialog in one
 * process-wide table, and "call" to call, which finds such an object by name and runs one routine
 * on it. Channels and their stages are not kept here: they are reached through the
 * HelperSetupAccess passed in. A false return leaves the answer untouched, so that the caller can
 * offer the same request to its own handlers, while a bad object name inside a known call is
 * thrown as a runtime_error.
 */
#include "scope/app/model/helper/file_ops.h"

#include "scope/app/model/app_settings.h"
#include "scope/app/model/card_save.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/partial_load.h"
#include "scope/app/model/restore_cfg_exception.h"
#include "scope/app/model/restore_errors.h"
#include "scope/app/model/save_signal_dialog.h"
#include "scope/app/model/sig_header_writer.h"
#include "scope/app/model/sig_open_dialog.h"
#include "scope/app/model/split_save_param.h"
#include "scope/app/util/app_paths.h"
#include "scope/app/util/format_values.h"

#include <QJsonArray>
#include <map>
#include <memory>
#include <stdexcept>
#include <variant>

namespace {

using Object =
    std::variant<std::unique_ptr<VTSplitFileSaveParam>, std::unique_ptr<VTPartialLoadDlg>,
                 std::unique_ptr<VTRestoreCfgErrorDlg>, std::unique_ptr<VTSigOpenDialog>,
                 std::unique_ptr<VTSaveSignalDlg>>;

// The table is made at first use and lasts until the process ends. An entry owns its object, so
// erasing the entry destroys the dialog or record.
std::map<std::string, Object>& objects() {
    static std::map<std::string, Object> table;
    return table;
}

// Never complains about a missing argument: past the end of the array, or for a value that is not
// a text, the result is an empty string.
std::string str(const QJsonArray& a, int i) {
    return a.at(i).toString().toStdString();
}
// A missing argument, a text or a number with a fraction gives 0, for example 2.5 gives 0.
qint64 num(const QJsonArray& a, int i) {
    return a.at(i).toInteger();
}
// The bytes are read as UTF-8 here, whereas the function of the same name in protocol.cpp reads
// them as Latin-1.
QJsonValue text(const std::string& s) {
    return QString::fromStdString(s);
}

// An object of another class is reported just like a missing one. The reference holds until the
// entry is deleted, since adding other entries does not move it.
template <typename T> T& object(const std::string& name) {
    const auto it = objects().find(name);
    if (it == objects().end() || !std::holds_alternative<std::unique_ptr<T>>(it->second))
        throw std::runtime_error("no such object " + name);
    return *std::get<std::unique_ptr<T>>(it->second);
}

// Splits the channel's name off the stage's name: in "A.stage" the suffix starts at 1, and 1 + 6
// is the whole length of 7. "A.stage2" is refused, since 1 + 6 is not 8.
IDirectVelotraceBuffer& stageOf(HelperSetupAccess& access, const std::string& name) {
    const size_t dot = name.rfind(".stage");
    if (dot == std::string::npos || dot + 6 != name.size())
        throw std::runtime_error("a stage is named CH.stage: " + name);
    // The lookup yields an untyped pointer, so the class named in the call has to agree with the
    // cast.
    auto* channel = static_cast<VTChannel*>(access.find(name.substr(0, dot), "VTChannel"));
    if (channel->GetBuffer() == nullptr)
        throw std::runtime_error(name + " has no stage");
    return *channel->GetBuffer();
}

QJsonObject paramFields(const VTSplitFileSaveParam& p) {
    return {{"FolderPath", text(p.FolderPath)}, {"DirectoryPrefix", text(p.DirectoryPrefix)},
            {"FilePrefix", text(p.FilePrefix)}, {"FilesPerFolder", qint64(p.FilesPerFolder)},
            {"FileSize", qint64(p.FileSize)},   {"FilesToCreate", qint64(p.FilesToCreate)},
            {"Comment", text(p.Comment)},       {"IncludeSequence", p.IncludeSequence},
            {"Folder", text(p.Folder)},         {"Directory", text(p.Directory)},
            {"BaseName", text(p.BaseName)}};
}

// An unknown class returns false before the name is looked at, because the driver makes further
// classes under the same "new" request.
bool newObject(const QJsonObject& r, HelperSetupAccess& access, QJsonObject& answer) {
    const std::string cls = r.value("class").toString().toStdString();
    const std::string name = r.value("name").toString().toStdString();
    const QJsonArray a = r.value("args").toArray();
    Object made;
    if (cls == "VTSplitFileSaveParam") {
        auto p = std::make_unique<VTSplitFileSaveParam>();
        const QJsonObject f = a.at(0).toObject();
        p->FolderPath = f.value("FolderPath").toString().toStdString();
        p->DirectoryPrefix = f.value("DirectoryPrefix").toString().toStdString();
        p->FilePrefix = f.value("FilePrefix").toString().toStdString();
        // These three fall back to 1, 4096 and 0 when the field is absent or is not a whole
        // number; absent texts become empty.
        p->FilesPerFolder = f.value("FilesPerFolder").toInteger(1);
        p->FileSize = f.value("FileSize").toInteger(4096);
        p->FilesToCreate = f.value("FilesToCreate").toInteger(0);
        p->Comment = f.value("Comment").toString().toStdString();
        p->IncludeSequence = f.value("IncludeSequence").toBool();
        made = std::move(p);
    } else if (cls == "VTPartialLoadDlg") {
        made = std::make_unique<VTPartialLoadDlg>(int32_t(num(a, 0)), num(a, 1), num(a, 2),
                                                  VTGetAppSettings().BufferSize);
    } else if (cls == "VTRestoreCfgErrorDlg") {
        made = std::make_unique<VTRestoreCfgErrorDlg>();
    } else if (cls == "VTSigOpenDialog") {
        made = std::make_unique<VTSigOpenDialog>(a.isEmpty() ? std::string() : str(a, 0));
    } else if (cls == "VTSaveSignalDlg") {
        // The list starts with an "All" entry that has no channel, so it is never empty. The index
        // passed below is 1, the first real channel, when there is one, and otherwise 0, "All".
        std::vector<VTSaveChannelInfo> infos{{"All", nullptr, false, false, 1, ""}};
        for (VTChannel* c : access.channels())
            infos.push_back({c->GetName(), c, c->IsDataAvailable(), c->IsLiveMultiRecord(),
                             c->GetRecordCount(), c->GetComment()});
        made = std::make_unique<VTSaveSignalDlg>(str(a, 0), infos, infos.size() > 1 ? 1 : 0, true,
                                                 a.at(1).toBool(), a.at(2).toBool());
    } else {
        return false;
    }
    // Only this table is checked. The object is already built at this point, and the throw
    // destroys it again through its unique_ptr.
    if (name.empty() || objects().count(name))
        throw std::runtime_error("a new object needs a free name");
    objects()[name] = std::move(made);
    answer = {{"ok", true}, {"result", text(name)}};
    return true;
}

// Values returned through reference or pointer parameters go to "out", the return value to
// "result", which stays null for routines that return nothing.
bool call(const QJsonObject& r, HelperSetupAccess& access, QJsonObject& answer) {
    const std::string fn = r.value("fn").toString().toStdString();
    const std::string obj = r.value("obj").toString().toStdString();
    const QJsonArray a = r.value("args").toArray();
    QJsonArray out;
    QJsonValue result;
    if (fn == "EncodeSigRangeCode") {
        int16_t code = 0;
        result = EncodeSigRangeCode(a.at(0).toDouble(), code);
        // The code is shown as its 16 bits without sign, so -1 is answered as 65535.
        out.append(int(uint16_t(code)));
    } else if (fn == "EncodeSigDcOffset") {
        result = EncodeSigDcOffset(int32_t(num(a, 0)), uint32_t(num(a, 1)));
    } else if (fn == "FormatSizeShort") {
        result = text(FormatSizeShort(uint64_t(num(a, 0))));
    } else if (fn == "GetFreeFileSlots") {
        result = qint64(GetFreeFileSlots(str(a, 0)));
    } else if (fn == "VTCheckSaveSize") {
        result = int(VTCheckSaveSize(num(a, 0), num(a, 1)));
    } else if (fn == "VTRangeSaveText") {
        result = text(VTRangeSaveText(num(a, 0)));
    } else if (fn == "MakeChannelFileName") {
        result = text(MakeChannelFileName(str(a, 0), int32_t(num(a, 1))));
    } else if (fn == "MakeRecordFileName") {
        result = text(MakeRecordFileName(str(a, 0), int32_t(num(a, 1)), int32_t(num(a, 2))));
    } else if (fn == "MakeSplitName") {
        std::string progress;
        result = text(MakeSplitName(int(num(a, 0)), object<VTSplitFileSaveParam>(str(a, 1)),
                                    str(a, 2), num(a, 3), &progress));
        out.append(text(progress));
    } else if (fn == "MakeSplitFolder") {
        result = text(MakeSplitFolder(object<VTSplitFileSaveParam>(str(a, 0)), num(a, 1)));
    } else if (fn == "SaveToFile") {
        result = SaveToFile(stageOf(access, str(a, 0)), str(a, 1), a.at(2).toBool(),
                            a.at(3).toBool(), a.at(4).toBool(), a.at(5).toBool());
    } else if (fn == "SaveUndecimated") {
        result = SaveUndecimated(stageOf(access, str(a, 0)), str(a, 1), a.at(2).toBool(),
                                 a.at(3).toBool());
    } else if (fn == "SaveSplitUndecimated") {
        result = SaveSplitUndecimated(stageOf(access, str(a, 0)),
                                      object<VTSplitFileSaveParam>(str(a, 1)));
    } else if (fn == "VTSplitFileSaveParam::FormatNames") {
        auto& p = object<VTSplitFileSaveParam>(obj);
        p.FormatNames(int32_t(num(a, 0)));
        result = paramFields(p);
    } else if (fn == "VTPartialLoadDlg::DoModal") {
        result = qint64(object<VTPartialLoadDlg>(obj).DoModal());
    } else if (fn == "VTPartialLoadDlg::GetSelection") {
        int64_t post = 0, pre = 0;
        int32_t first = 0, count = 0;
        object<VTPartialLoadDlg>(obj).GetSelection(post, pre, first, count);
        // The order is that of the GetSelection parameters: post, pre, first record, record count.
        out = {qint64(post), qint64(pre), first, count};
    } else if (fn == "VTRestoreCfgErrorDlg::BeginReport") {
        object<VTRestoreCfgErrorDlg>(obj).BeginReport();
    } else if (fn == "VTRestoreCfgErrorDlg::AddError") {
        object<VTRestoreCfgErrorDlg>(obj).AddError(str(a, 0), nullptr);
    } else if (fn == "VTRestoreCfgErrorDlg::DoModal") {
        result = qint64(object<VTRestoreCfgErrorDlg>(obj).DoModal());
    } else if (fn == "VTRestoreCfgErrorDlg::ShowIfNeeded") {
        // A stop is an expected outcome of this dialog. It is caught here because the general
        // handlers of the driver would lose the "choice", and the early return keeps the usual
        // success answer from replacing it.
        try {
            result = object<VTRestoreCfgErrorDlg>(obj).ShowIfNeeded();
        } catch (const VTRestoreCfgException& e) {
            answer = {{"ok", false},
                      {"error", "restore stopped"},
                      {"exception",
                       QJsonObject{{"class", "VTRestoreCfgException"}, {"choice", e.Choice}}}};
            return true;
        }
    } else if (fn == "VTRestoreCfgErrorDlg::GetLog") {
        result = text(object<VTRestoreCfgErrorDlg>(obj).Rules().Log());
    } else if (fn == "VTSigOpenDialog::DoModal") {
        result = qint64(object<VTSigOpenDialog>(obj).DoModal());
    } else if (fn == "VTSigOpenDialog::Files") {
        for (const std::string& f : object<VTSigOpenDialog>(obj).Files())
            out.append(text(f));
    } else if (fn == "VTSaveSignalDlg::DoModal") {
        result = qint64(object<VTSaveSignalDlg>(obj).DoModal());
    } else if (fn == "VTSaveSignalDlg::GetPathName") {
        result = text(object<VTSaveSignalDlg>(obj).GetPathName());
    } else {
        return false;
    }
    answer = {{"ok", true}, {"result", result}, {"out", out}};
    return true;
}

} // namespace

// For "delete" and "fields" an unknown name returns false instead of throwing, since it may belong
// to the driver's own table, which is asked next. A name found here therefore wins over the same
// name there.
bool HandleFileOperation(const QString& op, const QJsonObject& request, HelperSetupAccess& access,
                         QJsonObject& answer) {
    if (op == "new")
        return newObject(request, access, answer);
    if (op == "call")
        return call(request, access, answer);
    if (op == "delete" || op == "fields") {
        const std::string name = request.value("obj").toString().toStdString();
        const auto it = objects().find(name);
        if (it == objects().end())
            return false;
        // The iterator is dead after the erase, so nothing below may use it. Objects other than
        // the parameter record answer "fields" with an empty object.
        if (op == "delete")
            objects().erase(it);
        else if (auto* p = std::get_if<std::unique_ptr<VTSplitFileSaveParam>>(&it->second))
            answer = {{"ok", true}, {"result", paramFields(**p)}};
        else
            answer = {{"ok", true}, {"result", QJsonObject{}}};
        if (op == "delete")
            answer = {{"ok", true}};
        return true;
    }
    return false;
}
