/*
 * Fills the module's resource table with what the main frame looks up by number: strings, the
 * menu, the accelerators and the icon. One entry point runs the steps once per process, and later
 * calls do nothing. The steps share only the table they are handed and don't build on each other's
 * results. Menu items, keys and strings meet only through the command numbers, so a new command
 * needs the same number in each of them that it uses.
 */
#include "scope/app/shell/frame/frame_resources.h"

#include "platform/ui/core/resources.h"
#include "scope/app/shell/frame/frame_ids.h"

#include <QIcon>
#include <QImage>
#include <QPainter>

using namespace vtframe;

namespace {
// Command texts hold two parts split by a newline: in the MFC manner the first is the status-bar
// prompt and the second the tool tip. For 32944 that gives "Capture one record" and "One Shot".
// Entries without a newline have just the one text.
void addCommandTexts(zarn::ui::ResourceTable& r) {
    struct Text {
        UINT id;
        const char* text;
    };
    // The texts 33048, 33051, 33067, 33076, 33057 and 33066 are the ones statePane picks from, so
    // a state added there needs its text here. 447 is a printf pattern and takes a single int.
    static const Text texts[] = {
        {32922, "Load a channel from a signal file\nLoad Channel"},
        {32927, "Save the current channel to a signal file\nSave Channel"},
        {57607, "Print the active display\nPrint"},
        {32944, "Capture one record\nOne Shot"},
        {32945, "Capture continuously\nContinuous"},
        {32943, "Stop the capture\nStop"},
        {32976, "Force a trigger\nForce Trigger"},
        {32974, "Abort the capture\nAbort"},
        {32924, "Align the trigger to the left\nTrigger Left Align"},
        {32925, "Align the trigger to the center\nTrigger Center Align"},
        {32926, "Align the trigger to the right\nTrigger Right Align"},
        {32910, "Zoom in\nZoom In"},
        {32911, "Zoom out\nZoom Out"},
        {33161, "Zoom into the deep memory\nDeep Memory Zoom"},
        {32935, "Arrange the channels\nArrange Channels"},
        {32934, "Overdraw the traces\nOverdraw Mode"},
        {32964, "Erase the display\nErase display"},
        {32991, "New math, averaged or sub-channel\nMath/Averaging/SubChannel"},
        {32971, "New FFT view\nFFT"},
        {32973, "Extended math\nExtended math"},
        {33019, "Waveform parameters\nWaveform Parameters"},
        {32972, "Play back an autosave\nAutoSave playback"},
        {32957, "Align records to 1\nAlign Records to 1"},
        {32953, "Run the multiple record player\nRun Multiple Record Player"},
        {32979, "Play the records continuously\nContinuous play of multiple records"},
        {32954, "Pause the multiple record player\nPause Multiple Record Player"},
        {32956, "Previous record\nPrevious Record"},
        {32955, "Next record\nNext Record"},
        {32936, "Cursor 1\nCursor 1"},
        {32940, "Cursor 2\nCursor 2"},
        {32942, "Track mode\nTrack Mode"},
        {32977, "Enable SuperRes\nSuperRes"},
        {32978, "Number of bits to use for SuperRes\nNumber of bits to use for SuperRes"},
        {5010, "Number of bits to use for SuperRes\nNumber of bits to use for SuperRes"},
        {57648, "Open another window for the active system\nNew Display"},
        {32937, "Full screen\nFull Screen"},
        {61705, "Command failed."},
        {33056, "Cannot load channel."},
        {447, "%2d bits"},
        {449, "Math..."},
        {33023, "Edit waveform parameters"},
        {33048, "Triggered"},
        {33051, "Waiting"},
        {33067, "Arming"},
        {33076, "Transferring"},
        {33057, "Stop"},
        {33066, "Ready"},
        {33055, "Timebase: "},
        {33054, "M.Pos: "},
        {33004, "Trigger"},
        {33005, "Depth"},
        {33023, "Edit waveform parameters"},
        {59137, "CAP"},
        {59138, "NUM"},
        {59139, "SCRL"},
    };
    for (const Text& t : texts)
        r.addString(t.id, t.text);
}

// The ampersand marks the mnemonic letter, and the text after the tab only shows the shortcut. The
// key itself works through the accelerator table, so a change such as a new key for "Ctrl+1" on
// 32944 has to be made in both places.
void addMenu(zarn::ui::ResourceTable& r) {
    using M = MenuItemTemplate;
    r.addMenu(
        IDR_MAINFRAME,
        {M::submenu("&File",
                    {M::item("S&ave Setup...\tCtrl+E", 32966),
                     M::item("L&oad Setup...\tCtrl+L", 32967), M::separator(),
                     M::item("&Load Channel...\tCtrl+O", 32922),
                     M::item("&Save Channel...\tCtrl+S", 32927), M::separator(),
                     M::item("P&rint Setup...", 57606), M::item("&Print...\tCtrl+P", 57607),
                     M::item("Print Pre&view", 57609), M::separator(), M::item("E&xit", 57665)}),
         M::submenu("&View",
                    {M::item("F&ull Screen", 32937), M::separator(), M::item("&Systems", 32930),
                     M::item("&Displays", 32932), M::item("&Channels", 32931),
                     M::item("&Info View", 32959), M::item("&Toolbar", 32960)}),
         M::submenu("&Capture",
                    {M::item("&One Shot\tCtrl+1", 32944), M::item("&Continuous\tCtrl+U", 32945),
                     M::item("&Stop\tCtrl+K", 32943), M::item("&Force Trigger\tCtrl+F", 32976),
                     M::item("&Abort\tCtrl+A", 32974), M::separator(),
                     M::item("A&utoSave Setup...", 32968)}),
         M::submenu("&Tools",
                    {M::item("&Math ...", 32970), M::item("&SubChannel...", 32992),
                     M::item("&Averaged channel ...", 32993), M::item("&FFT...", 32971),
                     M::item("&Extended Math...", 32973), M::item("A&utoSave play back ...", 32972),
                     M::item("S&plitFile play back ...", 33138), M::separator(),
                     M::item("&Waveform Parameters ...", 33019), M::separator(),
                     M::item("P&references ...", 32975)}),
         M::submenu("&Window",
                    {M::item("&New Display", 57648), M::item("&Cascade", 57650),
                     M::item("Tile &Horizontally", 57651), M::item("&Tile Vertically", 57652),
                     M::separator(), M::item("&Left Bar", 32938), M::item("&Status Bar", 32939)}),
         M::submenu("&Help",
                    {M::item("&Help Topics", 57667), M::item("&About Velotrace", 57664)})});
}

// Binds keys to command numbers independently of the menu. Some commands have a key but no menu
// item, such as 33171 on Shift+F6 and the scroll commands 33146 to 33149, and 32945 has two keys,
// Ctrl+U and Shift+F5.
void addAccelerators(zarn::ui::ResourceTable& r) {
    // Each combination has FVIRTKEY, so the key is a virtual-key code and not a character. Letters
    // must therefore be written in upper case, as a lower-case letter has the code of another key.
    // Modifiers have to match exactly, which lets Alt+O, Ctrl+O and Ctrl+Alt+O send 32934, 32922
    // and 33154.
    constexpr BYTE V = FVIRTKEY, C = FVIRTKEY | FCONTROL, S = FVIRTKEY | FSHIFT,
                   A = FVIRTKEY | FALT, CA = FVIRTKEY | FCONTROL | FALT,
                   SA = FVIRTKEY | FSHIFT | FALT;
    // Function-key codes are consecutive and n counts from 1, so F(5) gives VK_F1 + 4, which is
    // VK_F5. The cast brings the int sum back to the 16-bit key type.
    auto F = [](int n) { return WORD(VK_F1 + n - 1); };
    // Ctrl with F1 to F4 runs against the numeric order: F1 sends 33143 and F2 33142, F3 sends
    // 33145 and F4 33144, so the odd key of each pair is the up command.
    r.addAccelerators(IDR_MAINFRAME, {{C, 'U', 32945},
                                      {S, F(5), 32945},
                                      {C, '1', 32944},
                                      {C, 'K', 32943},
                                      {C, 'F', 32976},
                                      {C, 'A', 32974},
                                      {S, F(6), 33171},
                                      {C, 'O', 32922},
                                      {C, 'S', 32927},
                                      {C, 'E', 32966},
                                      {C, 'L', 32967},
                                      {C, 'P', 57607},
                                      {V, F(1), 57670},
                                      {S, F(1), 57669},
                                      {C, 'C', 57634},
                                      {C, 'X', 57635},
                                      {C, 'V', 57637},
                                      {A, 'C', 32964},
                                      {A, 'A', 32935},
                                      {A, 'O', 32934},
                                      {CA, 'O', 33154},
                                      {CA, 'P', 32996},
                                      {C, F(5), 32970},
                                      {C, F(6), 32971},
                                      {C, F(7), 32992},
                                      {C, F(8), 32993},
                                      {C, F(9), 32973},
                                      {C, F(10), 33019},
                                      {V, F(10), 32975},
                                      {V, F(11), 57651},
                                      {V, F(12), 57652},
                                      {A, WORD(VK_HOME), 32925},
                                      {A, WORD(VK_END), 32925},
                                      {C, F(1), 33143},
                                      {C, F(2), 33142},
                                      {C, F(3), 33145},
                                      {C, F(4), 33144},
                                      {C, WORD(VK_LEFT), 33148},
                                      {C, WORD(VK_RIGHT), 33149},
                                      {SA, WORD(VK_HOME), 33146},
                                      {SA, WORD(VK_END), 33147}});
}

// The frame's icon: a small trace on a dark screen.
QIcon frameIcon() {
    // RGB32 has no transparency, so the icon is an opaque 32 by 32 square.
    QImage image(32, 32, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the fill has to come before the drawing.
    image.fill(QColor(0, 0, 64));
    QPainter p(&image);
    p.setPen(QPen(QColor(0, 255, 0), 2));
    // Each line starts where the last one ended, which makes one trace from x 2 to 30. y grows
    // downwards, so (14, 6) is the peak and (18, 26) the dip.
    p.drawLine(2, 20, 10, 20);
    p.drawLine(10, 20, 14, 6);
    p.drawLine(14, 6, 18, 26);
    p.drawLine(18, 26, 22, 14);
    p.drawLine(22, 14, 30, 14);
    // QPixmap needs the GUI application object, so the first registration must wait until that
    // exists.
    return QIcon(QPixmap::fromImage(image));
}
} // namespace

void registerFrameResources() {
    // The lambda runs while the static is initialised, which C++ does once even when threads race
    // here. Were a step to throw, the static would stay unset and the next call would run all the
    // steps again.
    static const bool registered = [] {
        auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
        addCommandTexts(r);
        addMenu(r);
        addAccelerators(r);
        r.addIcon(IDR_MAINFRAME, frameIcon());
        return true;
    }();
    (void)registered;
}
