# The names libQxDisp.so exports, and nothing else.
set(QXDISP_EXPORTS
    QxDrvGetAcquisitionSystemCount QxDrvGetAcquisitionSystemHandles
    QxDrvGetAcquisitionSystemHandlesDbg QxDrvUpdateLookupTable
    QxDrvGetAcquisitionSystemInfo QxDrvGetAcquisitionSystemCaps QxDrvAcquisitionSystemCleanup
    QxDrvAcquisitionSystemInit QxDrvGetBoardsInfo QxDrvGetParams QxDrvSetParams
    QxDrvValidateParams QxDrvCfgAuxIo QxDrvGetStatusEx
    QxDrvGetAcquisitionStatus QxDrvDo QxDrvTransferData QxDrvTransferDataEx
    QxDrvGetAsyncTransferDataResult QxDrvRegisterEventHandle QxDrvExpertCall
    QxDrvStmAllocateBuffer QxDrvStmFreeBuffer QxDrvStmTransferToBuffer QxDrvStmGetTransferStatus
    QxDrvSetRemoteSystemInUse QxDrvIsRemoteSystemInUse QxDrvGetRemoteUser
    QxDrvOpenSystemForRm QxDrvCloseSystemForRm
    QxDrvAutoFirmwareUpdate QxDrvRegisterStreamingBuffers QxDrvReleaseStreamingBuffers
    _QxDrvGetFwlQxiInfo _QxDrvGetBoardCaps _QxDrvGetHwOptionText _QxDrvGetFwOptionText)
