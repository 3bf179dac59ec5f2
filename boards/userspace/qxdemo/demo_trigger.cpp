#include "boards/userspace/qxdemo/demo_trigger.h"

#include "platform/system/clock.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zarn::qxdemo {

void CDemoTrigger::SetUp(const QXACQUISITIONCONFIG& acq,
                         const std::vector<QXCHANNELCONFIG>& channels, const QXTRIGGERCONFIG& first,
                         size_t generatorCount) {
    const int32_t source = first.Source;
    sourceIndex_ = source >= 1 && static_cast<size_t>(source) <= generatorCount ? source - 1 : -1;
    external_ = source == -1;
    holdoff_ = acq.TriggerHoldoff;
    delay_ = acq.TriggerDelay;
    condition_ = first.Condition;
    level_ = first.Level;
    // The level is a percentage of half the source's input range.
    if (external_)
        range_ = first.ExtRange;
    else if (source >= 1 && static_cast<size_t>(source) <= channels.size())
        range_ = channels[static_cast<size_t>(source - 1)].InputRange;
    else if (!channels.empty())
        range_ = channels.front().InputRange;
    else
        range_ = 2000;
}

double CDemoTrigger::RandomStartInstant() {
    const double base = (sys::tickCount() % 100000) / 1000.0;
    const double start = base + (sys::msvcRand() - 16383.5) / 32767.0 * 0.5;
    // The time axis begins at 0. In the first quarter second of a period the jitter can reach
    // below it; folded back, the start stays a random point as near the beginning, and no
    // trigger instant or time stamp of a record comes out negative.
    return std::abs(start);
}

double CDemoTrigger::Search(CBaseSignal* source, sync::Event& abort, sync::Event& force,
                            double timeoutSeconds, double startInstant) const {
    if (external_)
        return 0.0;
    double dt = 1.0 / 1e6;
    if (source != nullptr && source->SampleRate() > 0)
        dt = 1.0 / source->SampleRate();
    // The search never begins before the time axis: a hold-off committed negative (commit does
    // not validate) counts as none, as validation would make it, and a start before the axis
    // begins at its origin.
    const double t0 =
        std::max(0.0, static_cast<double>(std::max<int64_t>(holdoff_, 0)) * dt + startInstant);
    double t = t0;

    // A falling trigger is a rising one on the negated signal and the negated levels.
    const double sign = condition_ == 0 ? -1.0 : 1.0;
    const double rangeVolts = range_ / 2000.0;
    const double level = sign * level_ / 100.0 * rangeVolts;
    const double arming = level - sensitivity_ * rangeVolts / 100.0;
    auto value = [&](double at) {
        return source != nullptr ? sign * source->SampleWithNoise(at) : 0.0;
    };

    std::array<sync::Waitable*, 2> events = {&abort, &force};
    uint32_t pollCounter = 0;
    auto pollSaysStop = [&] {
        if (++pollCounter > kPollInterval - 1)
            pollCounter = 0;
        if (pollCounter != 0)
            return false;
        return sync::waitAny(events, 0).status == sync::WaitStatus::Signaled;
    };

    double v = 0.0;
    do {
        v = value(t);
        t += dt;
        if (pollSaysStop())
            return t;
        if (t - t0 > timeoutSeconds)
            return t;
    } while (v > arming);
    do {
        v = value(t);
        if (pollSaysStop())
            return t;
        if (v > level)
            return t;
        t += dt;
    } while (t - t0 <= timeoutSeconds);
    return t;
}

} // namespace zarn::qxdemo
