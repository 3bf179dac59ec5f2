/*
 * Builds the stages behind math, sub-channel and averaged channels, each fed from its source
 * channel's buffer. A missing source, or one without a buffer, gives null instead of a stage. One
 * stateless factory object serves all callers, while each stage is newly allocated and passes to
 * the caller.
 */
#include "scope/app/model/chain_factory.h"

#include "scope/app/model/average_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/math_stage.h"
#include "scope/app/model/sub_stage.h"

namespace {

class ChainStageFactory final : public VTDerivedStageFactory {
public:
    IDirectVelotraceBuffer* CreateMathStage(VTChannel* source1, VTChannel* source2,
                                            int32_t opcode) override {
        if (source1 == nullptr || source1->GetBuffer() == nullptr)
            return nullptr;
        // A null second source is passed on as a null buffer, since one-source operations have
        // none.
        return new VTMathBuffer(opcode, source1->GetBuffer(),
                                source2 != nullptr ? source2->GetBuffer() : nullptr);
    }
    IDirectVelotraceBuffer* CreateSubStage(VTChannel* source, const VTSubChannelCondition* start,
                                           const VTSubChannelCondition* finish) override {
        if (source == nullptr || source->GetBuffer() == nullptr || start == nullptr ||
            finish == nullptr)
            return nullptr;
        return new VTSubBuffer(start, finish, source->GetBuffer());
    }
    IDirectVelotraceBuffer* CreateAverageStage(VTChannel* source,
                                               const VTControlVertAvgInfo* settings) override {
        if (source == nullptr || source->GetBuffer() == nullptr)
            return nullptr;
        // Null settings mean default averaging, not a refusal.
        return new VTAvgBuffer(source->GetBuffer(), settings ? *settings : VTControlVertAvgInfo());
    }
};

} // namespace

VTDerivedStageFactory* VTChainStageFactory() {
    // Built on first use, so it is ready even for calls made during static initialisation.
    static ChainStageFactory factory;
    return &factory;
}

void VTInstallChainStages() {
    VTSetDerivedStageFactory(VTChainStageFactory());
}
