#pragma once
// The converter's dialogs, strings and icon, by their resource numbers.

#include "platform/ui/win_types.h"

namespace zarn::fileconvert::ids {

inline constexpr UINT kAboutDialog = 100, kSigPage = 129, kAsciiPage = 131, kIcon = 128;
inline constexpr UINT kAboutButton = 1001, kExitButton = 1003, kVersionText = 1057;

// "Sig File" page
inline constexpr UINT kSigInputButton = 1038, kSigOutputButton = 1039, kSigInput = 1040,
                      kSigOutput = 1042, kTimeBase = 1050, kDecimalRadio = 1051, kHexRadio = 1052,
                      kVoltsRadio = 1053, kSigConvert = 1045, kSigResults = 1056;

// "ASCII File" page
inline constexpr UINT kBatch = 1090, kAsciiInputButton = 1031, kAsciiInput = 1032,
                      kMaskLabel = 1054, kMask = 1035, kPathButton = 1096, kFolder = 1038,
                      kCheckBatch = 1097, kBatchStatus = 1098, kAsciiOutputButton = 1033,
                      kAsciiOutput = 1034, kFromHeader = 1061, kCustomize = 1062,
                      kHeaderStatus = 1099, kSize1 = 1093, kSize2 = 1094, kSize4 = 1095,
                      kResolution = 1100, kOffset = 1101, kRange = 1102, kRate = 1103,
                      kTrigger = 1081, kDcOffset = 1082, kAsciiConvert = 1041, kAsciiResults = 1055;

} // namespace zarn::fileconvert::ids

namespace zarn::fileconvert {
// Registers the dialogs, the converter's strings and the icon with the program's resources.
void registerConverterResources();
} // namespace zarn::fileconvert
