/*
 * Decodes each access by its distance from base_ and runs commands synchronously: the handler is
 * called inside the write to control. Data and command must therefore be written first, as the
 * handler gets what they hold at that moment.
 */
#include "platform/boardsim/command_port.h"

#include "platform/boardsim/register_file.h"

namespace zarn::boardsim {

uint32_t CommandPort::read(uint32_t offset) const {
    switch (offset - base_) {
    case kPortData:
        return data_;
    case kPortCommand:
        return command_;
    default:
        return status_;
    }
}

void CommandPort::write(uint32_t offset, uint32_t value, uint32_t byteMask) {
    switch (offset - base_) {
    case kPortData:
        mergeBytes(data_, value, byteMask);
        return;
    case kPortCommand:
        mergeBytes(command_, value, byteMask);
        return;
    default:
        break;
    }
    // Control is decoded from the low byte alone, so a partial write that leaves it out has no
    // effect.
    if ((byteMask & 0xFF) == 0)
        return;
    uint32_t control = value & 0xFF;
    if (control == kControlIdle) {
        status_ = 0;
        return;
    }
    if (control != kControlGo)
        return;
    CommandAnswer answer = handler_.runCommand(command_, data_);
    if (!answer.finished) {
        status_ = 0;
        return;
    }
    data_ = answer.data;
    status_ = kStatusDone | (answer.error ? kStatusError : 0);
}

} // namespace zarn::boardsim
