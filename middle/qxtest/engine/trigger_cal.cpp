// Trigger calibration through the acquisition API: the dialog's three values read from and
// written to the card, the profile procedure that calibrates every source, range, mode and
// rate from "Trigger Calibration.txt", and the EEPROM flag word.

#include "middle/qxtest/engine/tools.h"
#include "platform/profile/profile.h"

#include <cstdio>
#include <vector>

namespace zarn::qxtest {
namespace {

// Calibrates the triggers of an acquisition card by writing level, gain and address adjustments
// through the engine's access object. A full run loads the profile values, steps the card through
// trigger sources, modes and rates, commits each configuration before writing the adjustment that
// belongs to it, and then puts the saved mode, rate and trigger conditions back. The passes share
// one sticky failure flag, and the external clock pass depends on rates recorded by the rate pass
// before it. The free functions serve the dialog: they copy the same three adjustments between
// card and panel and send the EEPROM word. Both sides find the panel through one shared object,
// and messages go to the host when there is no panel.
constexpr int32_t kParamAddrOffset = 38;
constexpr int32_t kParamLevel = 39;
constexpr int32_t kParamGain = 43;
constexpr int32_t kParamEeprom = 36;
constexpr int32_t kParamAcquisition = 6;
constexpr int32_t kParamTrigger = 5;
constexpr int32_t kGetSelector = 7;
constexpr int32_t kDoCommit = 1;
constexpr uint32_t kCapsSampleRates = 0x10000;
// Sample rate of the second external clock step in either mode; the first step takes its rate from
// the mode's own table.
constexpr int64_t kPingPongRate = 50'000'000;
constexpr const char* kTitle = "Trigger Calibration";

#pragma pack(push, 1)
// The fields add up to 4 + 1 + 1 + 2 = 8 bytes, the number carried in size, so a change to the
// layout has to change that initialiser too. There is no engine field: the address offset is held
// per card, and it is signed.
struct AddrRecord {
    uint32_t size = 8;
    uint8_t card = 1;
    int8_t offset = 0;
    uint8_t reserved[2] = {0, 0};
};
// Used for both level and gain; the parameter id passed with the record tells them apart. The
// defaults address card 1, and the calibration run overrides only engine and value. Engines count
// from 1 here, while the arrays and loops count from 0.
struct AdjustRecord {
    uint32_t size = 8;
    uint8_t card = 1;
    uint8_t engine = 1;
    uint16_t value = 0;
};
#pragma pack(pop)

class Calibration {
public:
    Calibration(QxTestEngine& e, std::string path) : e_(e), path_(std::move(path)) {}
    int32_t run();

private:
    void box(const std::string& text, const std::string& caption = kTitle) {
        if (TriggerCalPanel* p = triggerCal().panel)
            p->message(text, caption);
        else
            e_.host().message(text, caption, kBoxPlain);
    }
    // A profile value: 16 bits, none for a missing key or 65535.
    std::optional<uint16_t> value(const char* section, const char* format, int a, int b) const {
        char key[32];
        std::snprintf(key, sizeof key, format, a, b);
        const auto v =
            static_cast<uint16_t>(GetPrivateProfileIntA(section, key, -1, path_.c_str()));
        if (v == 0xFFFF)
            return std::nullopt;
        return v;
    }
    // Asks for the table size first and then for the table itself. Failure of either call, or a
    // size of zero, gives an empty list, which callers treat as a mode without rates.
    std::vector<int64_t> rates() {
        std::vector<int64_t> list;
        uint32_t size = 0;
        if (e_.access().caps(kCapsSampleRates, &e_.systemConfig, nullptr, &size) < 0 || size == 0)
            return list;
        // One spare entry leaves room if the table grows between the two calls. The loop below is
        // bounded both by the size reported back and by the entries allocated, so a larger
        // reported size cannot run past the vector.
        std::vector<QXSAMPLERATEENTRY> entries(size / sizeof(QXSAMPLERATEENTRY) + 1);
        size = uint32_t(entries.size() * sizeof(QXSAMPLERATEENTRY));
        if (e_.access().caps(kCapsSampleRates, &e_.systemConfig, entries.data(), &size) < 0)
            return list;
        for (size_t k = 0; k < size / sizeof(QXSAMPLERATEENTRY) && k < entries.size(); ++k)
            list.push_back(entries[k].SampleRate);
        return list;
    }
    bool setAcquisition() {
        if (e_.access().set(kParamAcquisition, &e_.acquisition) < 0) {
            box("QxSet for Acquisition Failed");
            return false;
        }
        return true;
    }
    // The format must hold exactly one %i, which receives the status. Negative values count as
    // failure; zero and positive ones pass.
    bool commit(const char* format) {
        const int32_t status = e_.access().doAction(kDoCommit);
        if (status < 0) {
            char text[128];
            std::snprintf(text, sizeof text, format, status);
            box(text);
            return false;
        }
        return true;
    }
    // The mode stays in the engine's acquisition record even if setting or committing it fails, so
    // the caller is the one to restore it.
    bool setMode(uint32_t mode) {
        e_.acquisition.Mode = mode;
        return setAcquisition() && commit("Commit (%i) for Mode Failed");
    }
    bool adjust(int32_t id, uint8_t engine, uint16_t v) {
        AdjustRecord r;
        r.engine = engine;
        r.value = v;
        if (e_.access().set(id, &r) < 0) {
            box(id == kParamLevel ? "QX_TRIGLEVEL_ADJUST Failed" : "QX_TRIGGAIN_ADJUST Failed",
                "QxTest+");
            return false;
        }
        return true;
    }
    // Only the low byte is used, read as a signed number: a profile value of 250 is 0xFA and
    // becomes an offset of -6, while 5 stays 5.
    bool addressOffset(uint16_t v) {
        AddrRecord r;
        r.offset = static_cast<int8_t>(v & 0xFF);
        if (e_.access().set(kParamAddrOffset, &r) < 0) {
            box("QX_TRIGADDR_OFFSET_ADJUST Failed");
            return false;
        }
        return true;
    }
    bool readProfile();
    void externalPass(uint32_t range, const uint16_t (&level)[2][2], const uint16_t (&gain)[2][2],
                      const char* commitFormat);
    void internalPass();
    void ratePass();
    void externalClockPass();
    void restore();

    QxTestEngine& e_;
    std::string path_;
    // Set by a failing step and not cleared during a run. It makes run() skip the rate and
    // external clock passes and return -1, but the restore at the end still happens.
    bool failed_ = false;
    // Indexed by engine and then by condition, both from 0. The first array belongs to the
    // internal pass, the other two to the external pass at ranges 2000 and 10000.
    uint16_t level_[2][2] = {}, extLevel1_[2][2] = {}, extLevel5_[2][2] = {};
    uint16_t gain_[2][2] = {}, extGain1_[2][2] = {}, extGain5_[2][2] = {};
    // Address offsets per mode, one per entry of that mode's rate table.
    std::vector<uint16_t> address_[2];
    // Indexed by mode and then by step: step 0 is the mode's first table rate, step 1 the fixed
    // ping-pong rate.
    uint16_t extClkAddress_[2][2] = {};
    // Filled by ratePass() and read by externalClockPass(), which is why their order matters. Zero
    // means the mode's rate list was empty.
    int64_t firstRate_[2] = {0, 0};
};

bool Calibration::readProfile() {
    struct Quantity {
        const char* section;
        const char* title;
        uint16_t (*values)[2];
    };
    const Quantity quantities[] = {
        {"TriggerLevel", "TriggerLevel Calibration", level_},
        {"ExtTriggerLevel_1V", "ExtTriggerLevel 1V Calibration", extLevel1_},
        {"ExtTriggerLevel_5V", "ExtTriggerLevel 5V Calibration", extLevel5_},
        {"TriggerGain", "TriggerGain Calibration", gain_},
        {"ExtTriggerGain_1V", "ExtTriggerGain 1V Calibration", extGain1_},
        {"ExtTriggerGain_5V", "ExtTriggerGain 5V Calibration", extGain5_},
    };
    // Reads 2 x 2 x 6 = 24 values, for example Eng0_Cond1 in each of the six sections. The first
    // one missing ends the run before any setting has been sent to the card.
    for (int engine = 0; engine < 2; ++engine)
        for (int condition = 0; condition < 2; ++condition)
            for (const Quantity& q : quantities) {
                const auto v = value(q.section, "Eng%i_Cond%i", engine, condition);
                if (!v) {
                    box("File has invalid data or not enough data", q.title);
                    return false;
                }
                q.values[engine][condition] = *v;
            }
    return true;
}

void Calibration::externalPass(uint32_t range, const uint16_t (&level)[2][2],
                               const uint16_t (&gain)[2][2], const char* commitFormat) {
    QXTRIGGERCONFIG* t[2] = {e_.trigger(0), e_.trigger(1)};
    // One engine at a time gets the external source, -1, while the other is set to 0, so the
    // adjustment is made with a single engine on the external input.
    for (int k = 0; k < 2; ++k) {
        t[k]->Source = -1;
        t[1 - k]->Source = 0;
        for (QXTRIGGERCONFIG* x : t) {
            x->ExtRange = range;
            x->ExtImpedance = 1'000'000;
        }
        for (uint32_t c = 0; c < 2; ++c) {
            t[k]->Condition = c;
            if (e_.access().set(kParamTrigger, t[0]) < 0 ||
                e_.access().set(kParamTrigger, t[1]) < 0) {
                box("QxSet for Acquisition Failed");
                failed_ = true;
                // This leaves only the condition loop. The other engine is still tried, and
                // failed_ carries the failure to the end of the run.
                break;
            }
            // The short circuit keeps the order: level is written only after a successful commit,
            // and gain only after level. With k = 1 and c = 0 this writes level[1][0] and
            // gain[1][0] to engine 2.
            if (!commit(commitFormat) || !adjust(kParamLevel, uint8_t(k + 1), level[k][c]) ||
                !adjust(kParamGain, uint8_t(k + 1), gain[k][c])) {
                failed_ = true;
                break;
            }
        }
    }
}

void Calibration::internalPass() {
    QXTRIGGERCONFIG* t[2] = {e_.trigger(0), e_.trigger(1)};
    t[0]->Source = 1;
    t[1]->Source = 0;
    for (QXTRIGGERCONFIG* x : t) {
        x->ExtRange = 2000;
        x->ExtImpedance = 1'000'000;
    }
    for (int k = 0; k < 2; ++k)
        for (uint32_t c = 0; c < 2; ++c) {
            t[k]->Condition = c;
            if (e_.access().set(kParamTrigger, t[k]) < 0) {
                box("QxSet for Acquisition Failed");
                failed_ = true;
                break;
            }
            if (!commit("Commit (%i) for Level and Offset Failed") ||
                !adjust(kParamLevel, uint8_t(k + 1), level_[k][c]) ||
                !adjust(kParamGain, uint8_t(k + 1), gain_[k][c])) {
                failed_ = true;
                break;
            }
        }
}

void Calibration::ratePass() {
    for (uint32_t m = 0; m < 2; ++m) {
        if (!setMode(m + 1)) {
            failed_ = true;
            return;
        }
        const std::vector<int64_t> list = rates();
        // Kept for externalClockPass(), whose first step runs at this rate.
        firstRate_[m] = list.empty() ? 0 : list.front();
        // A table longer now than when the profile was read has no offsets for its tail.
        for (size_t r = 0; r < list.size() && r < address_[m].size(); ++r) {
            // Each offset is written while its own rate is the committed one, so the rate has to
            // be set and committed before addressOffset() is called.
            e_.acquisition.SampleRate = list[r];
            if (!setAcquisition() || !commit("Commit (%i) for Address Offset Failed") ||
                !addressOffset(address_[m][r])) {
                failed_ = true;
                return;
            }
        }
    }
}

void Calibration::externalClockPass() {
    e_.acquisition.ExternalClock = 1;
    for (uint32_t m = 0; m < 2; ++m) {
        // Mode and rate go to the card together in the setAcquisition() call below, so setMode()
        // with its separate commit is not needed here.
        e_.acquisition.Mode = m + 1;
        for (int p = 0; p < 2; ++p) {
            if (p == 0) {
                if (firstRate_[0] == 0 || firstRate_[1] == 0)
                    box("Invalid SR for Ext. Clk. Ping-Pong");
                e_.acquisition.SampleRate = firstRate_[m];
            } else {
                e_.acquisition.SampleRate = kPingPongRate;
            }
            if (!setAcquisition() || !commit("Commit (%i) for Ext Clk Address Offset Failed") ||
                !addressOffset(extClkAddress_[m][p])) {
                failed_ = true;
                return;
            }
        }
    }
}

// Returns 1 when the board type is outside 13 to 17 and nothing was done, -1 on failure and 0 on
// success. Both trigger records must exist, since the passes use them without a further check.
int32_t Calibration::run() {
    const uint32_t boardType = e_.systemInfo.BoardType;
    if (boardType < 13 || boardType > 17)
        return 1;
    if (e_.trigger(0) == nullptr || e_.trigger(1) == nullptr)
        return -1;
    if (!readProfile())
        return -1;
    // The configuration to come back to, taken before the mode changes below.
    const uint32_t mode = e_.acquisition.Mode;
    const int64_t rate = e_.acquisition.SampleRate;
    const uint32_t condition[2] = {e_.trigger(0)->Condition, e_.trigger(1)->Condition};

    for (uint32_t m = 0; m < 2; ++m) {
        if (!setMode(m + 1)) {
            failed_ = true;
            break;
        }
        // The list is read after the mode is committed, and its length decides how many address
        // keys the profile must supply. Keys count modes from 0: entry 3 of the table for Mode = 2
        // is looked up as Mode1_SR3.
        const std::vector<int64_t> list = rates();
        address_[m].clear();
        for (size_t r = 0; r < list.size(); ++r) {
            const auto v = value("TriggerAddress", "Mode%i_SR%i", int(m), int(r));
            if (!v) {
                box("File has invalid data or not enough data", "Trigger Address Calibration");
                return -1;
            }
            address_[m].push_back(*v);
        }
        for (int p = 0; p < 2; ++p) {
            const auto v = value("ExtClkTriggerAddress", "Mode%i_PP%i", int(m), p);
            if (!v) {
                box("File has invalid data or not enough data",
                    "ExtClk Trigger Address Calibration");
                return -1;
            }
            extClkAddress_[m][p] = *v;
        }
    }

    e_.trigger(0)->ExtCoupling = 2;
    e_.trigger(1)->ExtCoupling = 2;
    externalPass(2000, extLevel1_, extGain1_, "Commit (%i) for Ext Level and Offset (1V) Failed");
    externalPass(10000, extLevel5_, extGain5_, "Commit (%i) for Ext Level and Offset (5V) Failed");
    internalPass();
    if (!failed_)
        ratePass();
    // The flag is tested again because the rate pass may have set it, and this pass needs the
    // first rates recorded there.
    if (!failed_)
        externalClockPass();

    // Failures inside the passes only set failed_, so control still arrives here and the saved
    // mode, rate and conditions are sent back and committed together.
    e_.acquisition.SampleRate = rate;
    e_.acquisition.Mode = mode;
    e_.acquisition.ExternalClock = 0;
    setAcquisition();
    e_.trigger(0)->Condition = condition[0];
    if (e_.access().set(kParamTrigger, e_.trigger(0)) < 0)
        box("QxSet for Trigger 1 Failed");
    e_.trigger(1)->Condition = condition[1];
    if (e_.access().set(kParamTrigger, e_.trigger(1)) < 0)
        box("QxSet for Trigger 2 Failed");
    commit("Commit (%i) of initial configuration failed");

    if (TriggerCalPanel* p = triggerCal().panel) {
        p->selectFirst();
        // Card 1, engine 1 is passed explicitly to go with the selection just reset. Without
        // force, a hidden panel is left alone.
        QxTestReadTriggerCal(e_, 1, 1, false, false);
    }
    return failed_ ? -1 : 0;
}

} // namespace

// A function-local static, so the dialog, the calibration run and the EEPROM call all see the same
// panel pointer and word.
QxTestTriggerCal& triggerCal() {
    static QxTestTriggerCal c;
    return c;
}

// With fromDialog the panel's selection replaces the card and engine arguments. With force a
// hidden panel is filled as well, but without a panel nothing happens. A value that cannot be read
// leaves its field as it was.
void QxTestReadTriggerCal(QxTestEngine& e, uint8_t card, uint8_t engine, bool fromDialog,
                          bool force) {
    TriggerCalPanel* p = triggerCal().panel;
    if (p == nullptr || (!force && !p->visible()))
        return;
    if (fromDialog) {
        card = p->selectedCard();
        engine = p->selectedEngine();
    }
    AddrRecord a;
    a.card = card;
    if (e.access().get(kGetSelector, kParamAddrOffset, &a) >= 0)
        p->showField(kCalAddress, a.offset);
    for (const auto& [id, field] : {std::pair{kParamLevel, kCalLevel}, {kParamGain, kCalGain}}) {
        AdjustRecord r;
        r.card = card;
        r.engine = engine;
        if (e.access().get(kGetSelector, id, &r) >= 0)
            p->showField(field, r.value);
    }
}

// Writes the three fields one by one and commits once after the last. A failed write is reported
// and the remaining fields are still written.
void QxTestApplyTriggerCal(QxTestEngine& e) {
    TriggerCalPanel* p = triggerCal().panel;
    if (p == nullptr || !p->visible())
        return;
    const uint8_t card = p->selectedCard(), engine = p->selectedEngine();
    auto failed = [&] { e.host().message("QxSet Failed", "QxTest+", kBoxPlain); };
    AddrRecord a;
    a.card = card;
    // The low byte is taken as a signed number, so both -2 and 254 in the field give -2.
    a.offset = static_cast<int8_t>(p->field(kCalAddress) & 0xFF);
    if (e.access().set(kParamAddrOffset, &a) < 0)
        failed();
    // Reading back replaces the typed number with the one the API now reports, which also shows
    // the effect of the cut to 8 or 16 bits.
    if (e.access().get(kGetSelector, kParamAddrOffset, &a) >= 0)
        p->showField(kCalAddress, a.offset);
    for (const auto& [id, field] : {std::pair{kParamLevel, kCalLevel}, {kParamGain, kCalGain}}) {
        AdjustRecord r;
        r.card = card;
        r.engine = engine;
        r.value = static_cast<uint16_t>(p->field(field));
        if (e.access().set(id, &r) < 0)
            failed();
        if (e.access().get(kGetSelector, id, &r) >= 0)
            p->showField(field, r.value);
    }
    e.access().doAction(kDoCommit);
}

int32_t QxTestTriggerCalibration(QxTestEngine& e, const std::string& profilePath) {
    return Calibration(e, profilePath).run();
}

uint32_t QxTestEepromWord(uint32_t checkedBits) {
    constexpr uint32_t kFixedKeepBits = 0x15555; // bits 16, 14 ... 0
    // Bits 18 to 31 come from the caller; bits 0 to 17 are always the fixed pattern, whatever was
    // passed. For example 0x00040003 gives 0x00040000 | 0x15555 = 0x00055555.
    return (checkedBits & 0xFFFC0000u) | kFixedKeepBits;
}

int32_t QxTestSendEepromWord(QxTestEngine& e, uint32_t word) {
    const int32_t status = e.access().set(kParamEeprom, &word);
    if (status < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Save EEPROM Failed (%i)", status);
        if (TriggerCalPanel* p = triggerCal().panel)
            p->message(text, "Save Trigger EEPROM");
        else
            e.host().message(text, "Save Trigger EEPROM", kBoxPlain);
    }
    // Done after success and failure alike, so a failed save does not leave an earlier choice in
    // the shared word.
    triggerCal().eepromWord = kEepromKeepAll;
    return status;
}

} // namespace zarn::qxtest
