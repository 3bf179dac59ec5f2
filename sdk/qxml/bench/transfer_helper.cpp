// QxMlBenchHelper.mex, for the benchmark only: QxMlBenchHelper(handle, channel, length)
// transfers `length` samples of segment 1 from the trigger on into one C buffer that stays
// allocated between calls, and answers the status: the transfer without the array the
// extension makes and hands to Octave. QxMlBenchHelper(handle, channel, length, 'fresh')
// transfers into a buffer allocated for the call and freed after it, to tell the cost of
// new memory from the rest.

#include "standins/qxssm/qxssm.h"

#include <memory>
#include <mex.h>
#include <vector>

extern "C" void mexFunction(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    static std::vector<int16_t> buffer;
    if (nrhs != 3 && nrhs != 4)
        mexErrMsgTxt("QxMlBenchHelper(handle, channel, length [, 'fresh'])");
    const auto length = static_cast<int64_t>(mxGetScalar(prhs[2]));
    if (length < 1)
        mexErrMsgTxt("length must be positive");
    std::unique_ptr<int16_t[]> fresh;
    if (nrhs == 4)
        fresh.reset(new int16_t[static_cast<size_t>(length)]);
    else if (buffer.size() < static_cast<size_t>(length))
        buffer.resize(static_cast<size_t>(length));
    QXTRANSFERREQUEST request{};
    request.Channel = static_cast<uint16_t>(mxGetScalar(prhs[1]));
    request.Segment = 1;
    request.Length = length;
    request.Buffer = fresh ? fresh.get() : buffer.data();
    QXTRANSFERRESULT result{};
    const int32_t status =
        QxTransfer(static_cast<uint32_t>(mxGetScalar(prhs[0])), &request, &result);
    plhs[0] = mxCreateDoubleScalar(status);
}
