/*
 * Keeps two configurations for one acquisition system: pending records held here in memory and
 * committed records held by the driver. A set request checks a record and stores it in the pending
 * copy; a commit validates that copy, hands it to the driver and reads the driver's records back.
 * A get request picks one of the two by id, while selectors and parameter ids with no record here
 * go straight to the driver. open() has to succeed first, because it fetches the channel and
 * trigger counts that size the tables and bound the indexes. One mutex guards the pending records
 * and the event slots; reloadPending, commit and setSystemConfig run with it already held.
 */
#include "standins/qxssm/system_session.h"

#include "middle/qxdisp/qxdisp.h"
#include "standins/qxssm/qxssm.h"

#include <cstring>

namespace qxssm {
namespace {

using namespace qxdrv;

// Array capabilities and the size of one of their entries.
uint32_t arrayEntrySize(uint32_t capsId) {
    // Only the category bits choose the entry type, so ids that differ in other bits share a size.
    // Zero means the answer is not counted in entries, and caps() then returns the driver's
    // status.
    switch (capsId & kCapsCategoryMask) {
    case QX_CAPS_SAMPLE_RATES:
        return sizeof(QXSAMPLERATEENTRY);
    case QX_CAPS_INPUT_RANGES:
    case QX_CAPS_IMPEDANCES:
    case QX_CAPS_COUPLINGS:
        return sizeof(QXCAPSVALUEENTRY);
    case 0x90000: // trigger sources
        return sizeof(int32_t);
    default:
        return 0;
    }
}

bool isCommit(int32_t action) {
    return action == static_cast<int32_t>(kActionCommit) ||
           action == static_cast<int32_t>(kActionCommitCoerce);
}

// Actions after which the driver's configuration starts anew.
bool resetsConfiguration(int32_t action) {
    return action == static_cast<int32_t>(kActionReset) ||
           action == static_cast<int32_t>(kActionHardReset);
}

} // namespace

// Drops the earlier contents and rebuilds zeroed tables with each record's Size and index filled
// in. Indexes are one-based in the records and zero-based in the tables: channel(1) is entry 0.
void SystemSession::Configuration::shape(uint32_t channelCount, uint32_t triggerCount) {
    acquisition = QXACQUISITIONCONFIG{};
    acquisition.Size = sizeof(QXACQUISITIONCONFIG);
    channels.assign(qxChannelTableSize(channelCount), 0);
    channelTable()->Count = channelCount;
    for (uint32_t i = 1; i <= channelCount; ++i) {
        channel(i)->Size = sizeof(QXCHANNELCONFIG);
        channel(i)->ChannelIndex = i;
    }
    triggers.assign(qxTriggerTableSize(triggerCount), 0);
    triggerTable()->Count = triggerCount;
    for (uint32_t i = 1; i <= triggerCount; ++i) {
        trigger(i)->Size = sizeof(QXTRIGGERCONFIG);
        trigger(i)->TriggerIndex = i;
    }
    record = QXSYSTEMCONFIG{};
    record.Size = sizeof(QXSYSTEMCONFIG);
    // Has to come last: assign may have moved the tables, and the fresh record holds no pointers
    // yet.
    repoint();
}

SystemSession::~SystemSession() {
    for (uint32_t type = 0; type < 2; ++type) {
        if (!events_[type])
            continue;
        // Registration takes the handle by address, so withdrawing an event needs a variable that
        // holds null. Slots never filled were never registered and are skipped.
        QXHANDLE none = nullptr;
        QxDrvRegisterEventHandle(handle_, type, &none);
    }
    QxDrvAcquisitionSystemCleanup(handle_);
}

// The information has to be read before the configuration, since shape() takes its counts from
// info_. When a later step fails nothing is undone here; the destructor does the cleanup.
int32_t SystemSession::open() {
    std::lock_guard guard(mutex_);
    if (const int32_t status = QxDrvAcquisitionSystemInit(handle_, 1); status < 0)
        return status;
    info_ = QXSYSTEMINFO{};
    info_.Size = sizeof(QXSYSTEMINFO);
    if (const int32_t status = QxDrvGetAcquisitionSystemInfo(handle_, &info_); status < 0)
        return status;
    return reloadPending();
}

// The tables are shaped before the driver fills them, so it receives their counts, sizes and
// indexes. A failure can leave out partly filled, which is why callers pass a local object.
int32_t SystemSession::readCommitted(Configuration& out) const {
    out.shape(channelCount(), triggerCount());
    if (const int32_t s = QxDrvGetParams(handle_, kParamAcquisitionConfig, &out.acquisition); s < 0)
        return s;
    if (const int32_t s = QxDrvGetParams(handle_, kParamChannelConfig, out.channelTable()); s < 0)
        return s;
    return QxDrvGetParams(handle_, kParamTriggerConfig, out.triggerTable());
}

int32_t SystemSession::reloadPending() {
    Configuration committed;
    const int32_t status = readCommitted(committed);
    if (status < 0)
        return status;
    // Replaced only after a complete read, so a failed one leaves the pending records as they
    // were.
    pending_ = std::move(committed);
    // The moved record still points at the acquisition member of the local object, which ends with
    // this function.
    pending_.repoint();
    return kSuccess;
}

int32_t SystemSession::get(int32_t selector, int32_t id, void* record) {
    switch (selector) {
    case QX_GET_BOARDS_INFO:
        if (record == nullptr)
            return kErrMissingPointer;
        return QxDrvGetBoardsInfo(handle_, static_cast<QXBOARDSINFO*>(record));
    case QX_GET_CHANNEL:
    case QX_GET_TRIGGER:
    case QX_GET_ACQUISITION:
    case QX_GET_CHANNEL_TABLE:
    case QX_GET_TRIGGER_TABLE:
        return getRecord(selector, id, record);
    default:
        // Here the selector plays no part: id is taken as a driver parameter id, and record is
        // passed on unchecked and without the lock.
        return QxDrvGetParams(handle_, static_cast<uint32_t>(id), record);
    }
}

// The caller's record is input as well as output: its Size, and its index or Count, must be set
// before the call. Nothing is written to it until those are checked.
int32_t SystemSession::getRecord(int32_t selector, int32_t id, void* record) {
    if (record == nullptr)
        return kErrMissingPointer;
    if (id != QX_CONFIG_PENDING && id != QX_CONFIG_COMMITTED)
        return kErrUnknownId;
    std::lock_guard guard(mutex_);
    Configuration committed;
    // The committed copy lives until the function returns, so source stays valid whichever of the
    // two it points at.
    Configuration* source = &pending_;
    if (id == QX_CONFIG_COMMITTED) {
        // The acquisition record alone needs no tables.
        if (selector == QX_GET_ACQUISITION) {
            // This shortcut returns before the switch below, so it needs its own size check.
            if (static_cast<QXACQUISITIONCONFIG*>(record)->Size != sizeof(QXACQUISITIONCONFIG))
                return kErrWrongSize;
            return QxDrvGetParams(handle_, kParamAcquisitionConfig, record);
        }
        if (const int32_t status = readCommitted(committed); status < 0)
            return status;
        source = &committed;
    }

    switch (selector) {
    case QX_GET_ACQUISITION: {
        auto* out = static_cast<QXACQUISITIONCONFIG*>(record);
        if (out->Size != sizeof(QXACQUISITIONCONFIG))
            return kErrWrongSize;
        *out = source->acquisition;
        return kSuccess;
    }
    case QX_GET_CHANNEL: {
        auto* out = static_cast<QXCHANNELCONFIG*>(record);
        if (out->Size != sizeof(QXCHANNELCONFIG))
            return kErrWrongSize;
        // Zero is refused here, before channel() subtracts one from the index.
        if (out->ChannelIndex < 1 || out->ChannelIndex > channelCount())
            return kErrInvalidChannel;
        *out = *source->channel(out->ChannelIndex);
        return kSuccess;
    }
    case QX_GET_TRIGGER: {
        auto* out = static_cast<QXTRIGGERCONFIG*>(record);
        if (out->Size != sizeof(QXTRIGGERCONFIG))
            return kErrWrongSize;
        if (out->TriggerIndex < 1 || out->TriggerIndex > triggerCount())
            return kErrInvalidTrigger;
        *out = *source->trigger(out->TriggerIndex);
        return kSuccess;
    }
    case QX_GET_CHANNEL_TABLE: {
        auto* out = static_cast<QXCHANNELTABLE*>(record);
        // A shorter table is allowed and is filled by position: a Count of 2 returns channels 1
        // and 2, whatever indexes the entries held. A Count of 0 succeeds and copies nothing.
        if (out->Count > channelCount())
            return kErrTooManyChannelRecords;
        // All sizes are checked before the first copy, so a refused table is left untouched.
        for (uint32_t i = 1; i <= out->Count; ++i)
            if (qxChannelTableEntry(out, i - 1)->Size != sizeof(QXCHANNELCONFIG))
                return kErrWrongSize;
        for (uint32_t i = 1; i <= out->Count; ++i)
            *qxChannelTableEntry(out, i - 1) = *source->channel(i);
        return kSuccess;
    }
    // get() passes on five selectors and four are handled above, so only the trigger table arrives
    // here.
    default: { // QX_GET_TRIGGER_TABLE
        auto* out = static_cast<QXTRIGGERTABLE*>(record);
        if (out->Count > triggerCount())
            return kErrTooManyTriggerRecords;
        for (uint32_t i = 1; i <= out->Count; ++i)
            if (qxTriggerTableEntry(out, i - 1)->Size != sizeof(QXTRIGGERCONFIG))
                return kErrWrongSize;
        for (uint32_t i = 1; i <= out->Count; ++i)
            *qxTriggerTableEntry(out, i - 1) = *source->trigger(i);
        return kSuccess;
    }
    }
}

int32_t SystemSession::set(int32_t id, void* record) {
    switch (id) {
    case static_cast<int32_t>(kParamSystemConfig):
    case static_cast<int32_t>(kParamChannelConfig):
    case static_cast<int32_t>(kParamTriggerConfig):
    case static_cast<int32_t>(kParamAcquisitionConfig):
        break;
    default:
        // Other parameters have no pending copy; they reach the driver at once and do not wait for
        // a commit.
        return QxDrvSetParams(handle_, static_cast<uint32_t>(id), record);
    }
    if (record == nullptr)
        return kErrMissingPointer;
    std::lock_guard guard(mutex_);
    switch (id) {
    case static_cast<int32_t>(kParamAcquisitionConfig): {
        const auto* in = static_cast<const QXACQUISITIONCONFIG*>(record);
        if (in->Size != sizeof(QXACQUISITIONCONFIG))
            return kErrWrongSize;
        // Only the layout was checked. Whether the values suit the system is decided by the
        // driver's validation in commit().
        pending_.acquisition = *in;
        return kSuccess;
    }
    case static_cast<int32_t>(kParamChannelConfig): {
        const auto* in = static_cast<const QXCHANNELCONFIG*>(record);
        if (in->Size != sizeof(QXCHANNELCONFIG))
            return kErrWrongSize;
        if (in->ChannelIndex < 1 || in->ChannelIndex > channelCount())
            return kErrInvalidChannel;
        *pending_.channel(in->ChannelIndex) = *in;
        return kSuccess;
    }
    case static_cast<int32_t>(kParamTriggerConfig): {
        const auto* in = static_cast<const QXTRIGGERCONFIG*>(record);
        if (in->Size != sizeof(QXTRIGGERCONFIG))
            return kErrWrongSize;
        if (in->TriggerIndex < 1 || in->TriggerIndex > triggerCount())
            return kErrInvalidTrigger;
        *pending_.trigger(in->TriggerIndex) = *in;
        return kSuccess;
    }
    default:
        return setSystemConfig(static_cast<const QXSYSTEMCONFIG*>(record));
    }
}

// Every record is checked before any is stored, so a refused configuration changes nothing.
int32_t SystemSession::setSystemConfig(const QXSYSTEMCONFIG* config) {
    // Tables may be partial, because entries are placed by their own index and not by position:
    // one entry with ChannelIndex 3 changes channel 3 alone. All three pointers are required even
    // so.
    if (config->Size != sizeof(QXSYSTEMCONFIG))
        return kErrWrongSize;
    if (config->AcqConfig == nullptr || config->Channels == nullptr || config->Triggers == nullptr)
        return kErrMissingPointer;
    if (config->AcqConfig->Size != sizeof(QXACQUISITIONCONFIG))
        return kErrWrongSize;
    QXCHANNELTABLE* channels = config->Channels;
    QXTRIGGERTABLE* triggers = config->Triggers;
    if (channels->Count > channelCount())
        return kErrTooManyChannelRecords;
    if (triggers->Count > triggerCount())
        return kErrTooManyTriggerRecords;
    for (uint32_t i = 0; i < channels->Count; ++i) {
        const QXCHANNELCONFIG* c = qxChannelTableEntry(channels, i);
        if (c->Size != sizeof(QXCHANNELCONFIG))
            return kErrWrongSize;
        if (c->ChannelIndex < 1 || c->ChannelIndex > channelCount())
            return kErrInvalidChannel;
    }
    for (uint32_t i = 0; i < triggers->Count; ++i) {
        const QXTRIGGERCONFIG* t = qxTriggerTableEntry(triggers, i);
        if (t->Size != sizeof(QXTRIGGERCONFIG))
            return kErrWrongSize;
        if (t->TriggerIndex < 1 || t->TriggerIndex > triggerCount())
            return kErrInvalidTrigger;
    }
    // Nothing can be refused from here on. If two entries carry the same index, the later one
    // wins.
    pending_.acquisition = *config->AcqConfig;
    for (uint32_t i = 0; i < channels->Count; ++i) {
        const QXCHANNELCONFIG* c = qxChannelTableEntry(channels, i);
        *pending_.channel(c->ChannelIndex) = *c;
    }
    for (uint32_t i = 0; i < triggers->Count; ++i) {
        const QXTRIGGERCONFIG* t = qxTriggerTableEntry(triggers, i);
        *pending_.trigger(t->TriggerIndex) = *t;
    }
    return kSuccess;
}

int32_t SystemSession::act(int32_t action) {
    if (isCommit(action)) {
        std::lock_guard guard(mutex_);
        return commit(action == static_cast<int32_t>(kActionCommitCoerce));
    }
    // Actions other than commits run without the mutex, so a long one does not hold up get and set
    // calls.
    const int32_t status = QxDrvDo(handle_, static_cast<uint32_t>(action), nullptr);
    if (status >= 0 && resetsConfiguration(action)) {
        std::lock_guard guard(mutex_);
        // After a reset the pending records are replaced by the driver's, which discards
        // uncommitted changes. If that read fails, its error is returned although the reset itself
        // succeeded.
        if (const int32_t reload = reloadPending(); reload < 0)
            return reload;
    }
    return status;
}

// Checks the pending configuration (coercing a copy of it when asked), puts it in force and
// takes the driver's committed records back as the new pending ones, so that pending and
// committed compare equal after every successful commit.
int32_t SystemSession::commit(bool coerce) {
    // Coercion may alter the records, so it works on a copy; a refused commit leaves pending_ as
    // the caller set it.
    Configuration candidate = pending_;
    // The copied record still points into pending_; without this, the driver would be given the
    // original tables.
    candidate.repoint();

    const int32_t validation =
        QxDrvValidateParams(handle_, kParamSystemConfig, coerce ? 1 : 0, &candidate.record);
    if (validation < 0)
        return validation;
    if (const int32_t status = QxDrvDo(handle_, kActionCommit, &candidate.record); status < 0)
        return status;
    // The driver has already accepted the records, so an error here concerns reading them back,
    // and pending_ keeps its earlier values.
    if (const int32_t status = reloadPending(); status < 0)
        return status;
    // A coercing commit passes on the non-negative validation status; a plain one reports kSuccess
    // whatever that status was.
    return coerce ? validation : kSuccess;
}

// Serves three kinds of call: both pointers null tests for support, a null buffer with a size asks
// for the bytes needed, and a buffer receives the answer.
int32_t SystemSession::caps(uint32_t capsId, void* buffer, uint32_t* size) {
    // A support test asks about the system, not about a configuration.
    if (buffer == nullptr && size == nullptr)
        return QxDrvGetAcquisitionSystemCaps(handle_, capsId, nullptr, nullptr, nullptr);
    std::lock_guard guard(mutex_);
    // The pending configuration governs the answers, so a new mode set with QxSet shows at
    // once.
    Configuration current = pending_;
    current.repoint();
    const int32_t status =
        QxDrvGetAcquisitionSystemCaps(handle_, capsId, &current.record, buffer, size);
    // A size query ends here, as the driver was given the caller's size pointer directly.
    if (status < 0 || buffer == nullptr)
        return status;
    // Ask the driver how many bytes it wrote: the caller learns them in *size, and an array
    // answer counts its entries.
    uint32_t needed = 0;
    // The buffer is already filled, so a failure of this second query does not turn the call into
    // an error.
    if (QxDrvGetAcquisitionSystemCaps(handle_, capsId, &current.record, nullptr, &needed) < 0)
        return status;
    // The size is only ever lowered or kept, so it never exceeds the capacity the caller stated.
    if (size != nullptr && needed <= *size)
        *size = needed;
    const uint32_t entrySize = arrayEntrySize(capsId);
    if (entrySize == 0)
        return status;
    // For trigger sources with 20 bytes needed, 20 / 4 gives a count of 5.
    return static_cast<int32_t>(needed / entrySize);
}

int32_t SystemSession::eventHandle(uint32_t eventType, QXHANDLE* event) {
    if (event == nullptr)
        return kErrMissingPointer;
    // Has to precede the use of eventType as an index, since events_ has only two slots.
    if (eventType > kEventEndOfAcquisition)
        return kErrEventsUnavailable;
    std::lock_guard guard(mutex_);
    // Each type gets one event, created on first request; later calls return the same handle. The
    // session owns it, so callers must not delete it. Being manual-reset, it stays signaled until
    // someone resets it.
    if (!events_[eventType]) {
        auto created = std::make_unique<zarn::sync::Event>(/*manualReset=*/true, false);
        QXHANDLE registered = created.get();
        if (const int32_t status = QxDrvRegisterEventHandle(handle_, eventType, &registered);
            status < 0)
            return status;
        // Stored only after registration succeeds, so a filled slot means a registered event,
        // which the destructor relies on. After a failure the slot stays empty and the next call
        // tries again.
        events_[eventType] = std::move(created);
    }
    *event = events_[eventType].get();
    return kSuccess;
}

} // namespace qxssm
