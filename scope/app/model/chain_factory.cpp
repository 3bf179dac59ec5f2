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
        return new VTMathBuffer(opcode, source1->GetBuffer(),
                                source2 != nullptr ? source2->GetBuffer() : nullptr);
    }
    IDirectVelotraceBuffer* CreateSubStage(VTChannel* source, const VTSubsetCondition* start,
                                           const VTSubsetCondition* finish) override {
        const auto* s = dynamic_cast<const VTSubChannelCondition*>(start);
        const auto* f = dynamic_cast<const VTSubChannelCondition*>(finish);
        if (source == nullptr || source->GetBuffer() == nullptr || s == nullptr || f == nullptr)
            return nullptr;
        return new VTSubBuffer(s, f, source->GetBuffer());
    }
    IDirectVelotraceBuffer* CreateAverageStage(VTChannel* source,
                                               const VTAveragingSettings* settings) override {
        const auto* info = dynamic_cast<const VTControlVertAvgInfo*>(settings);
        if (source == nullptr || source->GetBuffer() == nullptr)
            return nullptr;
        return new VTAvgBuffer(source->GetBuffer(), info ? *info : VTControlVertAvgInfo());
    }
};

} // namespace

void VTInstallChainStages() {
    static ChainStageFactory factory;
    VTSetDerivedStageFactory(&factory);
}
