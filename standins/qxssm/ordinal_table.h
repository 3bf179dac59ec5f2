#pragma once
// The ordinals of the acquisition API: callers that import by ordinal find each operation
// here. X(ordinal, name) for every operation that has one, in ordinal order.

#define QXSSM_FOR_EACH_ORDINAL(X)                                                                  \
    X(1, QxGet)                                                                                    \
    X(2, QxSet)                                                                                    \
    X(3, QxInitialize)                                                                             \
    X(4, QxDo)                                                                                     \
    X(5, QxGetStatus)                                                                              \
    X(6, QxGetEventHandle)                                                                         \
    X(7, QxTransfer)                                                                               \
    X(9, QxFreeSystem)                                                                             \
    X(10, QxGetSystem)                                                                             \
    X(11, QxGetSystemInfo)                                                                         \
    X(12, QxGetSystemCaps)                                                                         \
    X(13, QxReInitialize)                                                                          \
    X(20, QxTransferAS)                                                                            \
    X(25, QxExpertCall)                                                                            \
    X(26, QxGetErrorString)                                                                        \
    X(27, QxGetErrorStringW)                                                                       \
    X(28, QxGetOptionText)                                                                         \
    X(54, QxConvertToSigHeader)                                                                    \
    X(55, QxConvertFromSigHeader)                                                                  \
    X(56, QxParseAdvMulRecData)                                                                    \
    X(57, QxTransferEx)                                                                            \
    X(59, QxStmAllocateBuffer)                                                                     \
    X(60, QxStmFreeBuffer)                                                                         \
    X(61, QxStmTransferToBuffer)                                                                   \
    X(62, QxStmGetTransferStatus)

// Operations bound by name only.
#define QXSSM_FOR_EACH_NAME_ONLY(X) X(QxGetFwlQxiInfo)
