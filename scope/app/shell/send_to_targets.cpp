// The display's Send-To targets: the user's SendTo entries, read into the application's
// chain on the first menu that asks and kept until the application ends.

#include "platform/ui/core/menu.h"
#include "scope/app/model/send_to.h"
#include "scope/app/shell/vt_application.h"
#include "scope/app/views/send_to.h"

namespace {

// An entry's Exec line as an argument vector: quoted words kept whole, the file codes
// %f %F %u %U given as the one "%f" the views replace, other field codes dropped; a line
// without a file code gets the file last.
std::vector<std::string> execWords(const std::string& exec) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, any = false, file = false;
    auto finish = [&] {
        if (word.size() == 2 && word[0] == '%' && !quoted) {
            if (word == "%f" || word == "%F" || word == "%u" || word == "%U") {
                out.push_back("%f");
                file = true;
            }
        } else if (any || !word.empty()) {
            out.push_back(word);
        }
        word.clear();
        any = false;
    };
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == '\\' && quoted && i + 1 < exec.size()) {
            word += exec[++i];
        } else if (c == ' ' && !quoted) {
            finish();
        } else {
            word += c;
        }
    }
    finish();
    if (!out.empty() && !file)
        out.push_back("%f");
    return out;
}

} // namespace

std::vector<VTSendToEntry> VTApplication::SendToTargets() {
    if (sendToChain_ == nullptr) {
        CMenu scratch;
        scratch.CreatePopupMenu();
        scratch.AppendMenu(MF_STRING, ID_SEND_TO_FIRST, "");
        BuildSendToMenu(scratch, &sendToChain_);
    }
    std::vector<VTSendToEntry> entries;
    for (int n = 0; sendToChain_ != nullptr && n < kMaxSendToItems; ++n) {
        const VTSendToItem* item = sendToChain_->Find(n);
        if (item == nullptr)
            break;
        VTSendToEntry entry;
        entry.label = item->DisplayName;
        entry.exec = execWords(item->Target);
        if (entry.exec.empty())
            continue;
        entry.target = entry.exec.front();
        entry.workingDir = item->WorkingFolder;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void VTApplication::installSendTo() {
    VTSetSendToProvider([this] { return SendToTargets(); });
}

void VTApplication::removeSendTo() {
    VTSetSendToProvider({});
    VTSendToItem::DeleteChain(std::exchange(sendToChain_, nullptr));
}
