#pragma once
// Makes the channels' derived stages (math, sub-channel, averaged) from the chain stages.

class VTDerivedStageFactory;

// The chain's factory: the one every channel uses unless another is set.
VTDerivedStageFactory* VTChainStageFactory();

// Sets the chain's factory again for every channel built afterwards (after another was set).
void VTInstallChainStages();
