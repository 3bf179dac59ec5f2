// "Debug Trigger Cal", the modeless dialog whose address, level and gain go to the card before
// every capture while it is shown, and "Save EEPROM", which chooses the calibration items
// stored in the card's EEPROM.

#include "middle/qxtest/program/dialog_controls.h"
#include "middle/qxtest/program/tool_dialogs.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"

#include <cstdio>

namespace zarn::qxtest {
namespace {

// Runs two dialogs around the state shared through triggerCal(). The modeless calibration dialog
// registers a DialogPanel there when it opens, which gives other code access to its controls, and
// withdraws it when the window is destroyed. Showing the dialog or choosing another card or engine
// calls QxTestReadTriggerCal, while closing only hides it. The modal save dialog turns its check
// boxes into a word that QxTestSaveEeprom sends after OK. The engine must be in modelessContext()
// before the calibration dialog is created, because its handlers fetch it from there.
enum : int {
    kCard = 1093,
    kEngine = 1123,
    kLoadFromFile = 4,
    // A box's id minus 2000 is its bit in the EEPROM word, so the boxes cover bits 18 to 31.
    kFirstBox = 2018,
    kLastBox = 2031,
};

struct Range {
    int min, max;
};
// The level is unsigned with 12 bits; address and gain have the range of a signed byte.
Range rangeOf(int field) {
    return field == kCalLevel ? Range{0, 4095} : Range{-128, 127};
}

// Keeps nothing but the window handle and looks the controls up on every call, so it reflects what
// is on screen and must not outlive the window.
class DialogPanel final : public TriggerCalPanel {
public:
    explicit DialogPanel(HWND dialog) : dialog_(dialog) {}
    bool visible() const override {
        CWnd* w = CWnd::FromHandle(dialog_);
        return w != nullptr && w->IsWindowVisible();
    }
    uint8_t selectedCard() const override { return selected(kCard); }
    uint8_t selectedEngine() const override { return selected(kEngine); }
    int32_t field(int id) const override {
        return static_cast<int32_t>(DialogControls(dialog_).number(id));
    }
    void showField(int id, int32_t value) override { DialogControls(dialog_).setInt(id, value); }
    void selectFirst() override {
        DialogControls c(dialog_);
        c.select(kCard, 0);
        c.select(kEngine, 0);
    }
    void message(const std::string& text, const std::string& caption) override {
        toolMessage(dialog_, text, caption, 0);
    }

private:
    // The item data, not the list index, is the number, and it counts from 1 as filled in onOpen.
    // With nothing selected the answer is 1, the first entry.
    uint8_t selected(int id) const {
        DialogControls c(dialog_);
        const int index = c.selection(id);
        return static_cast<uint8_t>(index < 0 ? 1 : c.itemData(id, index));
    }
    HWND dialog_;
};

// This pointer owns the panel; triggerCal().panel only borrows it.
std::unique_ptr<DialogPanel>& panel() {
    static std::unique_ptr<DialogPanel> p;
    return p;
}

QxTestEngine& eng() {
    return *modelessContext().engine;
}

// The panel is registered and both lists are filled before the closing QxTestReadTriggerCal, so
// that call finds a complete dialog.
void onOpen(HWND dialog) {
    QxTestEngine& e = eng();
    triggerCal().eepromWord = kEepromKeepAll;
    panel() = std::make_unique<DialogPanel>(dialog);
    triggerCal().panel = panel().get();
    DialogControls c(dialog);
    char text[32];
    // A board count of 0 still lists one card, and the list is enabled only when there is a real
    // choice.
    const uint32_t boards = std::max<uint32_t>(1, e.systemInfo.BoardCount);
    for (uint32_t k = 1; k <= boards; ++k) {
        std::snprintf(text, sizeof text, "Card #%u", k);
        c.addItem(kCard, text, intptr_t(k));
    }
    c.select(kCard, 0);
    c.enable(kCard, boards > 1);
    for (uint32_t k = 1; k <= e.systemInfo.TriggerMachineCount; ++k) {
        std::snprintf(text, sizeof text, "Engine #%u", k);
        c.addItem(kEngine, text, intptr_t(k));
    }
    c.select(kEngine, 0);
    // The arrows only give their direction; the fields keep the values.
    for (int id : {1073, 1074, 1075})
        if (auto* arrows = dynamic_cast<CSpinButtonCtrl*>(CWnd::FromHandle(c.item(id)))) {
            arrows->SetRange32(-1000000, 1000000);
            arrows->SetPos32(0);
        }
    QxTestReadTriggerCal(e, 1, 1, false, true);
}

// Works from the number in the edit field, so a typed value is the starting point of the next
// step.
void onStep(HWND dialog, int field, int delta) {
    DialogControls c(dialog);
    const Range r = rangeOf(field);
    // A level of 100 with a delta of 1 becomes 99. A level of 1 becomes 0, which meets the
    // minimum, and so shows 4095; an address of -127 likewise goes to 127.
    int64_t v = c.number(field) - delta;
    // Either end shows the maximum.
    if (v >= r.max || v <= r.min)
        v = r.max;
    c.setInt(field, v);
}

void loadProfile(HWND dialog) {
    zarn::ui::FileDialogOptions options;
    options.title = "Open Calibration File";
    options.filter = "Signal Files (*.txt)|*.txt||";
    options.initialName = "Trigger Calibration.txt";
    options.defaultExt = "txt";
    options.flags = 0x806;
    CWnd* wnd = CWnd::FromHandle(dialog);
    const std::optional<QString> chosen =
        zarn::ui::chooseOpenFile(wnd != nullptr ? wnd->widget() : nullptr, options);
    if (!chosen)
        return;
    QxTestTriggerCalibration(eng(), chosen->toStdString());
}

// ---- Save EEPROM

uint32_t& chosenWord() {
    // DialogBoxParam hands back only the closing code, so the word travels from the dialog
    // procedure to QxTestSaveEeprom through this static.
    static uint32_t word = kEepromKeepAll;
    return word;
}

// Odd ids are the "1" boxes and even ids the "0" boxes. The callers pass true and false to set,
// false and true to preserve, and false twice to clear.
void setAll(HWND dialog, bool write, bool keep) {
    DialogControls c(dialog);
    for (int id = kFirstBox; id <= kLastBox; ++id)
        c.check(id, (id % 2 == 1) ? write : keep);
}

} // namespace

intptr_t QxTestTriggerCalDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        onOpen(dialog);
        return TRUE;
    case WM_SHOWWINDOW:
        // wParam is nonzero when the window is being shown. Each showing starts again from the
        // keep-all word, so an earlier one is not carried over.
        if (wParam != 0) {
            triggerCal().eepromWord = kEepromKeepAll;
            QxTestReadTriggerCal(eng(), 0, 0, true, true);
        }
        return FALSE;
    case WM_DESTROY:
        // The borrowed pointer is withdrawn before the panel is freed, and only if it is still
        // this one.
        if (triggerCal().panel == panel().get())
            triggerCal().panel = nullptr;
        panel().reset();
        if (modelessSlots().triggerCal == dialog)
            modelessSlots().triggerCal = nullptr;
        return FALSE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header == nullptr || header->code != UDN_DELTAPOS)
            return FALSE;
        const auto* change = reinterpret_cast<const NMUPDOWN*>(header);
        const int buddy = int(header->idFrom) - 3; // 1073 -> 1070 ...
        if (buddy >= kCalAddress && buddy <= kCalGain)
            onStep(dialog, buddy, change->iDelta);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kCard:
        case kEngine:
            // The lists' other notifications are accepted without a reread.
            if (HIWORD(wParam) == CBN_SELCHANGE)
                QxTestReadTriggerCal(eng(), 0, 0, true, false);
            return TRUE;
        case IDOK:
            return TRUE; // Enter does nothing here
        case IDCANCEL:
            // The window and its slot survive, so the next toggle shows the same dialog again.
            ShowWindow(dialog, SW_HIDE);
            return TRUE;
        case kLoadFromFile:
            loadProfile(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// The context is filled first because WM_INITDIALOG arrives during CreateDialogParam, and onOpen
// already dereferences the engine.
void QxTestToggleTriggerCal(HWND mainWindow, QxTestEngine& engine) {
    QxTestModelessSlots& s = modelessSlots();
    modelessContext().engine = &engine;
    modelessContext().mainWindow = mainWindow;
    if (s.triggerCal == nullptr || !IsWindow(s.triggerCal)) {
        s.triggerCal = CreateDialogParam(configDialogModule(), MAKEINTRESOURCE(kTriggerCalDialog),
                                         mainWindow, QxTestTriggerCalDlgProc,
                                         reinterpret_cast<LPARAM>(&modelessContext()));
        if (s.triggerCal != nullptr)
            ShowWindow(s.triggerCal, SW_SHOW);
        return;
    }
    CWnd* w = CWnd::FromHandle(s.triggerCal);
    ShowWindow(s.triggerCal, w != nullptr && w->IsWindowVisible() ? SW_HIDE : SW_SHOW);
}

intptr_t QxTestSaveEepromDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    DialogControls c(dialog);
    switch (msg) {
    case WM_INITDIALOG:
        // Box 2018 shows bit 18 and box 2031 shows bit 31.
        for (int id = kFirstBox; id <= kLastBox; ++id)
            c.check(id, (triggerCal().eepromWord >> (id - 2000)) & 1);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id >= kFirstBox && id <= kLastBox) {
            // Ticking 2031 unticks 2030, and ticking 2018 unticks 2019. Unticking leaves the
            // partner alone, so both can be off, which stands for clearing the item.
            if (c.checked(id))
                c.check(id % 2 == 1 ? id - 1 : id + 1, false);
            return TRUE;
        }
        switch (id) {
        case 1151:
            setAll(dialog, true, false);
            return TRUE;
        case 1152:
            setAll(dialog, false, true);
            return TRUE;
        case 1153:
            setAll(dialog, false, false);
            return TRUE;
        case IDOK: {
            uint32_t bits = 0;
            // The unsigned 1u lets box 2031 set bit 31 without overflowing a signed int.
            for (int box = kFirstBox; box <= kLastBox; ++box)
                if (c.checked(box))
                    bits |= 1u << (box - 2000);
            chosenWord() = QxTestEepromWord(bits);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

// Without ask, the word held in triggerCal() is sent directly. With it, anything but OK returns
// before sending, so Cancel leaves the EEPROM alone.
void QxTestSaveEeprom(HWND window, QxTestEngine& engine, bool ask) {
    uint32_t word = triggerCal().eepromWord;
    if (ask) {
        QxTestDialogContext context{&engine, nullptr, window};
        if (DialogBoxParam(configDialogModule(), MAKEINTRESOURCE(kSaveEepromDialog), window,
                           QxTestSaveEepromDlgProc, reinterpret_cast<LPARAM>(&context)) != IDOK)
            return;
        word = chosenWord();
    }
    QxTestSendEepromWord(engine, word);
}

} // namespace zarn::qxtest
