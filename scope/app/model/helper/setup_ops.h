#pragma once
// The model driver's setup operations:
//   {"op":"save-setup","path":P,"root":R,"items":[...]}
//   {"op":"load-setup","path":P,"root":R,"items":[...],"answers":[...]}
// with items {"card":c}, {"channel":ch,"index":i} and {"trace":t}: a configuration on the
// setup file P with the root group R. A save runs each item's save under R, then the save of
// the configuration; a load declares each item's groups, loads the file, then runs each
// item's restore, the refusals answered by `answers` in order (then 0, keep the value). Both
// answer "texts" (the progress texts in order), "errors" ([text, group] each) and "results".

#include <QJsonObject>
#include <QJsonValue>
#include <functional>
#include <string>
#include <vector>

class VTCard;
class VTChannel;
class VTSystemLink;

struct HelperSetupAccess {
    // The object of that name and class; throws when there is none.
    std::function<void*(const std::string& name, const char* cls)> find;
    // A channel a restore built: the helper owns it from now on; answers its name.
    std::function<QJsonValue(VTChannel* channel)> adopt;
    // The channels of the helper's system, in the order they were made.
    std::function<std::vector<VTChannel*>()> channels;
    VTSystemLink* system = nullptr;
    // The name of an object (a new "#n" name for one the driver has not named yet); null for
    // a null object.
    std::function<QJsonValue(const void* object, const char* cls)> nameOf;
};

// False when `op` is not a setup operation.
bool HandleSetupOperation(const QString& op, const QJsonObject& request, HelperSetupAccess& access,
                          QJsonObject& answer);
