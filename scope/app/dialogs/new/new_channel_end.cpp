/*
 * Decides the fate of a freshly built channel: refuse it for lack of data, refuse it for its
 * number or records, or hand it to the system. Each refusal deletes the channel, so callers must
 * not touch the pointer afterwards.
 */
#include "scope/app/dialogs/new/new_channel_end.h"

#include "platform/ui/core/common_dialogs.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/system_document.h"

VTNewChannelOutcome VTFinishNewChannel(VTSystem& system, VTChannel* channel, int32_t number,
                                       CView* display) {
    if (channel == nullptr || !channel->HasData()) {
        delete channel;
        AfxMessageBox("Cannot create channel.\nSystem has run out of virtual memory or an empty "
                      "channel was defined.",
                      MB_OK | MB_ICONWARNING);
        return VTNewChannelOutcome::NoData;
    }
    channel->SetNumber(number);
    // The tests short-circuit: AddChannel runs only for a number of 2 or more and at least one
    // record.
    if (number < 2 || channel->GetRecordCount() == 0 || !system.AddChannel(channel, display)) {
        delete channel;
        AfxMessageBox("Cannot load channel.");
        return VTNewChannelOutcome::Refused;
    }
    return VTNewChannelOutcome::Added;
}
