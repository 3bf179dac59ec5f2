#pragma once
// Makes the channels' derived stages (math, sub-channel, averaged) from the chain stages.

// Installs the factory for every channel built afterwards; called once by the program.
void VTInstallChainStages();
