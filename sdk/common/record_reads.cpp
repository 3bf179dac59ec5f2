/*
 * Wraps the API's record queries so that each starts from a cleared structure with its size filled
 * in, and returns the API's status unchanged.
 */
#include "sdk/common/sdk_common.h"

namespace zarn::sdk {

int32_t readAcquisition(uint32_t handle, int32_t configId, QXACQUISITIONCONFIG& record) {
    record = QXACQUISITIONCONFIG{};
    record.Size = sizeof record;
    return QxGet(handle, QX_GET_ACQUISITION, configId, &record);
}

int32_t readChannel(uint32_t handle, int32_t configId, uint32_t channel, QXCHANNELCONFIG& record) {
    record = QXCHANNELCONFIG{};
    record.Size = sizeof record;
    // Must follow the clearing, which discards whatever the caller had in the record, including an
    // index.
    record.ChannelIndex = channel;
    return QxGet(handle, QX_GET_CHANNEL, configId, &record);
}

int32_t readTrigger(uint32_t handle, int32_t configId, uint32_t trigger, QXTRIGGERCONFIG& record) {
    record = QXTRIGGERCONFIG{};
    record.Size = sizeof record;
    record.TriggerIndex = trigger;
    return QxGet(handle, QX_GET_TRIGGER, configId, &record);
}

int32_t readSystemInfo(uint32_t handle, QXSYSTEMINFO& info) {
    info = QXSYSTEMINFO{};
    info.Size = sizeof info;
    return QxGetSystemInfo(handle, &info);
}

// Makes no API call. The caller fills in the remaining fields the function needs.
QXDISKSTREAMRECORD diskStreamRecord(uint32_t functionId) {
    QXDISKSTREAMRECORD record{};
    record.Size = sizeof record;
    record.FunctionId = functionId;
    return record;
}

} // namespace zarn::sdk
