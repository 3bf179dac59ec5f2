// QxMlBenchHelper.mex, for the benchmark only: QxMlBenchHelper(handle, channel, length)
// transfers `length` samples of segment 1 from the trigger on into one C buffer that stays
// allocated between calls, and answers the status: the transfer without the array the
// extension makes and Octave copies.

#include "standins/qxssm/qxssm.h"

#include <mex.h>
#include <vector>

extern "C" void mexFunction(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    static std::vector<int16_t> buffer;
    if (nrhs != 3)
        mexErrMsgTxt("QxMlBenchHelper(handle, channel, length)");
    const auto length = static_cast<int64_t>(mxGetScalar(prhs[2]));
    if (length < 1)
        mexErrMsgTxt("length must be positive");
    if (buffer.size() < static_cast<size_t>(length))
        buffer.resize(static_cast<size_t>(length));
    QXTRANSFERREQUEST request{};
    request.Channel = static_cast<uint16_t>(mxGetScalar(prhs[1]));
    request.Segment = 1;
    request.Length = length;
    request.Buffer = buffer.data();
    QXTRANSFERRESULT result{};
    const int32_t status =
        QxTransfer(static_cast<uint32_t>(mxGetScalar(prhs[0])), &request, &result);
    plhs[0] = mxCreateDoubleScalar(status);
}
