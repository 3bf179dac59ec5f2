// "Acquisition Config": the acquisition record edited against the system's capabilities;
// OK commits it and re-sizes the data buffers, Cancel restores the record.

#include "middle/qxtest/program/dialog_controls.h"
#include "middle/qxtest/program/dialogs.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace zarn::qxtest {
namespace {

// Runs the dialog that edits the engine's acquisition record. Opening it stores the context and a
// backup of the record in one static state object, then fills the controls from the record and the
// capability queries. Some handlers, such as those for mode, external clock and histogram, change
// the live record at once, while the other controls are read only on OK. OK then commits, and
// either restores the backup or reallocates the buffers when something affecting their size has
// changed; Cancel puts the backup back. The helpers reach the engine through the stored context,
// so initialisation has to come first.
enum : int {
    kModeCombo = 1165,
    kExternalClock = 1400,
    kReferenceClock = 1117,
    kSwAveraging = 1148,
    kHistogram = 1149,
    kExpert1 = 1093,
    kExpert2 = 1094,
    kRateLabel = 1450,
    kRateCombo = 1375,
    kExtRateLabel = 1500,
    kExtRateEdit = 1475,
    kMulrecBox = 1425,
    kRecordsEdit = 1040,
    kAveragesEdit = 1042,
    kAveragesLabel = 1181,
    kPreTrigger = 1075,
    kPostTrigger = 1039,
    kTimeoutBox = 1178,
    kTimeoutEdit = 1116,
};

constexpr uint32_t kModeReferenceClock = 0x400;
constexpr uint32_t kModeHistogram = 0x20;
constexpr uint32_t kModeSwAveraging = 0x1000;
constexpr uint32_t kModeExpert1 = 0x40000000u;
constexpr uint32_t kModeExpert2 = 0x80000000u;
constexpr int32_t kParamAcquisition = 6;
constexpr int32_t kParamMulrecAvgCount = 17;

// Lives in a static object, so values such as the external clock rate outlast one opening of the
// dialog. The context is borrowed and is replaced each time the dialog opens.
struct AcquisitionDialogState {
    QxTestDialogContext* ctx = nullptr;
    bool open = false;
    // Collects reasons to rebuild the data buffers while the dialog is open. OK acts on it after a
    // successful commit, and both OK and Cancel clear it.
    bool reallocate = false;
    QXACQUISITIONCONFIG backup{};
    // The rate combo stores indexes into this vector as item data, so the vector and the combo
    // must be refilled together.
    std::vector<QXSAMPLERATEENTRY> rates;
    int64_t externalClockRate = 10000000;
    uint32_t recordsCount = 1;
};
AcquisitionDialogState& state() {
    static AcquisitionDialogState s;
    return s;
}

QxTestEngine& eng() {
    return *state().ctx->engine;
}

// Images count from 1, so 0 is not a valid argument.
uint32_t optionWord(int image) {
    return eng().extendedOptions[image - 1];
}

// Asks the driver for the name of the lowest set bit; a word of 0x400 asks for bit 10. A zero word
// has to return early because __builtin_ctz is undefined for 0. The result is empty when the
// driver lacks the call or refuses it.
std::string optionText(uint32_t word) {
    QxTestEngine& e = eng();
    if (word == 0 || e.access().driver().fwOptionText == nullptr)
        return {};
    QXOPTIONTEXT t{};
    t.Size = sizeof t;
    t.Kind = 1;
    t.Bit = static_cast<uint8_t>(__builtin_ctz(word));
    if (e.access().driver().fwOptionText(e.systemInfo.BoardType, &t) < 0)
        return {};
    // strnlen stops at the end of the array, so a text that fills it without a terminator is still
    // read correctly.
    return std::string(t.Text, strnlen(t.Text, sizeof t.Text)).substr(0, 50);
}

// Only the text is converted to upper case, so the prefix must be given in capitals or it will not
// match.
bool textBegins(const std::string& text, const char* prefix) {
    for (size_t i = 0; prefix[i] != 0; ++i)
        if (i >= text.size() || std::toupper(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

bool averagingImage(int n) {
    return (optionWord(n) & 0x400) != 0;
}
bool ddcImage(int n) {
    return (optionWord(n) & 0x800) != 0 && textBegins(optionText(optionWord(1)), "DDC");
}
bool octImage(int n) {
    return (optionWord(n) & 0x1000) != 0 && textBegins(optionText(optionWord(1)), "OCT");
}
bool streamingImage(int n) {
    return (optionWord(n) & 0x2000) != 0;
}
// Needs both the expert bit in the mode and an averaging image behind that same bit.
bool averagingActive() {
    const uint32_t mode = eng().acquisition.Mode;
    return ((mode & kModeExpert1) && averagingImage(1)) ||
           ((mode & kModeExpert2) && averagingImage(2));
}

// A failed query gives 0, which leaves the mode list empty and the optional modes unavailable.
uint32_t modeMask() {
    QxTestEngine& e = eng();
    uint32_t mask = 0, size = sizeof mask;
    if (e.access().caps(0x50000, &e.systemConfig, &mask, &size) < 0)
        return 0;
    return mask;
}

void readRates() {
    QxTestEngine& e = eng();
    state().rates.clear();
    uint32_t bytes = 0;
    if (e.access().caps(0x10000, &e.systemConfig, nullptr, &bytes) < 0 || bytes == 0)
        return;
    state().rates.resize(bytes / sizeof(QXSAMPLERATEENTRY));
    bytes = static_cast<uint32_t>(state().rates.size() * sizeof(QXSAMPLERATEENTRY));
    // After a failed second call the entries hold no usable data, so the list is emptied and not
    // left at its resized length.
    if (e.access().caps(0x10000, &e.systemConfig, state().rates.data(), &bytes) < 0)
        state().rates.clear();
}

// Fills the controls from the live record. Only the first call takes the backup; later calls
// refresh the dialog after an edit and must pass false, or Cancel would restore a record that is
// already changed.
void initialise(HWND dialog, bool first) {
    DialogControls c(dialog);
    QxTestEngine& e = eng();
    QXACQUISITIONCONFIG& a = e.acquisition;
    if (first) {
        c.show(kAveragesEdit, averagingActive());
        c.show(kAveragesLabel, averagingActive());
        state().backup = a;
        state().open = true;
    }
    const uint32_t mask = modeMask();
    c.clear(kModeCombo);
    static const char* const kModeNames[] = {"Single", "Dual", "Quad", "Octal"};
    // The item data is the mode bit itself, not the position. A mask of 0x5 lists Single with 1
    // and Quad with 4.
    for (int b = 0; b < 4; ++b)
        if (mask & (1u << b))
            c.addItem(kModeCombo, kModeNames[b], 1 << b);
    // Reference clock and external clock exclude each other: each is disabled while the other is
    // in use.
    if (mask & kModeReferenceClock)
        c.enable(kReferenceClock, a.ExternalClock == 0);
    c.show(kHistogram, (mask & kModeHistogram) != 0);
    c.enable(kSwAveraging, (mask & kModeSwAveraging) != 0);
    for (int n = 1; n <= 2; ++n) {
        if (optionWord(n) == 0)
            continue;
        const int box = n == 1 ? kExpert1 : kExpert2;
        c.setText(box, optionText(optionWord(n)));
        c.enable(box, true);
    }
    c.check(kExpert1, (a.Mode & kModeExpert1) != 0);
    c.check(kExpert2, (a.Mode & kModeExpert2) != 0);
    if (a.Mode & kModeReferenceClock) {
        c.check(kReferenceClock, true);
        c.enable(kExternalClock, false);
    }
    if (a.Mode & kModeHistogram) {
        e.histogramMode = true;
        c.check(kHistogram, true);
    }
    if (a.Mode & kModeSwAveraging)
        c.check(kSwAveraging, true);
    // The first of the single, dual, quad and octal bits that is set.
    const uint32_t lowest = (a.Mode & 15) & (~(a.Mode & 15) + 1);
    for (int i = 0; i < c.count(kModeCombo); ++i)
        if (lowest != 0 && uint32_t(c.itemData(kModeCombo, i)) == lowest)
            c.select(kModeCombo, i);
    if ((e.features & 1) == 0)
        c.enable(kExternalClock, false);
    c.check(kExternalClock, a.ExternalClock != 0);

    const bool external = a.ExternalClock != 0;
    c.show(kExtRateEdit, external);
    c.show(kExtRateLabel, external);
    c.show(kRateCombo, !external);
    c.show(kRateLabel, !external);
    if (external) {
        c.setInt(kExtRateEdit, state().externalClockRate);
    } else {
        readRates();
        c.clear(kRateCombo);
        // When the record's rate is not in the table, the first entry is selected.
        int chosen = 0;
        for (size_t i = 0; i < state().rates.size(); ++i) {
            const QXSAMPLERATEENTRY& r = state().rates[i];
            c.addItem(kRateCombo, std::string(r.Text, strnlen(r.Text, sizeof r.Text)), intptr_t(i));
            if (r.SampleRate == a.SampleRate)
                chosen = int(i);
        }
        if (!state().rates.empty())
            c.select(kRateCombo, chosen);
    }

    if (e.features & 2) {
        c.enable(kMulrecBox, true);
        c.check(kMulrecBox, a.SegmentCount > 1);
        c.enable(kRecordsEdit, a.SegmentCount > 1);
        c.setInt(kRecordsEdit, a.SegmentCount);
    } else {
        c.enable(kRecordsEdit, false);
        c.enable(kMulrecBox, false);
        c.setInt(kRecordsEdit, 1);
    }
    if (averagingImage(1) || averagingImage(2))
        c.setInt(kAveragesEdit, e.averagingCount);

    // One field shows two record values: a holdoff of 96 appears as 96, and a delay of 200 without
    // holdoff appears as -200. onOk() splits the number again by its sign.
    const int64_t pre = a.TriggerHoldoff >= 1 ? a.TriggerHoldoff : -a.TriggerDelay;
    // Reads the multiple record box, so it has to come after the block that sets that box from
    // SegmentCount.
    if (pre >= 0 && (e.features & 4) == 0 && c.checked(kMulrecBox)) {
        c.setInt(kPreTrigger, 0);
        c.enable(kPreTrigger, false);
    } else {
        c.setInt(kPreTrigger, pre);
    }
    c.setInt(kPostTrigger, a.Depth);
    // -1 in the record stands for no timeout. Other values are ten times what the field shows, so
    // 500 appears as 50.
    if (a.TriggerTimeout == -1) {
        c.check(kTimeoutBox, false);
        c.readOnly(kTimeoutEdit, true);
        c.setText(kTimeoutEdit, "Infinite");
    } else {
        c.check(kTimeoutBox, true);
        c.readOnly(kTimeoutEdit, false);
        c.setInt(kTimeoutEdit, a.TriggerTimeout / 10);
    }
}

// The two expert boxes, software averaging and histogram exclude one another, so checking one
// expert box clears the other three. The averages field is shown for an averaging image and hidden
// again when the box is unchecked.
void onExpertChecked(const DialogControls& c, int box) {
    const int n = box == kExpert1 ? 1 : 2;
    if (c.checked(box)) {
        c.check(kSwAveraging, false);
        c.check(box == kExpert1 ? kExpert2 : kExpert1, false);
        c.check(kHistogram, false);
        if (averagingImage(n)) {
            c.show(kAveragesEdit, true);
            c.show(kAveragesLabel, true);
        }
    } else {
        c.show(kAveragesEdit, false);
        c.show(kAveragesLabel, false);
    }
}

void onModeChosen(HWND dialog, const DialogControls& c) {
    QxTestEngine& e = eng();
    QXACQUISITIONCONFIG& a = e.acquisition;
    const int index = c.selection(kModeCombo);
    if (index < 0)
        return;
    state().reallocate = true;
    c.clear(kRateCombo);
    // Replaces only the four channel mode bits and keeps the option bits: 0x401 with Dual chosen
    // becomes 0x402.
    a.Mode = (a.Mode & ~15u) | uint32_t(c.itemData(kModeCombo, index));
    // On this board type a holdoff that is in use is reset to suit the mode, 64 for Single and 32
    // for the others. A holdoff of 0 stays 0.
    if ((e.features & 4) && e.systemInfo.BoardType == 7 && a.TriggerHoldoff != 0)
        a.TriggerHoldoff = (a.Mode & 1) ? 64 : 32;
    c.setInt(kPreTrigger, a.TriggerHoldoff);
    // The changed record is handed over before initialise() queries the capabilities and rebuilds
    // the rate list.
    if (e.access().useApi())
        e.access().set(kParamAcquisition, &a);
    initialise(dialog, false);
}

// The record is updated first because initialise() decides from ExternalClock whether to show the
// rate list or the rate field. Switching off goes through initialise() to refill the list;
// switching on only swaps the controls.
void onExternalClock(HWND dialog, const DialogControls& c) {
    QxTestEngine& e = eng();
    const bool on = c.checked(kExternalClock);
    e.acquisition.ExternalClock = on ? 1 : 0;
    if (!on) {
        c.enable(kReferenceClock, (modeMask() & kModeReferenceClock) != 0);
        c.show(kExtRateEdit, false);
        c.show(kExtRateLabel, false);
        c.show(kRateCombo, true);
        c.show(kRateLabel, true);
        c.clear(kRateCombo);
        initialise(dialog, false);
        return;
    }
    c.enable(kReferenceClock, false);
    c.show(kExtRateEdit, true);
    c.show(kExtRateLabel, true);
    c.setInt(kExtRateEdit, state().externalClockRate);
    c.show(kRateCombo, false);
    c.show(kRateLabel, false);
}

// Checking the box starts with 2 records, since initialise() treats a count of 1 as a single
// record and leaves the box unchecked. Without feature bit 4, several records cannot be combined
// with pre-trigger samples, so that field is set to 0 and locked.
void onMulrec(const DialogControls& c) {
    if (c.checked(kMulrecBox)) {
        if ((eng().features & 4) == 0) {
            c.setInt(kPreTrigger, 0);
            c.enable(kPreTrigger, false);
        }
        c.enable(kRecordsEdit, true);
        c.setInt(kRecordsEdit, 2);
        state().recordsCount = 2;
    } else {
        c.enable(kPreTrigger, true);
        c.enable(kRecordsEdit, false);
        c.setInt(kRecordsEdit, 1);
        state().recordsCount = 1;
    }
}

// Changes only the controls; the record keeps its timeout until OK. Coming from no timeout, the
// field is offered 10, which OK would store as 100.
void onTimeoutBox(const DialogControls& c) {
    const int64_t timeout = eng().acquisition.TriggerTimeout;
    if (c.checked(kTimeoutBox)) {
        c.readOnly(kTimeoutEdit, false);
        c.setInt(kTimeoutEdit, timeout < 0 ? 10 : timeout / 10);
    } else {
        c.readOnly(kTimeoutEdit, true);
        c.setText(kTimeoutEdit, "Infinite");
    }
}

// Sources 0 and -1 are not channels and are accepted in any mode. Otherwise the source must be on
// the stepped list: with 4 channels, first 1 and step 2, channels 1 and 3 pass. The step must not
// be 0, or the loop would not advance.
bool isActiveChannel(const QxTestEngine& e, int32_t source) {
    if (source == 0 || source == -1)
        return true;
    const uint32_t step = e.channelStep();
    const uint32_t first = e.options().single2 && (e.acquisition.Mode & 1) ? 2 : 1;
    for (uint32_t ch = first; ch <= e.systemInfo.ChannelCount; ch += step)
        if (int32_t(ch) == source)
            return true;
    return false;
}

// Empties the rate list, after which the indexes in the rate combo point to nothing. onOk()
// therefore looks up the chosen rate before it gets here.
void closeDialog(HWND dialog, int result) {
    state().open = false;
    state().rates.clear();
    EndDialog(dialog, result);
}

void onOk(HWND dialog, const DialogControls& c) {
    QxTestEngine& e = eng();
    QXACQUISITIONCONFIG& a = e.acquisition;
    // An expert mode the program cannot run is refused before anything changes.
    const bool expert1 = c.checked(kExpert1), expert2 = c.checked(kExpert2);
    const bool streamingChosen = (expert1 && streamingImage(1)) || (expert2 && streamingImage(2));
    if (streamingChosen && !e.options().streaming) {
        e.host().message("This expert mode is not supported in QxTest+.", "QxTest+", kBoxPlain);
        return;
    }
    a.TriggerDelay = 0;
    if (ddcImage(1))
        expertModes().ddc = expert1;
    if (octImage(1)) {
        e.octMode = expert1;
        if (e.octMode)
            state().reallocate = true;
    }
    e.streamingExpertMode = streamingChosen;
    if ((expert1 && averagingImage(1)) || (expert2 && averagingImage(2))) {
        e.averagingCount = static_cast<uint32_t>(c.number(kAveragesEdit, e.averagingCount));
        uint32_t count = e.averagingCount;
        // The count is written and then read back, so the engine keeps the number the API reports.
        // If the read fails, the entered number stays.
        e.access().set(kParamMulrecAvgCount, &count);
        if (e.access().get(0, kParamMulrecAvgCount, &count) >= 0)
            e.averagingCount = count;
    }
    // An empty or unusable count must not reach SegmentCount as 0, hence the lower limit of 1.
    state().recordsCount = static_cast<uint32_t>(std::max<int64_t>(1, c.number(kRecordsEdit, 1)));
    if (a.ExternalClock != 0) {
        a.SampleRate = c.number(kExtRateEdit, a.SampleRate);
    } else {
        const int index = c.selection(kRateCombo);
        if (index >= 0 && size_t(c.itemData(kRateCombo, index)) < state().rates.size())
            a.SampleRate = state().rates[size_t(c.itemData(kRateCombo, index))].SampleRate;
        c.enable(kExtRateEdit, false);
    }
    auto setBit = [&a](uint32_t bit, bool on) { a.Mode = on ? (a.Mode | bit) : (a.Mode & ~bit); };
    setBit(kModeReferenceClock, c.checked(kReferenceClock));
    setBit(kModeExpert1, expert1);
    setBit(kModeExpert2, expert2);
    setBit(kModeSwAveraging, c.checked(kSwAveraging));
    // A mode change can leave the first trigger on a channel that is no longer in use, so its
    // source is moved before the commit.
    if (QXTRIGGERCONFIG* t = e.trigger(0); t != nullptr && !isActiveChannel(e, t->Source))
        t->Source = e.options().single2 ? 2 : 1;

    const int64_t post = static_cast<uint32_t>(c.number(kPostTrigger, a.Depth));
    const int64_t pre = static_cast<int32_t>(c.number(kPreTrigger, 0));
    // Positive input is samples before the trigger; zero or negative input is a delay after it. An
    // input of -200 gives holdoff 0 and delay 200, while 64 with a post-trigger of 1024 gives
    // holdoff 64 and a segment size of 1088.
    if (pre < 1) {
        a.TriggerHoldoff = 0;
        a.TriggerDelay = -pre;
    } else {
        a.TriggerHoldoff = pre;
        a.TriggerDelay = 0;
    }
    a.SegmentCount = state().recordsCount;
    // The comparison must come before the assignments below, which would otherwise hide the change
    // and leave the buffers at their old size.
    if (a.Depth != post || a.SegmentSize != pre + post)
        state().reallocate = true;
    a.Depth = post;
    a.SegmentSize = a.TriggerHoldoff + post;
    state().ctx->view->viewStart = 0;
    // The reverse of the display: 50 in the field is stored as 500, and an unchecked box as -1.
    a.TriggerTimeout = c.checked(kTimeoutBox) ? c.number(kTimeoutEdit, 1) * 10 : -1;
    setBit(kModeHistogram, c.checked(kHistogram));

    if (state().ctx->mainWindow != nullptr)
        SetFocus(state().ctx->mainWindow);
    if (e.QxTestCommitConfig() < 0) {
        // A refused configuration is dropped whole, with the record count, so that the engine's
        // record matches the one the dialog opened with.
        state().recordsCount = state().backup.SegmentCount;
        a = state().backup;
    } else {
        state().externalClockRate = a.SampleRate;
        const bool histogram = (a.Mode & kModeHistogram) != 0;
        // Sample size has no control in this dialog, so it is compared after the commit to notice
        // a change that came with it. A switch of histogram mode also calls for new buffers.
        if (a.SampleSize != state().backup.SampleSize || e.histogramMode != histogram)
            state().reallocate = true;
        if (state().reallocate) {
            e.histogramMode = histogram;
            if (histogram) {
                e.decimation = 1;
                e.magnification = 4;
            }
            // The old buffers are released first, so that old and new ones need not fit in memory
            // together.
            e.QxTestFreeBuffers();
            if (e.QxTestAllocBuffers() < 0) {
                e.host().message(
                    "Not enough memory for data buffers. The trigger depth is set back "
                    "to default value",
                    "QxTest+", kBoxPlain);
                a.Depth = 8192;
                a.TriggerHoldoff = 0;
                e.QxTestAllocBuffers();
            }
        }
    }
    state().reallocate = false;
    closeDialog(dialog, IDOK);
    e.QxTestRepaintStatus(kRepaintCommit);
    e.QxTestNormaliseSegmentRange();
    if (QxTestApplyTimeLock(*state().ctx->view, e))
        e.host().message("Viewstart is reset. TimeLock is unlocked.", "Jump To Position",
                         kBoxPlain);
}

// onModeChosen() may already have passed an edited record to the API, so restoring the engine's
// copy is not enough and the backup is sent as well.
void onCancel(HWND dialog) {
    QxTestEngine& e = eng();
    e.acquisition = state().backup;
    state().recordsCount = e.acquisition.SegmentCount;
    if (e.access().useApi())
        e.access().set(kParamAcquisition, &e.acquisition);
    state().reallocate = false;
    closeDialog(dialog, IDCANCEL);
}

} // namespace

// One shared instance; onOk() changes its ddc flag only when the first image is a DDC image.
QxTestExpertModes& expertModes() {
    static QxTestExpertModes m;
    return m;
}

intptr_t QxTestAcquisitionDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    DialogControls c(dialog);
    switch (msg) {
    case WM_INITDIALOG:
        state().ctx = reinterpret_cast<QxTestDialogContext*>(lParam);
        state().open = false;
        initialise(dialog, true);
        return TRUE;
    case WM_CLOSE:
        onCancel(dialog);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        QXACQUISITIONCONFIG& a = eng().acquisition;
        switch (id) {
        case IDOK:
            onOk(dialog, c);
            return TRUE;
        case IDCANCEL:
            onCancel(dialog);
            return TRUE;
        case kSwAveraging:
            if (c.checked(kSwAveraging)) {
                c.check(kExpert1, false);
                c.check(kExpert2, false);
                c.check(kHistogram, false);
            }
            return TRUE;
        case kHistogram:
            if (c.checked(kHistogram)) {
                // Histogram is written to the live record as soon as it is clicked, and Cancel
                // undoes it through the backup. onOk() sets the bit again from the box, which also
                // covers the case where another option has cleared the box in the meantime.
                a.Mode |= kModeHistogram;
                c.check(kSwAveraging, false);
                c.check(kExpert1, false);
                c.check(kExpert2, false);
            } else {
                a.Mode &= ~kModeHistogram;
            }
            return TRUE;
        case kExpert1:
        case kExpert2:
            onExpertChecked(c, id);
            return TRUE;
        case kReferenceClock:
            if (c.checked(kReferenceClock))
                c.enable(kExternalClock, false);
            else
                c.enable(kExternalClock, (eng().features & 1) != 0);
            return TRUE;
        case kModeCombo:
            // A combo box sends other notifications too, such as opening its list; only a changed
            // selection may rebuild the dialog.
            if (code == CBN_SELCHANGE)
                onModeChosen(dialog, c);
            return TRUE;
        case kExternalClock:
            onExternalClock(dialog, c);
            return TRUE;
        case kMulrecBox:
            onMulrec(c);
            return TRUE;
        case kTimeoutBox:
            onTimeoutBox(c);
            return TRUE;
        default:
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

} // namespace zarn::qxtest
