#pragma once
// The model driver's protocol: one JSON object per request line, one answer object each.
//   {"op":"new","class":C,"name":N,"args":[...]}      a constructor ("kind" for channels)
//   {"op":"call","obj":N,"fn":"VTChannel::GetSample","args":[...]}
//   {"op":"fields","obj":N} {"op":"kindof","obj":N,"class":C} {"op":"delete","obj":N}
//   {"op":"exception","class":C,"code":n,"args":[...]} {"op":"app","set":{...}}
// Answers carry "ok", the operation's own time "us", and "result", "out", "error", "int" or
// "exception" as they apply. The board, setup, signal-file and system operations are listed
// in card_ops.h, setup_ops.h, file_ops.h and system_ops.h; every channel CH has the part
// "CH.stage", its buffer stage, whose "fields" are those of the stage.

#include <QJsonObject>
#include <memory>

class ModelDriver {
public:
    ModelDriver();
    ~ModelDriver();
    QJsonObject Handle(const QJsonObject& request);

    struct State; // the objects by name and the stand-ins of the layers above the model

private:
    std::unique_ptr<State> state_;
};
