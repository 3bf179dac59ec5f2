#pragma once
// The stage of a math channel: sums, differences, products and quotients of two channels
// over the time both cover, and the derivative, integral, normalised correlation and
// convolution of one channel (with a window of a second), in integer arithmetic on the
// sources' 32-bit samples.

#include "scope/app/model/producer_consumer.h"

class VTMathBuffer : public VTPCBuffer {
public:
    // Codes 1 addition, 2 subtraction, 3 multiplication, 4 division, 5 derivative,
    // 6 integral, 7 normalised correlation, 8 convolution.
    VTMathBuffer(int32_t code, IDirectVelotraceBuffer* source1, IDirectVelotraceBuffer* source2);
    ~VTMathBuffer() override;

    bool SetOperation(int32_t code);
    int32_t Operation();
    // The longest source record the operation uses whole.
    static int64_t GetFixedLength(int32_t code);

    bool Consume() override;
    bool AfterConsume() override;
    bool CheckLayout() override;
    bool SetupOutput() override;

private:
    using Routine = bool (VTMathBuffer::*)();
    bool Combine();     // codes 1 to 4
    bool Derivative();  // 5
    bool Integral();    // 6
    bool Correlation(); // 7
    bool Convolution(); // 8
    IDirectVelotraceBuffer* First();
    IDirectVelotraceBuffer* Last();
    int32_t ToCode(int64_t v) const;

    Routine routine_ = nullptr;
    int64_t length1_ = 0;
    int64_t window_ = 0;
    int64_t shift_ = 0;
    int32_t code_ = 0;
};
