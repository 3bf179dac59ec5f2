// The extension's entry: input 1 names the command, the rest are its inputs.

#include "sdk/qxml/commands.h"

#include <new>

namespace qxml {

Command commandFor(int number) {
    static constexpr Command kTable[kCommandCount] = {
        initialize,              // 0
        getSystem,               // 1
        freeSystem,              // 2
        getSystemInfo,           // 3
        configureAcquisition,    // 4
        configureChannel,        // 5
        configureTrigger,        // 6
        commit,                  // 7
        start,                   // 8
        getStatus,               // 9
        forceCapture,            // 10
        abortCapture,            // 11
        transfer,                // 12
        queryAcquisition,        // 13
        queryChannel,            // 14
        queryTrigger,            // 15
        getErrorString,          // 16
        getSystemCaps,           // 17
        resetTimeStamp,          // 18
        getExtendedOptions,      // 19
        freeAllSystems,          // 20
        configureFir,            // 21
        sendDacValue,            // 22
        sendDelayClock,          // 23
        calibrate,               // 24
        setMulRecAverageCount,   // 25
        getMulRecAverageCount,   // 26
        getFftSize,              // 27
        setFftWindow,            // 28
        configureFft,            // 29
        fftPowerSpectrum,        // 30
        initDiskStream,          // 31
        startDiskStream,         // 32
        getDiskStreamStatus,     // 33
        getDiskStreamAcqCount,   // 34
        getDiskStreamWriteCount, // 35
        stopDiskStream,          // 36
        getDiskStreamError,      // 37
        closeDiskStream,         // 38
        convertToSigHeader,      // 39
        convertFromSigHeader,    // 40
        transferEx,              // 41
        transferTimeStampsEx,    // 42
        extractEx,               // 43
        getSerialNumber,         // 44
        getSegmentTailSize,      // 45
    };
    return kTable[number];
}

} // namespace qxml

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    qxml::Call call(nlhs, plhs, nrhs, prhs);
    const mxArray* number = call.input(1);
    if (!qxml::isRealScalarDouble(number))
        qxml::raise("Invalid parameter");
    const double value = mxGetScalar(number);
    if (!(value >= 0 && value < qxml::kCommandCount))
        qxml::raise("Invalid command");
    // Octave's own errors pass through; a failed allocation of ours becomes an error of the
    // host instead of an exception that leaves the library.
    try {
        qxml::commandFor(static_cast<int>(value))(call);
    } catch (const std::bad_alloc&) {
        qxml::raise("Could not allocate memory");
    }
    // A command that ended early (a failed call) leaves its further outputs empty rather
    // than undefined, so that the caller can look at the status.
    for (int k = 2; k <= nlhs; ++k)
        if (plhs[k - 1] == nullptr)
            plhs[k - 1] = mxCreateDoubleMatrix(0, 0, mxREAL);
}
