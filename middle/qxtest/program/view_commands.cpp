/*
 * Turns window messages for the plot into calls on the engine and on the shared view state.
 * Characters and command ids change zoom, scroll position, segment or a device setting, and then a
 * repaint or a new transfer is requested where the change needs one. Painting reads the same state
 * back, so a command takes effect on screen through the next paint. The engine pointer can be
 * null, and each entry point that uses it tests it first. Ids not handled in the switch go on to
 * the tool commands.
 */
#include "middle/qxtest/program/view_commands.h"

#include "middle/qxtest/program/dialogs.h"
#include "middle/qxtest/program/paint.h"
#include "middle/qxtest/program/program.h"
#include "middle/qxtest/program/tool_dialogs.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/paint_dc.h"

#include <cstdio>

namespace zarn::qxtest {
namespace {

constexpr int32_t kDoCalibrate = 5;
constexpr int32_t kParamAddonReset = 45;
constexpr int32_t kParamAcCalib = 47;
constexpr int32_t kParamMsSyncPulse = 53;
constexpr int32_t kParamMsOffsetAdjust = 54;
constexpr int32_t kParamFirmwareVersion = 83;
constexpr int32_t kGetSelectorFirmware = 7;

constexpr const char* kStopChanging = "Stop acquisition before changing any parameters";

// Menu flags this part owns.
struct ViewFlags {
    bool msSyncPulse = false;
    // Starts on, so the first use of command 164 removes its check mark.
    bool msOffsetAdjust = true;
    bool acCalib = false;
    bool ignoreEtbs = false;
};
ViewFlags& flags() {
    static ViewFlags f;
    return f;
}

QxTestEngine* engine() {
    return shell().engine.get();
}

// Does nothing for a window without a menu.
void check(HWND hwnd, UINT id, bool on) {
    if (HMENU menu = GetMenu(hwnd))
        CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void redraw(QxTestEngine& e) {
    e.QxTestRepaintStatus(kRepaintWhole);
}

// Parameters 53 to 55 carry no data: the API gets a scratch record, the driver none.
void setEmpty(QxTestEngine& e, int32_t id) {
    uint32_t scratch[4] = {0, 0, 0, 0};
    e.access().set(id, e.access().useApi() ? scratch : nullptr);
}

// Asks the driver first and falls back to the versions held by the engine when that fails.
std::string firmwareText(QxTestEngine& e) {
    uint32_t versions[2] = {0, 0};
    if (e.access().get(kGetSelectorFirmware, kParamFirmwareVersion, versions) < 0) {
        const QX_FFT_FIRMWARE_INFO& f = e.firmwareInfo;
        const uint32_t mode = e.acquisition.Mode;
        // The expert version is chosen by mode bit, and 0x40000000 wins if both bits are set. With
        // neither set the base board's version is shown.
        versions[0] = (mode & 0x40000000u)   ? f.Expert1FirmwareVersion
                      : (mode & 0x80000000u) ? f.Expert2FirmwareVersion
                                             : f.BaseBoardFirmwareVersion;
        versions[1] = f.AddonFirmwareVersion;
    }
    // A version packs four fields of 5, 9, 8 and 10 bits from the top down. 0x08080C04 splits into
    // 1, 2, 3 and 4 and prints as 01.02.03.04.
    auto parts = [](uint32_t v) {
        return std::array<unsigned, 4>{v >> 27, (v >> 18) & 0x1FF, (v >> 10) & 0xFF, v & 0x3FF};
    };
    const auto b = parts(versions[0]), a = parts(versions[1]);
    char text[160];
    std::snprintf(text, sizeof text,
                  "Baseboard fpga\t%02d.%02d.%02d.%02d\n\nAddonboard fpga\t%02d.%02d.%02d.%02d\n",
                  b[0], b[1], b[2], b[3], a[0], a[1], a[2], a[3]);
    return text;
}

// A refusal is reported to the user, while an unchanged type ends silently. The three menu marks
// move only after the engine has accepted the type, so they keep matching it.
void chooseTransferType(HWND hwnd, QxTestEngine& e, uint16_t type) {
    const QxTestTypeChoice choice = QxTestChooseTransferType(e, type);
    if (choice == QxTestTypeChoice::Refused)
        showMessage(hwnd, "Stop acquisition before changing Transfer Type", "QxTest+",
                    kBoxInformation);
    if (choice != QxTestTypeChoice::Chosen)
        return;
    check(hwnd, 139, type == kTransferSynchronous);
    check(hwnd, 125, type == kTransferAsynchronous);
    check(hwnd, 129, type == kTransferSlave);
}

// Each call flips the one flag, which is shared by both engine numbers: the first call sends mode
// 2, the next sends mode 0 and clears both marks.
void acCalibrate(HWND hwnd, QxTestEngine& e, uint16_t engineNumber) {
    flags().acCalib = !flags().acCalib;
    // The fields add up to 4 + 2 + 2 + 4 + 4 = 16 bytes without padding, which is the value in
    // size. A changed field needs a changed size.
    struct {
        uint32_t size = 16;
        uint16_t engine;
        uint16_t reserved = 0;
        uint32_t mode;
        uint32_t reserved2 = 0;
    } record{16, engineNumber, 0, flags().acCalib ? 2u : 0u, 0};
    e.access().set(kParamAcCalib, &record);
    check(hwnd, 201, flags().acCalib && engineNumber == 1);
    check(hwnd, 202, flags().acCalib && engineNumber == 2);
}

// Steps in a ring. With segments 1 to 4, forward from 4 gives 1 and back from 1 gives 4. Taking
// last as at least first keeps the ring valid when segmentLast is smaller.
void stepSegment(QxTestEngine& e, int direction) {
    const uint32_t first = e.segmentFirst, last = std::max(e.segmentFirst, e.segmentLast);
    if (direction > 0)
        e.segmentCurrent = e.segmentCurrent >= last ? first : e.segmentCurrent + 1;
    else
        e.segmentCurrent = e.segmentCurrent <= first ? last : e.segmentCurrent - 1;
    // In continuous mode just the number changes here and no transfer is started.
    if (!e.continuous)
        e.QxTestTransferAfterCapture(true);
}

// Refuses during continuous capture, because the dialogs write into the engine's live
// configuration. The display is stopped before the dialog opens.
void openConfigDialog(HWND hwnd, QxTestEngine& e, UINT dialog, DLGPROC proc, const char* refusal) {
    if (e.continuous) {
        showMessage(hwnd, refusal, "QX_test", kBoxPlain);
        return;
    }
    e.stopDisplay = true;
    // May live on the stack, since DialogBoxParam returns only after the dialog has ended.
    QxTestDialogContext context{&e, &viewState(), hwnd};
    DialogBoxParam(configDialogModule(), MAKEINTRESOURCE(dialog), hwnd, proc,
                   reinterpret_cast<LPARAM>(&context));
}

} // namespace

void paintOnce(HWND hwnd);

void QxTestCreateView(HWND) {
    gdi().create();
}

void QxTestDestroyMarkerPen() {
    gdi().deleteMarkerPen();
}

void QxTestDestroyView() {
    gdi().deleteMarkerPen();
    gdi().deleteRest();
}

void QxTestOnPaint(HWND hwnd) {
    // A repaint asked for while the plot pumps between bands is done once this one ends.
    static bool painting = false;
    static bool again = false;
    if (painting) {
        again = true;
        // Without this the update region would stay invalid and Windows would keep sending
        // WM_PAINT while the outer paint is still running.
        ValidateRect(hwnd, nullptr);
        return;
    }
    painting = true;
    paintOnce(hwnd);
    painting = false;
    // Several requests during one paint lead to a single further paint.
    if (again) {
        again = false;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

void paintOnce(HWND hwnd) {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even without an engine, since they are what clears the update
    // region.
    HDC hdc = BeginPaint(hwnd, &ps);
    CDC* dc = CDC::FromHandle(hdc);
    QxTestEngine* e = engine();
    if (dc != nullptr && e != nullptr) {
        RECT client{};
        GetClientRect(hwnd, &client);
        // When the invalid area starts inside the strip at the bottom, the plot above needs no
        // drawing.
        const bool statusOnly =
            ps.rcPaint.top >= client.bottom - kStatusStripPixels && ps.rcPaint.bottom > 0;
        QxTestPaintPlot(*dc, client, *e, viewState(), gdi(), statusOnly,
                        [] { return QxTestPumpUntilCommand() != 0; });
    }
    EndPaint(hwnd, &ps);
}

// True means the key was taken, also when there is no engine or the zoom is at its limit. The
// repaint is asked for only after a real change.
bool QxTestOnChar(HWND hwnd, UINT character) {
    if (character != '*' && character != '/' && character != '+' && character != '-')
        return false;
    QxTestEngine* e = engine();
    if (e == nullptr)
        return true;
    RECT client{};
    // The client width limits how far '-' may zoom out.
    GetClientRect(hwnd, &client);
    if (QxTestZoomKey(viewState(), *e, char(character), client.right))
        redraw(*e);
    return true;
}

// Returns false without an engine, so the caller can treat the id as not handled.
bool QxTestOnViewCommand(HWND hwnd, UINT id) {
    QxTestEngine* ep = engine();
    if (ep == nullptr)
        return false;
    QxTestEngine& e = *ep;
    QxTestViewState& v = viewState();
    switch (id) {
    case kCmdPersistOn:
        v.persistence = 1;
        return true;
    case kCmdPersistOff:
        v.persistence = 0;
        return true;
    case kCmdHome:
    case kCmdEnd:
    case kCmdToTrigger:
        if (QxTestScroll(v, e, id))
            redraw(e);
        return true;
    case kCmdPageLeft:
    case kCmdPageRight:
    case kCmdFarLeft:
    case kCmdFarRight:
    case kCmdStepLeft:
    case kCmdStepRight:
        // Unlike the three jumps above, these moves ask for no repaint during continuous capture.
        // The new position is stored all the same.
        if (QxTestScroll(v, e, id) && !e.continuous)
            redraw(e);
        return true;
    case 183:
    case 184:
        stepSegment(e, id == 183 ? 1 : -1);
        return true;
    case 218:
    case 219:
        // Moves the start by one and transfers again, as the data already held was read with the
        // old offset.
        e.transferStartOffset += id == 218 ? 1 : -1;
        e.QxTestTransferAfterCapture(true);
        return true;
    case 149:
        if (e.continuous)
            showMessage(hwnd, kStopChanging, "QX_test", kBoxPlain);
        else
            e.access().doAction(kDoCalibrate);
        return true;
    case 171:
        v.envelopeTicks = !v.envelopeTicks;
        return true;
    case 209:
        e.QxTestReadBackConfig();
        e.QxTestFreeBuffers();
        e.QxTestAllocBuffers();
        return true;
    case 139:
        chooseTransferType(hwnd, e, kTransferSynchronous);
        return true;
    case 125:
        chooseTransferType(hwnd, e, kTransferAsynchronous);
        return true;
    case 129:
        chooseTransferType(hwnd, e, kTransferSlave);
        return true;
    case 182:
        v.connectDots = !v.connectDots;
        check(hwnd, 182, v.connectDots);
        redraw(e);
        return true;
    case 157: {
        uint32_t zero = 0;
        // The API receives a zeroed word and the driver a null pointer.
        e.access().set(kParamAddonReset, e.access().useApi() ? &zero : nullptr);
        return true;
    }
    case 152:
        showMessage(nullptr, firmwareText(e), "Info", kBoxPlain);
        return true;
    case 156:
        if (e.continuous) {
            showMessage(hwnd, "Stop acquisition before changing Transfer Type", "QxTest+",
                        kBoxInformation);
            return true;
        }
        // The running work is aborted before the device is set up again. The entry point may be
        // absent, hence the test.
        e.QxTestAbort(0);
        if (e.access().api().reInitialize != nullptr)
            e.access().api().reInitialize(-1);
        return true;
    case 161:
        setEmpty(e, kParamMsSyncPulse);
        // Switching on sends the parameter, transfers the first segment and sends the parameter
        // again. Switching off sends it once.
        if (!flags().msSyncPulse) {
            e.QxTestTransferFirstSegment();
            setEmpty(e, kParamMsSyncPulse);
        }
        flags().msSyncPulse = !flags().msSyncPulse;
        check(hwnd, 161, flags().msSyncPulse);
        return true;
    case 164:
        setEmpty(e, kParamMsOffsetAdjust);
        flags().msOffsetAdjust = !flags().msOffsetAdjust;
        check(hwnd, 164, flags().msOffsetAdjust);
        return true;
    case kMenuExtTrigCalib:
        e.QxTestSetExtTrigCalib(!e.extTrigCalib);
        return true;
    case 181:
        e.resetThenAcquire = !e.resetThenAcquire;
        // Counting starts afresh at each switching on; switching off leaves the count as it was.
        if (e.resetThenAcquire)
            e.resetThenAcquireCount = 0;
        check(hwnd, 181, e.resetThenAcquire);
        return true;
    case kCmdBurstTransfer:
        e.burstTransfer = !e.burstTransfer;
        check(hwnd, kCmdBurstTransfer, e.burstTransfer);
        return true;
    case 193:
        flags().ignoreEtbs = !flags().ignoreEtbs;
        check(hwnd, 193, flags().ignoreEtbs);
        return true;
    case 201:
    case 202:
        acCalibrate(hwnd, e, id == 201 ? 1 : 2);
        return true;
    case 1250:
        openConfigDialog(hwnd, e, kAcquisitionDialog, QxTestAcquisitionDlgProc, kStopChanging);
        return true;
    case 1275:
        openConfigDialog(hwnd, e, kChannelDialog, QxTestChannelDlgProc,
                         "Stop acuisition before changing any parameters");
        return true;
    case 1300:
        openConfigDialog(hwnd, e, kTriggerDialog, QxTestTriggerDlgProc, kStopChanging);
        return true;
    default:
        return QxTestOnToolCommand(hwnd, e, v, id);
    }
}

} // namespace zarn::qxtest
