/*
 * Runs a batch of saves or restores of cards, channels and traces on one setup file and reports
 * the outcome as JSON. A save writes the items into the configuration's tree and then the file; a
 * load declares the groups, reads the file and only then restores the items. Recording hooks stand
 * in for the whole batch, collecting texts and refusals and answering the refusals from a queue.
 * Channels are restored through an adapter that offers the card's channels and hands new ones to
 * the helper. Failures leave as exceptions, so the answer is filled only after a completed batch.
 */
#include "scope/app/model/helper/setup_ops.h"

#include "scope/app/model/card.h"
#include "scope/app/model/card_setup.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/channel_setup.h"
#include "scope/app/model/restore_hooks.h"
#include "scope/app/model/setup_configuration.h"
#include "scope/app/model/trace.h"

#include <QJsonArray>
#include <deque>
#include <stdexcept>

namespace {

// Latin-1 gives each byte one character, so arbitrary bytes survive the way into JSON, and the
// explicit length keeps embedded zeros.
QJsonValue text(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
// A missing value or one that is not a string gives an empty string.
std::string bytes(const QJsonValue& v) {
    return v.toString().toLatin1().toStdString();
}

class RecordingHooks : public VTRestoreHooks {
public:
    void SetRestoreText(const std::string& t) override { texts.append(text(t)); }
    // Records the refusal, with null in place of the name when there is no group, then takes the
    // next queued answer. With answers [2, 1] the first refusal gets 2, the second 1 and later
    // ones 0.
    int32_t ReportRestoreError(const std::string& t, VTBaseSettingValue* group) override {
        errors.append(QJsonArray{text(t), group != nullptr ? text(group->GetFullName())
                                                           : QJsonValue(QJsonValue::Null)});
        if (answers.empty())
            return 0;
        const int32_t answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QJsonArray texts, errors;
    std::deque<int32_t> answers;
};

// The helper's system as a channel restore sees it: the card of the restored channel, the
// helper's channels in order, and the channels it builds, which the helper then owns.
class HelperRestoreSystem : public VTSetupSystem {
public:
    // Keeps a reference to `access`, so the adapter must not outlive the request.
    HelperRestoreSystem(HelperSetupAccess& access, VTCard* card) : access_(access), card_(card) {}
    VTSystemLink* Link() override { return access_.system; }
    VTCard* Card() override { return card_; }
    // The names must match exactly; of two equal names the channel made first is found.
    VTChannel* FindChannel(const std::string& name) override {
        for (VTChannel* c : access_.channels())
            if (c->GetName() == name)
                return c;
        return nullptr;
    }
    // Positions count from 0 within the card's own channels, not the helper's: with two channels,
    // 0 and 1 are valid while -1 and 2 give null. Without a card the list is empty.
    VTChannel* GetChannelAt(int32_t position) override {
        std::vector<VTChannel*> list;
        if (card_ != nullptr)
            for (const auto& c : card_->Channels)
                list.push_back(c.get());
        return position >= 0 && size_t(position) < list.size() ? list[size_t(position)] : nullptr;
    }
    // adopt() takes ownership and its answer, the channel's name, goes into the report. The flag
    // has no effect here.
    bool AddChannel(VTChannel* channel, bool) override {
        built.append(access_.adopt(channel));
        return true;
    }
    QJsonArray built;

private:
    HelperSetupAccess& access_;
    VTCard* card_;
};

// Runs `work` with the recording hooks in place, whatever it throws.
template <typename F> void withHooks(RecordingHooks& hooks, F work) {
    // The hooks live on the caller's stack, so the global pointer must be cleared on both ways
    // out. It is reset to null, not to an earlier value, so calls cannot be nested.
    VTSetRestoreHooks(&hooks);
    try {
        work();
    } catch (...) {
        VTSetRestoreHooks(nullptr);
        throw;
    }
    VTSetRestoreHooks(nullptr);
}

} // namespace

bool HandleSetupOperation(const QString& op, const QJsonObject& request, HelperSetupAccess& access,
                          QJsonObject& answer) {
    if (op != "save-setup" && op != "load-setup")
        return false;
    const std::string path = bytes(request.value("path"));
    // The default applies when "root" is missing or not a string; an empty string is kept as
    // given.
    const std::string rootName =
        request.value("root").toString("Application").toLatin1().toStdString();
    const QJsonArray items = request.value("items").toArray();
    RecordingHooks hooks;
    for (const QJsonValue& a : request.value("answers").toArray())
        hooks.answers.push_back(a.toInt());
    QJsonArray results;
    withHooks(hooks, [&] {
        VTSetupConfiguration config(path, rootName);
        VTCompositeSettingValue* root = config.GetRoot();
        // The casts in these three lookups start from a void pointer, so they rely on find()
        // having matched the class name passed with them.
        const auto card = [&](const QJsonObject& item) {
            return static_cast<VTCard*>(access.find(bytes(item.value("card")), "VTCard"));
        };
        const auto channel = [&](const QJsonObject& item) {
            return static_cast<VTChannel*>(access.find(bytes(item.value("channel")), "VTChannel"));
        };
        const auto trace = [&](const QJsonObject& item) {
            return static_cast<VTTrace*>(access.find(bytes(item.value("trace")), "VTTrace"));
        };
        if (op == "save-setup") {
            for (const QJsonValue& v : items) {
                const QJsonObject item = v.toObject();
                // The keys are tested in this order, so an item with both a card and a channel is
                // saved as a card.
                if (item.contains("card"))
                    VTCardSetup::SaveSetup(root, *card(item));
                else if (item.contains("channel"))
                    channel(item)->SaveSetup(root, item.value("index").toInt());
                else if (item.contains("trace"))
                    trace(item)->SaveSetup(root);
                else
                    throw std::runtime_error("an item names a card, a channel or a trace");
            }
            // A save has this single result, however many items it wrote. An item that throws
            // prevents the file from being written.
            results.append(config.Save(path));
            return;
        }
        for (const QJsonValue& v : items) {
            const QJsonObject item = v.toObject();
            if (item.contains("card"))
                VTCardSetup::DeclareCardSettings(root);
            else if (item.contains("channel"))
                VTChannel::DeclareSetup(root, item.value("index").toInt());
            else if (item.contains("trace")) {
                // The trace's group is numbered by the channel's display number, or by its card
                // channel when that is -1: display number -1 on card channel 2 gives 2. A trace
                // without a channel uses 0.
                VTTrace* t = trace(item);
                const VTChannel* c = t->Channel();
                const int32_t number = c == nullptr                  ? 0
                                       : c->GetDisplayNumber() == -1 ? c->CardChannel()
                                                                     : c->GetDisplayNumber();
                VTTrace::DeclareSetup(root, number);
            } else
                throw std::runtime_error("an item names a card, a channel or a trace");
        }
        if (!config.Load(path))
            throw std::runtime_error("the setup cannot be loaded");
        // The declaring pass has already refused unknown items, so the last branch can only be a
        // trace. Each item adds one result, in order.
        for (const QJsonValue& v : items) {
            const QJsonObject item = v.toObject();
            if (item.contains("card")) {
                VTCardSetup::LoadSetup(*card(item), root);
                results.append(QJsonValue::Null);
            } else if (item.contains("channel")) {
                // The named channel only supplies the card; what is restored is chosen by "index".
                VTChannel* c = channel(item);
                // A new adapter for each item keeps `built` to the channels this restore made.
                HelperRestoreSystem system(access, c->Card());
                const int32_t code =
                    VTChannel::RestoreSetupByIndex(item.value("index").toInt(), root, system);
                results.append(QJsonObject{{"code", code}, {"built", system.built}});
            } else {
                trace(item)->RestoreSetup(root);
                results.append(QJsonValue::Null);
            }
        }
    });
    answer = {{"ok", true}, {"texts", hooks.texts}, {"errors", hooks.errors}, {"results", results}};
    return true;
}
