/*
 * Lays scripted statuses and a hook over the fake acquisition API by replacing three entries of
 * the bound function table. bindScriptedFake comes first in a test, because it clears earlier
 * scripts and the hook. A Do with action 2 then rewinds the script of its system, and each status
 * read takes the next entry until a 0 ends the capture. The replacements still call the fake, and
 * a negative result from it wins over the script. Scripts and hook are globals behind one mutex.
 */
#include "scope/app/model/tests/scripted_api.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace vtcapture::test {
namespace {

struct Script {
    std::vector<int32_t> statuses;
    size_t next = 0;
    bool ended = true; // no capture started yet
    // -1 means the script is followed. 2 is answered once and then turns into 0, and 0 ends the
    // capture.
    int32_t override = -1;
};

std::mutex g_mutex;
std::map<uint32_t, Script> g_scripts;
std::function<void(uint32_t, int32_t)> g_hook;

int32_t scriptedStatus(uint32_t handle) {
    const int32_t real = QxGetStatus(handle);
    std::lock_guard lock(g_mutex);
    auto it = g_scripts.find(handle);
    if (real < 0 || it == g_scripts.end() || it->second.statuses.empty())
        return real;
    Script& s = it->second;
    if (s.ended)
        return 0;
    if (s.override >= 0) {
        const int32_t v = s.override;
        if (v == 2)
            s.override = 0; // triggered, then ended
        if (v == 0)
            s.ended = true;
        return v;
    }
    // The index stops at the last entry, so {1, 2} answers 1, 2, 2 and so on. The list is not
    // empty, as that case returned above.
    const int32_t v = s.statuses[std::min(s.next, s.statuses.size() - 1)];
    if (s.next < s.statuses.size())
        ++s.next;
    if (v == 0)
        s.ended = true;
    return v;
}

int32_t scriptedDo(uint32_t handle, int32_t action) {
    const int32_t status = QxDo(handle, action);
    std::lock_guard lock(g_mutex);
    auto it = g_scripts.find(handle);
    if (status < 0 || it == g_scripts.end() || it->second.statuses.empty())
        return status;
    Script& s = it->second;
    if (action == 2) {
        s.next = 0;
        s.ended = false;
        s.override = -1;
    } else if (action == 3 && !s.ended && s.override < 0) {
        // Reached only while a capture runs with no override set, so a force cannot undo an abort.
        s.override = 2;
    } else if (action == 4) {
        s.override = 0;
    }
    return status;
}

int32_t hookedSet(uint32_t handle, int32_t id, void* record) {
    std::function<void(uint32_t, int32_t)> hook;
    {
        std::lock_guard lock(g_mutex);
        // Copied under the lock but called without it, so the hook may itself use functions that
        // take this mutex.
        hook = g_hook;
    }
    if (hook)
        hook(handle, id);
    return QxSet(handle, id, record);
}

} // namespace

void bindScriptedFake() {
    QxSsmFakeReset();
    {
        std::lock_guard lock(g_mutex);
        g_scripts.clear();
        g_hook = nullptr;
    }
    ASSERT_TRUE(VTBindAcquisitionApi(&QxSsmEntryByOrdinal));
    // Copied after binding, so the entries not replaced below stay those of the fake.
    VTAcquisitionApi table = VTAcq();
    table.GetStatus = scriptedStatus;
    table.Do = scriptedDo;
    table.Set = hookedSet;
    VTReplaceAcquisitionApi(table);
}

void setStatusScript(uint32_t handle, std::vector<int32_t> statuses) {
    std::lock_guard lock(g_mutex);
    g_scripts[handle] = Script{std::move(statuses)};
}

void setCallHook(std::function<void(uint32_t, int32_t)> hook) {
    std::lock_guard lock(g_mutex);
    g_hook = std::move(hook);
}

int countOf(const char* operation, int64_t firstArg) {
    int n = 0;
    // A negative firstArg matches calls with any first argument.
    for (const QxSsmFakeCall& c : qxSsmFakeCalls())
        if (std::strcmp(c.Operation, operation) == 0 && (firstArg < 0 || c.Args[0] == firstArg))
            ++n;
    return n;
}

QXSYSTEMINFO systemInfo(uint32_t boardType, uint32_t channels, uint32_t boards, uint32_t triggers,
                        int64_t maxMemory) {
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.MaxMemory = maxMemory;
    info.SampleBits = 14;
    info.SampleSize = 2;
    info.SampleResolution = 8192;
    info.BoardType = boardType;
    std::strcpy(info.BoardName, "QX14 test");
    info.TriggerMachineCount = triggers;
    info.ChannelCount = channels;
    info.BoardCount = boards;
    return info;
}

uint32_t addLockedSystem(const QXSYSTEMINFO& info, uint32_t handle) {
    EXPECT_EQ(QxSsmFakeAddSystem(handle, &info), 1);
    uint32_t got = 0;
    EXPECT_GE(VTAcq().GetSystem(&got, 0, 0, 0, 0), 0);
    return got;
}

} // namespace vtcapture::test
