#pragma once
// The autosave set-up group "AutoSave": the five values of an autosave run, declared unset
// in this order: "Path" (text), "Prefix" (text), "InterSampleDelay" (signed, milliseconds),
// "Records" (unsigned, acquisitions) and "Channels" (channel names joined by ",").

#include "scope/app/model/setting_values.h"

namespace velotrace::shell {

class VTAutoSaveSetup : public VTCompositeSettingValue {
public:
    VTAutoSaveSetup();
};

} // namespace velotrace::shell
