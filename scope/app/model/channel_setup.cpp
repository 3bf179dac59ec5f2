// A channel's group in the system's setup: written per kind, and rebuilt from it with a
// default for every missing key and the user's choice for every refused one. Derived
// channels whose sources are not there yet are postponed to a later pass.

#include "scope/app/model/channel_setup.h"

#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/autosave_info.h"
#include "scope/app/model/average_stage.h"
#include "scope/app/model/avg_info.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/model_strings.h"
#include "scope/app/model/multi_file_channel.h"
#include "scope/app/model/restore_hooks.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/model/sub_condition.h"
#include "scope/app/model/text_codec.h"

#include <cfloat>
#include <cstdio>
#include <memory>

namespace {

// The result is cut at 511 characters, which a long file path can reach. Patterns may come from
// the string table at run time, so the compiler cannot check that the arguments fit their
// placeholders.
template <typename... A> std::string format(const std::string& pattern, A... args) {
    char text[512];
    std::snprintf(text, sizeof text, pattern.c_str(), args...);
    return text;
}

std::string channelGroupName(int32_t index) {
    return format(VTLoadString(IDS_CHANNEL_GROUP), index);
}

std::string channelName(int32_t number) {
    return format(VTLoadString(IDS_CHANNEL_NAME), number);
}

// Turns the exception for an undeclared key into null and accepts a null group, so lookups can be
// chained without a check between them.
VTBaseSettingValue* child(VTCompositeSettingValue* group, const std::string& key) {
    if (group == nullptr)
        return nullptr;
    try {
        return group->GetItem(key);
    } catch (const CZarnException&) {
        return nullptr;
    }
}

// A key that is declared but was not filled by the load counts as missing too. Callers therefore
// test only for null before they fall back to a default.
VTBaseSettingValue* loaded(VTCompositeSettingValue* group, const std::string& key) {
    VTBaseSettingValue* v = child(group, key);
    return v != nullptr && v->IsLoaded() ? v : nullptr;
}

// When the key is missing, out is left untouched, here as in readShort and readInt. Callers set it
// beforehand to the value they want in that case.
bool readString(VTCompositeSettingValue* group, const char* key, std::string& out) {
    VTBaseSettingValue* v = loaded(group, key);
    if (v != nullptr)
        v->GetString(out);
    return v != nullptr;
}

bool readShort(VTCompositeSettingValue* group, const char* key, int16_t& out) {
    VTBaseSettingValue* v = loaded(group, key);
    if (v != nullptr)
        v->GetShort(out);
    return v != nullptr;
}

bool readInt(VTCompositeSettingValue* group, const char* key, int32_t& out) {
    VTBaseSettingValue* v = loaded(group, key);
    if (v != nullptr)
        v->GetInt(out);
    return v != nullptr;
}

void showText(const std::string& text) {
    VTGetRestoreHooks().SetRestoreText(text);
}

// The static sits inside a function so that it is initialised at its first use, even if
// VTSetMultiFileRestore is called during start-up. The returned reference is what that setter
// assigns through.
VTMultiFileRestore& multiFileRestore() {
    static VTMultiFileRestore restore = &VTRestoreMultiFileGroup;
    return restore;
}

// A sub-channel's condition in its own group; a channel without one keeps the defaults.
void saveCondition(VTCompositeSettingValue* parent, const char* name,
                   const VTSubChannelCondition* condition) {
    (condition != nullptr ? *condition : VTSubChannelCondition())
        .Save(*new VTCompositeSettingValue(parent, name));
}

// The settings of a sub-group that the load filled; a group or key that was not declared
// leaves the defaults.
template <typename Settings>
void loadGroup(VTCompositeSettingValue* group, const char* name, Settings& settings) {
    // The cast gives null both for a missing child and for one that is not a group, so either case
    // leaves the settings as the caller made them.
    auto* sub = dynamic_cast<VTCompositeSettingValue*>(child(group, name));
    if (sub == nullptr)
        return;
    try {
        settings.Load(*sub);
    } catch (const CZarnException&) {
        // the keys before the undeclared one are taken, the rest keep their defaults
    }
}

// A source named by a derived channel: found, or the code that postpones or fails it.
int32_t resolveSource(VTSetupSystem& system, const std::string& name, bool firstPass,
                      VTChannel** source) {
    *source = system.FindChannel(name);
    if (*source != nullptr)
        return kRestoreDone;
    // On the first pass the source's group may simply come later, so waiting is right. Afterwards
    // waiting makes sense only while a postponed group still carries that name; a source that no
    // group provides fails on the second pass.
    if (firstPass || system.HasPostponed(name))
        return kRestorePostponed;
    return kRestoreFailed;
}

// Hands a newly built channel to the system: 1 when it has records and is taken, else it is
// deleted and 3.
int32_t addBuilt(VTSetupSystem& system, std::unique_ptr<VTChannel>& channel, bool zoomMark,
                 VTChannel** built) {
    // The pointer is released only after the system has accepted the channel, so a refused or
    // empty one is still owned here and is deleted. In that case built stays null, which
    // RestoreSetup reads as failure.
    if (channel->GetRecordCount() > 0 && system.AddChannel(channel.get(), zoomMark)) {
        *built = channel.release();
        return kRestoreDone;
    }
    channel.reset();
    return kRestoreFailed;
}

} // namespace

// ---- The system's postponed groups and the passes

void VTSetupSystem::Postpone(const std::string& label, VTCompositeSettingValue* group) {
    // The group's address identifies the entry, not its label, since labels are made from the
    // stored number and may be equal.
    for (const auto& p : postponed_)
        if (p.second == group)
            return;
    postponed_.emplace_back(label, group);
}

bool VTSetupSystem::HasPostponed(const std::string& name) const {
    for (const auto& p : postponed_) {
        int16_t number = 0;
        // The group stores a number while a derived channel stores its source's name, so the
        // number is put through the same pattern that makes channel names before comparing.
        if (readShort(p.second, "Name", number) && channelName(number) == name)
            return true;
    }
    return false;
}

// Results stand in the order of the groups passed in, whichever pass settled them.
std::vector<int32_t>
VTSetupSystem::RestoreChannels(const std::vector<VTCompositeSettingValue*>& groups) {
    postponed_.clear();
    std::vector<int32_t> results(groups.size(), kRestoreFailed);
    for (size_t i = 0; i < groups.size(); ++i)
        results[i] = VTChannel::RestoreSetup(groups[i], *this, true);
    // Each round retries what is still waiting and the loop ends after a round that settles
    // nothing. With groups C from B, B from A, then A, the first pass restores A, the next round
    // B, the one after that C, and a last round finds nothing to do.
    for (;;) {
        bool restored = false;
        for (size_t i = 0; i < groups.size(); ++i) {
            if (results[i] != kRestorePostponed)
                continue;
            results[i] = VTChannel::RestoreSetup(groups[i], *this, false);
            // Failure counts as settled as well. Taking the failed group off the list stops
            // channels that name it as their source from waiting for it, so they fail in turn.
            if (results[i] != kRestorePostponed) {
                restored = true;
                std::erase_if(postponed_, [&](const auto& p) { return p.second == groups[i]; });
            }
        }
        if (!restored)
            break;
    }
    // What still waits here can never be resolved, such as two channels that name each other as
    // source.
    for (int32_t& r : results)
        if (r == kRestorePostponed)
            r = kRestoreFailed;
    postponed_.clear();
    return results;
}

void VTSetMultiFileRestore(VTMultiFileRestore restore) {
    multiFileRestore() = restore;
}

// ---- Saving and declaring

int32_t VTChannel::GetSetupRangeIndex() const {
    const QXCHANNELCONFIG* record = EditedRecord();
    const _InputRangeTable* table = CurrentTable();
    if (record == nullptr || table == nullptr || table->Entries == nullptr)
        return 0;
    // The range alone may not identify an entry, so the one chosen must also offer the configured
    // impedance and coupling. For 50 ohm and DC the Mask needs a bit in 0xF0F0 & 0x5555 = 0x5050;
    // if no entry fits, 0 is stored.
    const uint32_t impedance = configuredImpedance_ == 50 ? 0xF0F0u : 0x0F0Fu;
    const uint32_t coupling = configuredCoupling_ == 2 ? 0xAAAAu : 0x5555u;
    for (uint32_t i = 0; i < table->Count; ++i) {
        const _InputRangeEntry& e = table->Entries[i];
        if (e.Range == record->InputRange && (e.Mask & impedance & coupling) != 0)
            return static_cast<int32_t>(i);
    }
    return 0;
}

void VTChannel::SaveSetup(VTCompositeSettingValue* parent, int32_t index) {
    // Values are created with the group as their parent and no pointer to them is kept here. A key
    // added below also has to be added to DeclareSetup, or a load will not find it.
    auto* g = new VTCompositeSettingValue(parent, channelGroupName(index));
    (new VTShortSettingValue(g, "Name"))->SetShort(static_cast<int16_t>(displayNumber_));
    (new VTShortSettingValue(g, "Type"))->SetShort(static_cast<int16_t>(Type));
    (new VTUIntSettingValue(g, "Color"))->SetUInt(colour_);
    (new VTStringSettingValue(g, "EngUnits", ""))->SetString(unitsText_);
    (new VTDoubleSettingValue("Units", DBL_MAX, g))->SetDouble(unitsFactor_);
    // An absent source is stored as the word None, which the math branch of RestoreSetup
    // recognises as having no second operand.
    const auto sourceName = [](const VTChannel* c) {
        return c != nullptr ? c->GetName() : std::string("None");
    };
    switch (Type) {
    case kChannelHardware: {
        // The filter and direct ADC states are taken from the edited record rather than from the
        // channel's own fields; without a record both are stored as off.
        const QXCHANNELCONFIG* record = EditedRecord();
        (new VTShortSettingValue(g, "Range"))->SetShort(static_cast<int16_t>(GetSetupRangeIndex()));
        (new VTUIntSettingValue(g, "Impedance"))->SetUInt(configuredImpedance_);
        (new VTIntSettingValue(g, "Offset"))->SetInt(dcOffset_);
        (new VTUIntSettingValue(g, "Coupling"))->SetUInt(configuredCoupling_);
        (new VTBoolSettingValue(g, "DiffInput"))->SetBool(differential_);
        (new VTBoolSettingValue(g, "Filter"))->SetBool(record != nullptr && record->Filter != 0);
        (new VTBoolSettingValue(g, "Invert"))->SetBool(invert_);
        (new VTBoolSettingValue(g, "DirAdc"))->SetBool(IsDirectAdc());
        break;
    }
    case kChannelSub:
        (new VTStringSettingValue(g, "Source", ""))->SetString(sourceName(source1_));
        saveCondition(g, "StartCond", startCondition_.get());
        saveCondition(g, "FinishCond", finishCondition_.get());
        break;
    case kChannelAverage:
        (new VTStringSettingValue(g, "Source", ""))->SetString(sourceName(source1_));
        AveragingSettings().Save(*new VTCompositeSettingValue(g, "AvgParam"));
        break;
    case kChannelMath:
        (new VTShortSettingValue(g, "OpCode"))->SetShort(static_cast<int16_t>(opcode_));
        (new VTStringSettingValue(g, "Source1", ""))->SetString(sourceName(source1_));
        (new VTStringSettingValue(g, "Source2", ""))->SetString(sourceName(source2_));
        break;
    case kChannelFile:
        (new VTStringSettingValue(g, "Filename", ""))->SetString(fileName_);
        break;
    case kChannelZoom:
        (new VTIntSettingValue(g, "ZoomNumberInCard"))->SetInt(cardChannel_);
        (new VTIntSettingValue(g, "ZoomNumber"))->SetInt(zoomNumber_);
        break;
    // The playback and multi-file kinds end here, with only the keys common to all kinds written.
    default:
        break;
    }
}

VTControlVertAvgInfo VTChannel::AveragingSettings() const {
    // The averaging page edits the stage's settings. Copies are made whole: the record's
    // assignment is the stage's, which drops fields.
    if (auto* stage = dynamic_cast<VTAvgBuffer*>(stage_))
        return stage->PendingSettings();
    return averaging_ ? VTControlVertAvgInfo(*averaging_) : VTControlVertAvgInfo();
}

// The kind is not known until the file has been loaded, so the keys of all kinds are declared
// together. Those the stored channel does not use stay unloaded and read as missing.
void VTChannel::DeclareSetup(VTCompositeSettingValue* parent, int32_t index) {
    auto* g = new VTCompositeSettingValue(parent, channelGroupName(index));
    new VTShortSettingValue(g, "Name");
    new VTShortSettingValue(g, "Type");
    new VTUIntSettingValue(g, "Color");
    new VTStringSettingValue(g, "EngUnits", "");
    new VTDoubleSettingValue("Units", DBL_MAX, g);
    new VTShortSettingValue(g, "Range");
    new VTUIntSettingValue(g, "Impedance");
    new VTIntSettingValue(g, "Offset");
    new VTUIntSettingValue(g, "Coupling");
    new VTBoolSettingValue(g, "DiffInput");
    new VTBoolSettingValue(g, "Filter");
    new VTBoolSettingValue(g, "Invert");
    new VTBoolSettingValue(g, "DirAdc");
    new VTStringSettingValue(g, "Source", "");
    VTSubChannelCondition::Declare(*new VTCompositeSettingValue(g, "StartCond"));
    VTSubChannelCondition::Declare(*new VTCompositeSettingValue(g, "FinishCond"));
    new VTShortSettingValue(g, "OpCode");
    new VTStringSettingValue(g, "Source1", "");
    new VTStringSettingValue(g, "Source2", "");
    new VTStringSettingValue(g, "Filename", "");
    VTControlVertAvgInfo::Declare(*new VTCompositeSettingValue(g, "AvgParam"));
    new VTIntSettingValue(g, "ZoomNumberInCard");
    new VTIntSettingValue(g, "ZoomNumber");
    // The multi-file kinds' keys, as stored files spell them.
    for (const char* key : {"InitialName", "AsPath", "Mask", "SplitPath", "Seperator"})
        new VTStringSettingValue(g, key, "");
}

// ---- Restoring

int32_t VTChannel::RestoreSetupByIndex(int32_t index, VTCompositeSettingValue* parent,
                                       VTSetupSystem& system) {
    auto* g = dynamic_cast<VTCompositeSettingValue*>(child(parent, channelGroupName(index)));
    if (g == nullptr)
        return kRestoreFailed;
    // This is always a first pass, so a channel whose source is absent comes back as postponed and
    // is noted in the system; no retry happens here.
    return RestoreSetup(g, system, true);
}

// Builds the channel by its kind, or looks up an existing one for hardware, then applies colour
// and units, which all kinds share. A non-null built pointer, not the code, decides whether that
// shared part runs.
int32_t VTChannel::RestoreSetup(VTCompositeSettingValue* group, VTSetupSystem& system,
                                bool firstPass) {
    // 0x7FFF remains when the key is missing. As a type it matches no case below, so a group
    // without a Type fails.
    int16_t number = 0x7FFF;
    const bool hasName = readShort(group, "Name", number);
    const std::string label = format("Channel %i", int(number));
    int16_t type = 0x7FFF;
    readShort(group, "Type", type);
    // Indexed by the stored type, so the order has to follow the numeric values of the kinds. The
    // null at 0 is kept out by the range test before use.
    static const char* const kKinds[] = {nullptr,
                                         ": Restoring hardware channel",
                                         ": Restoring sub-channel",
                                         ": Restoring math channel",
                                         ": Restoring file channel",
                                         ": Restoring average channel",
                                         ": Restoring AutoSave channel",
                                         ": Restoring Zoom channel",
                                         ": Restoring Multi File channel"};
    if (type >= 1 && type <= 8)
        showText(label + kKinds[type]);

    VTChannel* built = nullptr;
    int32_t code = kRestoreFailed;
    VTSystemLink* link = system.Link();
    switch (type) {
    case kChannelHardware:
        built = RestoreHardwareSettings(group, system);
        code = built != nullptr ? kRestoreDone : kRestoreFailed;
        break;
    case kChannelSub:
    case kChannelAverage: {
        std::string sourceName;
        // A missing key gets its own code, apart from a source that is named but cannot be found,
        // which is postponed or failed.
        if (!readString(group, "Source", sourceName)) {
            code = kRestoreKeyMissing;
            break;
        }
        VTChannel* source = nullptr;
        code = resolveSource(system, sourceName, firstPass, &source);
        if (code != kRestoreDone)
            break;
        std::unique_ptr<VTChannel> channel;
        if (type == kChannelSub) {
            VTSubChannelCondition start, finish;
            loadGroup(group, "StartCond", start);
            loadGroup(group, "FinishCond", finish);
            channel = std::make_unique<VTChannel>(source, link, &start, &finish);
        } else {
            VTControlVertAvgInfo settings;
            loadGroup(group, "AvgParam", settings);
            channel = std::make_unique<VTChannel>(source, link, &settings);
        }
        // A sub-channel or average without a Name is given up and deleted on leaving the block.
        // Math and file channels go on with the number they were built with.
        if (!hasName) {
            code = kRestoreKeyMissing;
            break;
        }
        channel->SetNumber(number);
        code = addBuilt(system, channel, false, &built);
        break;
    }
    case kChannelMath: {
        int16_t opcode = 0;
        readShort(group, "OpCode", opcode);
        std::string name1, name2;
        if (!readString(group, "Source1", name1) || !readString(group, "Source2", name2)) {
            code = kRestoreKeyMissing;
            break;
        }
        VTChannel *source1 = nullptr, *source2 = nullptr;
        code = resolveSource(system, name1, firstPass, &source1);
        // The second source is looked up only once the first is there, and None leaves it null.
        // Either lookup can postpone the whole channel, which is then read again from the start on
        // a later pass.
        if (code == kRestoreDone && name2 != "None")
            code = resolveSource(system, name2, firstPass, &source2);
        if (code != kRestoreDone)
            break;
        auto channel = std::make_unique<VTChannel>(source1, link, opcode, source2);
        if (hasName)
            channel->SetNumber(number);
        code = addBuilt(system, channel, false, &built);
        break;
    }
    case kChannelFile: {
        std::string path;
        if (!readString(group, "Filename", path)) {
            code = kRestoreKeyMissing;
            break;
        }
        code = kRestoreFailed;
        if (path.empty())
            break;
        // Only the header is read here, to learn whether the file can be used and how large it is
        // before a channel is built from it.
        zarn::com::ComPtr<IZarnBuffer> probe;
        BufferDescription description{};
        const bool readable =
            SUCCEEDED(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                       __uuidof(IZarnBuffer), probe.outVoid())) &&
            SUCCEEDED(probe->GetBufferDescFromHeader(VTBstr(path).get(),
                                                     reinterpret_cast<LONG_PTR>(&description)));
        // The two strings belong to the caller and are freed whether or not the read succeeded.
        // The description starts zeroed, and SysFreeString accepts null.
        SysFreeString(description.name);
        SysFreeString(description.comment);
        if (!readable) {
            zarn::ui::messageBox(
                nullptr,
                QString::fromLatin1(format(VTLoadString(IDS_NOT_A_SIGNAL_FILE), path.c_str())),
                "Velotrace", MB_OK | MB_ICONEXCLAMATION);
            break;
        }
        VTPartialLoad part;
        bool partial = false;
        // The product is formed in 64 bits because it can pass the 32-bit range: a size of
        // 1000000000 with 2 records gives 8000000000.
        const int64_t bytes = int64_t(description.size) * int64_t(description.records) * int64_t(4);
        // The partial load is offered only when the data exceeds the configured buffer size. If
        // the offer returns false the channel fails; otherwise the partial flag decides whether
        // the chosen part or the whole file is loaded.
        if (bytes > VTGetAppSettings().BufferSize &&
            !VTGetRestoreHooks().OfferPartialLoad(path, part, partial))
            break;
        auto channel = std::make_unique<VTChannel>(link, path, partial ? &part : nullptr);
        if (hasName)
            channel->SetNumber(number);
        code = addBuilt(system, channel, false, &built);
        break;
    }
    case kChannelZoom: {
        int32_t input = 0, zoom = 0;
        VTCard* card = system.Card();
        if (!readInt(group, "ZoomNumberInCard", input) || !readInt(group, "ZoomNumber", zoom)) {
            code = kRestoreKeyMissing;
            break;
        }
        // The zoom's stage is made for that input first (a restore starts without one), over
        // the slot's condition, which the decimated display's restore then fills in.
        if (card == nullptr)
            break;
        card->Control().Direct().AddZoomBuffer(zoom, uint32_t(input));
        // Both the zoom condition and the stage for that input have to exist before the channel is
        // built on them. Leaving here fails without a message, unlike a channel the system refuses
        // below.
        if (card->Control().Direct().FindZoomCondition(zoom) == nullptr ||
            card->Control().ZoomStage(uint32_t(input), zoom) == nullptr)
            break; // no zoom condition for that input
        auto channel = std::make_unique<VTChannel>(card, input, zoom);
        code = addBuilt(system, channel, true, &built);
        if (code != kRestoreDone)
            zarn::ui::messageBox(nullptr,
                                 QString::fromLatin1(VTLoadString(IDS_CANNOT_LOAD_CHANNEL)),
                                 "Velotrace", MB_OK | MB_ICONEXCLAMATION);
        break;
    }
    case kChannelAutoSavePlayback:
    case kChannelMultiFile:
        // The restore function can be replaced through VTSetMultiFileRestore, and setting it to
        // null makes both kinds fail.
        code = multiFileRestore() != nullptr ? multiFileRestore()(group, system, type, &built)
                                             : kRestoreFailed;
        // For the multi-file kind a null channel means failure whatever code came back, so this
        // kind is never postponed. Playback channels skip the report and go through the common
        // checks below.
        if (type == kChannelMultiFile && (code == kRestoreFailed || built == nullptr)) {
            VTGetRestoreHooks().ReportRestoreError(
                label + " - Could not restore Multi File channel", group);
            code = kRestoreFailed;
        }
        break;
    default:
        code = kRestoreFailed;
        break;
    }

    // Only the first pass adds the group to the list; on later passes it is already there, and
    // RestoreChannels removes it once it is settled.
    if (code == kRestorePostponed) {
        if (firstPass)
            system.Postpone(label, group);
        return kRestorePostponed;
    }
    if (built == nullptr)
        return code == kRestoreKeyMissing ? kRestoreKeyMissing : kRestoreFailed;

    // A missing colour leaves the channel with the one it has, whereas missing units below are set
    // to a default.
    if (VTBaseSettingValue* v = loaded(group, "Color")) {
        showText(label + ": Restoring channel color");
        uint32_t colour = 0;
        v->GetUInt(colour);
        built->SetColor(colour, false);
    }
    showText(label + "Units");
    if (VTBaseSettingValue* v = loaded(group, "Units")) {
        double factor = 1;
        v->GetDouble(factor);
        built->SetUnitsFactor(factor);
    } else {
        // The last member picks the default: 1 for the factor, and 0 in the branch below for the
        // unit text.
        RestoreUnitsDefault({label, "Units", group, 1}, built);
    }
    showText(label + "EngUnits");
    if (VTBaseSettingValue* v = loaded(group, "EngUnits")) {
        std::string units;
        v->GetString(units);
        built->SetEngUnits(units);
    } else {
        RestoreUnitsDefault({label, "EngUnits", group, 0}, built);
    }
    return kRestoreDone;
}

VTChannel* VTChannel::RestoreHardwareSettings(VTCompositeSettingValue* group,
                                              VTSetupSystem& system) {
    VTCard* card = system.Card();
    int16_t number = 0;
    if (card == nullptr || !readShort(group, "Name", number))
        return nullptr;
    const std::string label = card->GetName() + ":  Restoring " + channelName(number) + " ";
    // Hardware channels already exist, so one is looked up instead of built. Stored numbers count
    // from 1 and positions from 0: number 1 is position 0.
    VTChannel* channel = system.GetChannelAt(number - 1);
    if (channel == nullptr)
        return nullptr;
    struct Key {
        const char* key;
        int32_t code;
    };
    // The order matters. Switching direct ADC off writes back a saved range and impedance, which
    // would overwrite restored ones if it came later. Range precedes impedance and coupling
    // because these are checked against the current range.
    for (const Key k :
         {Key{"DirAdc", 9}, Key{"Range", 2}, Key{"Offset", 3}, Key{"Impedance", 4},
          Key{"Coupling", 5}, Key{"DiffInput", 6}, Key{"Filter", 7}, Key{"Invert", 8}}) {
        showText(label + k.key);
        const VTRestoreItem item{label, k.key, group, k.code};
        VTBaseSettingValue* v = loaded(group, k.key);
        // Only this key falls back to its default; the remaining keys are still read from the
        // group.
        if (v == nullptr) {
            ResetSettingsToDefault(channel, item);
            continue;
        }
        bool b = false, ok = true;
        int16_t s = 0;
        int32_t i = 0;
        uint32_t u = 0;
        switch (k.code) {
        case 9:
            v->GetBool(b);
            ok = channel->SetDirectAdc(b);
            break;
        case 2:
            v->GetShort(s);
            // A stored index beyond the table is clamped by SetRangeIndex, so it does not count as
            // refused.
            ok = channel->SetRangeIndex(s);
            break;
        case 3:
            v->GetInt(i);
            ok = channel->SetDcOffset(i);
            break;
        case 4:
            v->GetUInt(u);
            ok = channel->SetImpedance(u);
            break;
        case 5:
            v->GetUInt(u);
            ok = channel->SetCoupling(u);
            break;
        case 6:
            v->GetBool(b);
            ok = channel->SetDiffInput(b);
            break;
        case 7:
            v->GetBool(b);
            ok = channel->SetFilter(b);
            break;
        case 8:
            v->GetBool(b);
            channel->SetInvert(b); // cannot be refused
            break;
        default:
            break;
        }
        // A refusal does not end the loop. Even when the user chooses to reset everything, the
        // keys after this one are then applied from the group.
        if (!ok)
            ReportSettingFailure(item, channel);
    }
    // The bar is refreshed once, after all keys have been applied.
    if (channel->PropertyBar != nullptr)
        channel->PropertyBar->RefreshFromActiveDisplay();
    return channel;
}

void VTChannel::ReportSettingFailure(const VTRestoreItem& item, VTChannel* channel) {
    const int32_t answer = VTGetRestoreHooks().ReportRestoreError(
        item.Label + " - could not reset " + item.Key + ".", item.Group);
    // An answer of 2 resets the refused setting and 1 resets all of them; with other answers the
    // channel keeps what it has.
    if (answer == 2)
        ResetSettingsToDefault(channel, item);
    else if (answer == 1)
        ResetAllSettings(channel);
}

void VTChannel::ResetAllSettings(VTChannel* channel) {
    // Code 10 matches every step in ResetSettingsToDefault, and the null group is not used there.
    ResetSettingsToDefault(channel, {"Channel", "All", nullptr, 10});
}

void VTChannel::ResetSettingsToDefault(VTChannel* channel, const VTRestoreItem& item) {
    if (channel == nullptr || channel->card_ == nullptr)
        return;
    // The board's defaults: the card's start-up configuration. It is not read from the board
    // again, as that would push a set-up past the capture control.
    const QXCHANNELCONFIG* record =
        channel->card_->StartUpConfig().Channel(uint32_t(channel->cardChannel_));
    if (record == nullptr)
        return;
    // The same order as in the restore, for the same reasons: direct ADC first, then range, then
    // what depends on the range. One code runs a single step. The setters' results are not looked
    // at, so a refused default does not ask the user again.
    for (int32_t code : {9, 2, 3, 4, 5, 6, 7, 8}) {
        if (item.Code != 10 && item.Code != code)
            continue;
        showText(VTRestoringDefaultText(item.Label, item.Key));
        switch (code) {
        case 2: {
            const _InputRangeTable* table = channel->CurrentTable();
            // The last entry is the fallback when no entry has the start-up range: with a Count of
            // 8 that is index 7. If several entries share the range, the first is taken.
            int32_t index = table != nullptr && table->Count > 0 ? int32_t(table->Count) - 1 : 0;
            for (uint32_t i = 0; table != nullptr && table->Entries && i < table->Count; ++i)
                if (table->Entries[i].Range == record->InputRange) {
                    index = int32_t(i);
                    break;
                }
            channel->SetRangeIndex(index);
            break;
        }
        case 3:
            channel->SetDcOffset(0);
            break;
        case 4:
            channel->SetImpedance(record->Impedance);
            break;
        case 5:
            // The start-up coupling word is split between this step and the differential one: a
            // word of 5 gives coupling 1 here and differential input on there.
            channel->SetCoupling(record->Coupling & 3);
            break;
        case 6:
            channel->SetDiffInput((record->Coupling & 4) != 0);
            break;
        case 7:
            channel->SetFilter(record->Filter != 0);
            break;
        case 8:
            channel->SetInvert(false);
            break;
        case 9:
            channel->SetDirectAdc(false);
            break;
        default:
            break;
        }
    }
}

void VTChannel::RestoreUnitsDefault(const VTRestoreItem& item, VTChannel* channel) {
    // The codes 0 and 1 are apart from those of ResetSettingsToDefault, and 10 again means both.
    // The channel is used without a null check, so callers must have one; RestoreSetup calls this
    // only after its own test.
    if (item.Code == 0 || item.Code == 10) {
        showText(VTRestoringDefaultText(item.Label, item.Key));
        channel->SetEngUnits("Volts");
    }
    if (item.Code == 1 || item.Code == 10) {
        showText(VTRestoringDefaultText(item.Label, item.Key));
        channel->SetUnitsFactor(1);
    }
}
