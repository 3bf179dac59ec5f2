#pragma once
// The stage of a sub-channel: the part of its source's record between a start and an end
// point, each found by a condition on the source waveform through the source's own point
// search.

#include "scope/app/model/producer_consumer.h"
#include "scope/app/model/sub_condition.h"

class VTSubBuffer : public VTPCBuffer {
public:
    // The conditions belong to the channel; the stage reads them at every pass.
    VTSubBuffer(const VTSubChannelCondition* start, const VTSubChannelCondition* finish,
                IDirectVelotraceBuffer* source);
    ~VTSubBuffer() override;

    bool Consume() override;
    bool AfterConsume() override;
    bool CheckLayout() override;
    bool SetupOutput() override;

private:
    bool FindPosition(IRange* range, int32_t ref, int32_t cond, int32_t count, bool isEnd,
                      double& position);

    const VTSubChannelCondition* startCondition_;
    const VTSubChannelCondition* endCondition_;
    int32_t startCount_ = 0, endCount_ = 0;
    int32_t startCond_ = 0, endCond_ = 0;
    int32_t startRef_ = 0, endRef_ = 0;
    int32_t startOffset_ = 0, endOffset_ = 0;
    int32_t sourceOffset_ = 0;
};
