#pragma once
// What the model calls of the layers above it: the system document, the display views and
// the property pages implement these small interfaces; the model never sees their classes.

#include <cstdint>

class VTObject;
class VTTrace;

// The system document that holds channels (view update hints and the update semaphore).
class VTSystemLink {
public:
    virtual ~VTSystemLink() = default;
    virtual void UpdateAllViews(int32_t hint, VTObject* object) = 0;
    // A visible trace of a live channel appeared (true) or went (false).
    virtual void CountVisibleTrace(bool visible) = 0;
    // Whether a channel of the system already carries this display number.
    virtual bool IsDisplayNumberUsed(int32_t number) const = 0;
};

// The display view that owns traces: its geometry and the redraws a trace asks for.
class VTDisplayLink {
public:
    virtual ~VTDisplayLink() = default;
    virtual int32_t Divisions() const = 0;
    virtual int32_t Height() const = 0;
    virtual int32_t Width() const = 0;
    virtual double LeftTime() const = 0;
    virtual double TimeSpan() const = 0;
    virtual double HighestPosition() const = 0;
    virtual double LowestPosition() const = 0;
    virtual bool HasWindow() const = 0;
    virtual void Redraw() = 0; // update, erase, invalidate
    virtual void Invalidate() = 0;
    virtual void UpdateVerticalScroll() = 0;
    virtual void UpdateVerticalExtent() = 0;
    virtual void RedrawLeftBar() = 0;
    // Clamps every trace so that its negated position lies within the extent limits.
    virtual void ClampTracePositions() = 0;
    // The trace styles page of this view shows the alignment shift.
    virtual void RefreshTraceStyles() = 0;
    // The cookie of the range the channel's buffer object keeps for this view.
    virtual int32_t Cookie() const = 0;
};

// A channel's page in the channel property bar; the channel owns and deletes it.
class VTChannelPage {
public:
    virtual ~VTChannelPage() = default;
    virtual void RefreshFromActiveDisplay() = 0;
    virtual void UpdatePositionText() = 0;
    virtual void SetInvertCheck(bool invert) = 0;
};

// The open source page of a card's first trigger.
class VTTriggerPage {
public:
    virtual ~VTTriggerPage() = default;
    // Recomputes the level text after the source channel's range changed.
    virtual void UpdateLevelText() = 0;
    // Reloads the page from its trigger (source, slope and level changed elsewhere).
    virtual void UpdateControls() = 0;
};
