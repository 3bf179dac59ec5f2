#pragma once
// What the firmware tests share: the offscreen application (or the X server's), a top-level window
// that records the firmware messages it receives, and a flash-fake system.

#include "manager/firmware/tests/flash_api_fake.h"
#include "manager/host/qxoptions_page_contract.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/tests/desktop_test_support.h"
#include "platform/ui/core/wnd.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace fwtest {

// One application for the whole test program, whichever test asks first.
inline zarn::ui::Application& app() {
    static zarn::ui::Application* instance = [] {
        setenv("QT_QPA_PLATFORM", zarn::ui::test::testPlatform(), 1);
        static int argc = 1;
        static char name[] = "manager_firmware_tests";
        static char* argv[] = {name, nullptr};
        return new zarn::ui::Application(argc, argv);
    }();
    return *instance;
}

// One firmware message as a window received it: 'S' show/hide, 'P' processed, 'T' text.
struct Received {
    char kind;
    long value;
    std::string text;
    bool operator==(const Received&) const = default;
};

class MessageRecorder : public CWnd {
public:
    MessageRecorder() {
        app();
        CreateEx(0, "Zarn", "firmware messages", WS_OVERLAPPEDWINDOW, CRect(0, 0, 50, 50), nullptr,
                 0);
        onMessage(UWM_ZARN_FW_SECTOR_SHOW_PROGRESS, &MessageRecorder::onShow);
        onMessage(UWM_ZARN_FW_SECTOR_PROCESSED, &MessageRecorder::onProcessed);
        onMessage(UWM_ZARN_STATUS_REPORT, &MessageRecorder::onText);
    }
    ~MessageRecorder() override { DestroyWindow(); }

    std::vector<Received> received;
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const Received& r : received)
            if (r.kind == 'T')
                out.push_back(r.text);
        return out;
    }
    std::vector<long> values(char kind) const {
        std::vector<long> out;
        for (const Received& r : received)
            if (r.kind == kind)
                out.push_back(r.value);
        return out;
    }

private:
    LRESULT onShow(WPARAM, LPARAM l) {
        received.push_back({'S', long(l), {}});
        return 0;
    }
    LRESULT onProcessed(WPARAM, LPARAM l) {
        received.push_back({'P', long(l), {}});
        return 0;
    }
    LRESULT onText(WPARAM, LPARAM l) {
        received.push_back({'T', 0, *reinterpret_cast<const std::string*>(l)});
        return 0;
    }
};

inline constexpr const char* kFlashApi = "QxFlashApiFake.dll";

// A canned system of the recording fake with a flash of the flash fake.
inline void addFlashSystem(uint32_t handle, const uint32_t layout[9], uint32_t flashBytes,
                           uint32_t sectorSize, int32_t sectorStatus = 1,
                           uint32_t boardType = 0x490, uint32_t boardCount = 1) {
    QXSYSTEMINFO info{};
    info.Size = sizeof(info);
    info.BoardType = boardType;
    info.BoardCount = boardCount;
    info.ChannelCount = 1;
    std::snprintf(info.BoardName, sizeof(info.BoardName), "QxBrenthWDF%02u", handle & 0xFF);
    QxSsmFakeAddSystem(handle, &info);
    FlashFakeAddFlash(handle, flashBytes, layout, sectorSize, sectorStatus);
}

} // namespace fwtest
