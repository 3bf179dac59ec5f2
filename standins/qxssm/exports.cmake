# The names the acquisition API exports (the library and its recording fake alike).
set(QXSSM_EXPORTS
    QxGet QxSet QxInitialize QxDo QxGetStatus QxGetEventHandle QxTransfer QxFreeSystem
    QxGetSystem QxGetSystemInfo QxGetSystemCaps QxReInitialize QxTransferAS QxExpertCall
    QxGetErrorString QxGetErrorStringW QxGetOptionText QxConvertToSigHeader
    QxConvertFromSigHeader QxParseAdvMulRecData QxTransferEx QxStmAllocateBuffer
    QxStmFreeBuffer QxStmTransferToBuffer QxStmGetTransferStatus QxGetFwlQxiInfo
    QxSsmEntryByOrdinal)
