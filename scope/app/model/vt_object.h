#pragma once
// The root of the scope application's model: every card, channel, trace, trigger and
// parameter is a VTObject with the framework's run-time class and the icon index the
// property bars show.

#include "platform/ui/core/object.h"

#include <cstdint>

class VTObject : public CObject {
    DECLARE_SERIAL(VTObject)
public:
    VTObject() = default; // ImageIndex stays unset, as the constructors of the kinds set it
    ~VTObject() override = default;

    int32_t ImageIndex;
};

// One measurement parameter of a channel, by its identifier.
class VTParameter : public VTObject {
    DECLARE_SERIAL(VTParameter)
public:
    VTParameter() = default; // identifier unset
    explicit VTParameter(int32_t id) : Id(id) {}

    int32_t Id;
};

class VTCard;

// A trigger of a card: the card, its source and one further word that starts at 0. It has no
// run-time class of its own.
class VTTrigger : public VTObject {
public:
    VTTrigger(VTCard* card, int32_t source) : Card(card), Source(source), Reserved(0) {}

    VTCard* Card;
    int32_t Source;
    int32_t Reserved;
};

// The archive extraction of the three creatable classes: throws CArchiveException (badClass)
// for an object of another class.
CArchive& operator>>(CArchive& ar, VTObject*& object);
CArchive& operator>>(CArchive& ar, VTParameter*& object);
class VTChannel;
CArchive& operator>>(CArchive& ar, VTChannel*& object);
