/*
 * Opens a device by its link name and turns each control or read request into an Answer with the
 * status, the byte count and the output. The control variants end in controlCode, which makes the
 * request. The status is fetched right after each request, so no other Ksim call may come in
 * between.
 */
#pragma once
// A board driver's device as a test opens it: one device-control request and what came back.

#include "platform/ksim/ksim_user.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qxk::test {

inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kUnsuccessful = 0xC0000001;
inline constexpr uint32_t kAccessViolation = 0xC0000005;
inline constexpr uint32_t kInvalidParameter = 0xC000000D;
inline constexpr uint32_t kInvalidDeviceRequest = 0xC0000010;
inline constexpr uint32_t kAccessDenied = 0xC0000022;
inline constexpr uint32_t kBufferTooSmall = 0xC0000023;
inline constexpr uint32_t kInsufficientResources = 0xC000009A;
inline constexpr uint32_t kConfigurationError = 0xC0000182;

struct Answer {
    uint32_t status = 0; // the request's NTSTATUS
    uint32_t bytes = 0;  // information
    std::vector<unsigned char> output;
    // Fields are 32-bit words, so output must hold at least 4 * (index + 1) bytes: field(1) needs
    // an outputBytes of 8.
    uint32_t field(size_t index) const {
        uint32_t value = 0;
        std::memcpy(&value, output.data() + index * 4, sizeof value);
        return value;
    }
};

class Device {
public:
    explicit Device(const std::string& link)
        : handle_(KsimCreateFileA(("\\\\.\\" + link).c_str(),
                                  KSIM_GENERIC_READ | KSIM_GENERIC_WRITE, 0, nullptr,
                                  KSIM_OPEN_EXISTING, 0, 0)) {}
    ~Device() {
        if (open())
            KsimCloseHandle(handle_);
    }
    // The destructor closes the handle, so a copy would close it a second time.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    bool open() const { return handle_ != KSIM_INVALID_HANDLE_VALUE; }

    Answer control(uint32_t function, std::vector<uint32_t> input, uint32_t outputBytes) const {
        return controlBytes(function, input.data(), uint32_t(input.size() * 4), outputBytes);
    }
    Answer controlBytes(uint32_t function, const void* input, uint32_t inputBytes,
                        uint32_t outputBytes) const {
        // Function 0x821 becomes 0x220000 | 0x2084 = 0x222084.
        return controlCode(0x220000 | (function << 2), input, inputBytes, outputBytes);
    }
    // A request by its full code (one that is not buffered, say).
    Answer controlCode(uint32_t code, const void* input, uint32_t inputBytes,
                       uint32_t outputBytes) const {
        Answer answer;
        // Bytes the driver leaves alone stay 0xEE, so an unwritten field reads 0xEEEEEEEE and
        // cannot pass for a zero or a 1.
        answer.output.assign(outputBytes, 0xEE);
        KsimDeviceIoControl(handle_, code, inputBytes ? input : nullptr, inputBytes,
                            outputBytes ? answer.output.data() : nullptr, outputBytes,
                            &answer.bytes, nullptr);
        answer.status = KsimLastNtStatus();
        return answer;
    }

    Answer read(void* buffer, uint32_t bytes) const {
        Answer answer;
        KsimReadFile(handle_, buffer, bytes, &answer.bytes, nullptr);
        answer.status = KsimLastNtStatus();
        return answer;
    }

private:
    KSIM_HANDLE handle_;
};

} // namespace qxk::test
