#pragma once
// The model driver's system documents and buffer stages:
//   {"op":"new","class":"VTSystem","name":S,"args":[card]}  a system document bound to the
//       card, in the driver's offscreen main frame with one display;
//   {"op":"show","system":S}  the display shows a trace of every available channel;
//   {"op":"cycles","system":S,"count":K,"command":C[,"ms":T]}  sends C (32945 Continuous,
//       32944 One Shot), waits for K acquisition cycles that registered a stage (at most T ms,
//       30000 by default), then Stop; answers "cycles": [{"key":[record,segment],
//       "stages":[{"channel":CH,"filled key":[record,segment]}]}], each stage's filled key as
//       it was when the cycle's wait ended;
//   {"op":"request","obj":ST,"key":[record,segment],"ms":T}  the stage's RequestData;
//       answers "done": whether its done event was set within T ms;
//   {"op":"dump","obj":ST,"path":P}  writes the stage's samples as stored (records x length
//       x values per point, 32-bit little-endian) under the shared lock; answers "values".
// A stage ST is the part "CH.stage" of a channel CH: the stage the channel has at the time.

#include "scope/app/model/helper/setup_ops.h"

#include <QJsonObject>
#include <memory>

class IDirectVelotraceBuffer;
class VTSystem;

// The driver's offscreen main frame with its display template, made on first use, and the
// links of the layers above the model that its system documents use.
class HelperSystems {
public:
    HelperSystems();
    ~HelperSystems(); // closes every system document still open
    HelperSystems(const HelperSystems&) = delete;
    HelperSystems& operator=(const HelperSystems&) = delete;

    // A system document for the card with one display; null when it cannot be made.
    VTSystem* Open(VTCard* card);
    // Closes every frame of the document, which deletes it; the card goes back to `system`.
    void Close(VTSystem* doc, VTSystemLink* system);
    // False when `op` is not a system or stage operation.
    bool Handle(const QString& op, const QJsonObject& request, HelperSetupAccess& access,
                QJsonObject& answer);

private:
    struct Impl;
    Impl& impl();
    std::unique_ptr<Impl> impl_;
};

// The fields of a stage: the base's and the scope stage's.
QJsonObject StageFields(IDirectVelotraceBuffer& stage, HelperSetupAccess& access);
