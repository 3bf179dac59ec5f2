#pragma once
// The dialog templates of the signal-file dialogs, registered once in the program's resource
// table.

void VTRegisterFileDialogs();
