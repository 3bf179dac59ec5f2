#pragma once
// The application's resources: the document string, titles, the main menu and its keys.

// Registers them once for the module the shell is linked into.
void registerShellResources();
