#pragma once
// How the main window shows the last capture: where the view starts, the vertical zoom,
// persistence and the drawing choices; and the zoom and scroll keys that change them. The
// magnification (pixels per sample) and decimation (samples per column) are the engine's.

#include "middle/qxtest/engine/engine.h"
#include "platform/ui/win_types.h"

#include <cstdint>

namespace zarn::qxtest {

struct QxTestViewState {
    uint32_t viewStart = 0;    // sample at the left edge (0: first pre-trigger sample)
    uint16_t verticalZoom = 1; // 1 to 4096
    // 0 erases before each paint, 1 never erases, above 1 erases once and counts down.
    uint16_t persistence = 0;
    bool connectDots = true;
    bool envelopeTicks = true;
    bool timeLock = false;
    double timeLockNs = 0;
};
QxTestViewState& viewState();

// Accelerator-only commands of the view.
inline constexpr UINT kCmdPersistOn = 114;
inline constexpr UINT kCmdPersistOff = 115;
inline constexpr UINT kCmdHome = 117;
inline constexpr UINT kCmdEnd = 118;
inline constexpr UINT kCmdPageLeft = 119;
inline constexpr UINT kCmdPageRight = 120;
inline constexpr UINT kCmdFarLeft = 124;
inline constexpr UINT kCmdFarRight = 123;
inline constexpr UINT kCmdStepLeft = 134;
inline constexpr UINT kCmdStepRight = 133;
inline constexpr UINT kCmdToTrigger = 136;

// "*", "/", "+" and "-": true when the view changed (the caller redraws).
bool QxTestZoomKey(QxTestViewState& v, QxTestEngine& e, char key, int clientRight);
// One of the scroll commands above: true when the view start moved.
bool QxTestScroll(QxTestViewState& v, QxTestEngine& e, UINT command);
// A soft (1) or hard (2) reset asked for from the menu: recorded for the poll while capturing,
// ignored while one is already pending, else done at once.
void QxTestRequestReset(QxTestEngine& e, uint32_t kind);

enum class QxTestTypeChoice { Unchanged, Refused, Chosen };
// One of the transfer type items: Refused in continuous mode (the caller says why),
// Unchanged for the type in use or the asynchronous type on a system without events.
QxTestTypeChoice QxTestChooseTransferType(QxTestEngine& e, uint16_t type);

// The time lock's view time from the view start.
void QxTestUpdateViewTime(QxTestViewState& v, const QxTestEngine& e);
// With the time lock on, moves the view start back to the locked time after a rate change;
// true when that time lies past the record, which unlocks and goes back to the start.
bool QxTestApplyTimeLock(QxTestViewState& v, const QxTestEngine& e);

} // namespace zarn::qxtest
