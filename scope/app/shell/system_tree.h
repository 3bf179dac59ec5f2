#pragma once
// The tree of what the application shows: every open system document, its time-domain
// displays and their visible traces, and in the watch window's tree the waveform parameters
// chosen for each trace. The item data tell the entries apart: 0 a system, the display, the
// channel's buffer object, the parameter object, and 1 and 2 the "Average" and "Deviation"
// of an averaged parameter. Entries that end without children are dropped, the others
// expanded.

#include "platform/ui/core/controls.h"

class VTApplication;
class VTParameterTree;

// Tree pictures of the application's list 2, by index: systems 14 and 15, displays 12 and
// 13, a channel its image number less 6 and less 5, parameters from 14 in pairs.
void FillSystemTree(CTreeCtrl& tree, VTApplication& app, bool withParameters);
// The same systems, displays and traces (without parameters) in the "New" dialog's
// measurement tree, each trace with its buffer and its display's range cookie.
void FillSystemTree(VTParameterTree& tree, VTApplication& app);
