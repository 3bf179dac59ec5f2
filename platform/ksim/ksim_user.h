#pragma once
// The user-mode calls that reach the kernel host: files on device links, device-control and
// read requests (synchronous or overlapped), cancellation, events, and user memory the host
// can reach. Win32 shapes; a HANDLE is an index into this process's handle table.

#include <cstdint>

using KSIM_HANDLE = uint32_t;
inline constexpr KSIM_HANDLE KSIM_INVALID_HANDLE_VALUE = 0xFFFFFFFFu;

inline constexpr uint32_t KSIM_GENERIC_READ = 0x80000000u;
inline constexpr uint32_t KSIM_GENERIC_WRITE = 0x40000000u;
inline constexpr uint32_t KSIM_OPEN_EXISTING = 3;
inline constexpr uint32_t KSIM_FILE_FLAG_OVERLAPPED = 0x40000000u;
inline constexpr uint32_t KSIM_INFINITE = 0xFFFFFFFFu;
inline constexpr uint32_t KSIM_WAIT_OBJECT_0 = 0;
inline constexpr uint32_t KSIM_WAIT_TIMEOUT = 258;
inline constexpr uint32_t KSIM_WAIT_FAILED = 0xFFFFFFFFu;

// Win32 error values the calls leave in KsimGetLastError.
inline constexpr uint32_t KSIM_ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t KSIM_ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t KSIM_ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t KSIM_ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t KSIM_ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t KSIM_ERROR_OPERATION_ABORTED = 995;
inline constexpr uint32_t KSIM_ERROR_IO_INCOMPLETE = 996;
inline constexpr uint32_t KSIM_ERROR_IO_PENDING = 997;

struct KSIM_OVERLAPPED {
    uint64_t Internal;     // the request's NTSTATUS; STATUS_PENDING while it runs
    uint64_t InternalHigh; // bytes transferred
    uint32_t Offset;
    uint32_t OffsetHigh;
    KSIM_HANDLE hEvent; // set when the request completes
    uint32_t Reserved;
};
static_assert(sizeof(KSIM_OVERLAPPED) == 32);

extern "C" {

// "\\.\NAME" opens the device linked as \DosDevices\NAME.
KSIM_HANDLE KsimCreateFileA(const char* fileName, uint32_t desiredAccess, uint32_t shareMode,
                            void* securityAttributes, uint32_t creationDisposition,
                            uint32_t flagsAndAttributes, KSIM_HANDLE templateFile);
int KsimDeviceIoControl(KSIM_HANDLE device, uint32_t ioControlCode, const void* inBuffer,
                        uint32_t inBufferSize, void* outBuffer, uint32_t outBufferSize,
                        uint32_t* bytesReturned, KSIM_OVERLAPPED* overlapped);
int KsimReadFile(KSIM_HANDLE file, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead,
                 KSIM_OVERLAPPED* overlapped);
int KsimCancelIo(KSIM_HANDLE file);
int KsimCloseHandle(KSIM_HANDLE object);
int KsimGetOverlappedResult(KSIM_HANDLE file, KSIM_OVERLAPPED* overlapped,
                            uint32_t* bytesTransferred, int wait);
KSIM_HANDLE KsimCreateEventA(void* securityAttributes, int manualReset, int initialState,
                             const char* name);
int KsimSetEvent(KSIM_HANDLE event);
int KsimResetEvent(KSIM_HANDLE event);
uint32_t KsimWaitForSingleObject(KSIM_HANDLE object, uint32_t milliseconds);
uint32_t KsimGetLastError();
// The NTSTATUS of this thread's last request.
uint32_t KsimLastNtStatus();
// Memory below 4 GB that the host maps too; 0 when none could be had.
uint32_t KsimVirtualAlloc(uint32_t bytes);
int KsimVirtualFree(uint32_t address);
// The "\\.\NAME" strings of the devices with the interface (braced GUID text), each
// NUL-ended, the list ended by one more NUL. Answers the bytes the list needs; it is copied
// only when `bytes` is at least that. 0 on failure.
uint32_t KsimGetDeviceInterfaces(const char* interfaceGuid, char* list, uint32_t bytes);
}
