#pragma once
// The model driver's operations on the board side:
//   {"op":"system","bits":b,"index":i}  initializes the acquisition API once and answers the
//       "handle" of the next free system of b sample bits (0: any) at index i, locked for
//       this process;
//   {"op":"capture","card":c,"ms":t}  starts the card's capture thread if needed, runs one
//       shot, asks for a new record pair and waits at most t ms: answers "done", the
//       card's "status" and the "key" [record, segment] it asked the control for;
//   {"op":"raw","card":c,"channel":n,"segment":s,"start":a,"length":l}  what the driver's
//       transfer gives for that request: "start", "length" and the stored values "raw"
//       (unsigned, from the actual start).

#include "scope/app/model/helper/setup_ops.h"

bool HandleCardOperation(const QString& op, const QJsonObject& request, HelperSetupAccess& access,
                         QJsonObject& answer);

class VTCaptureConfig;
class ChannelAutoSaveInfo;
// The fields of a capture configuration (its records by their field names) and of an
// autosave record.
QJsonObject CaptureConfigFields(const VTCaptureConfig& config);
QJsonObject AutoSaveFields(const ChannelAutoSaveInfo& record);
