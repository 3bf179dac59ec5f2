#pragma once
// The main frame's resources: menu and accelerators 120, the tool-bar texts, the frame's
// messages and the logo pictures.

void registerFrameResources();
