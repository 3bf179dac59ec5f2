// QxMlFakeControl.mex: scripts the recording fake of the acquisition API from Octave, so
// that the extension's tests set up systems and read the call log in the same process.
//   QxMlFakeControl('reset')
//   QxMlFakeControl('addSystem', handle, info)        info: fields of the system record
//   QxMlFakeControl('getRecord', handle, selector, id, index) -> uint8 bytes
//   QxMlFakeControl('setRecord', handle, selector, id, index, bytes)
//   QxMlFakeControl('setCaps', handle, capsId, bytes, entries)
//   QxMlFakeControl('setSamples', handle, channel, bytes)
//   QxMlFakeControl('setAnswer', operation, handle, status)
//   QxMlFakeControl('clearAnswer', operation, handle)
//   QxMlFakeControl('setRecordSize', id, bytes)
//   QxMlFakeControl('setExpertAnswer', handle, function, offset, bytes, status)
//   QxMlFakeControl('setTransferExAnswer', handle, bytes, dataFormat, status)
//   QxMlFakeControl('calls') -> structure array {Operation, Handle, Args, Status}
//   QxMlFakeControl('callRecord', index) -> uint8 bytes kept with log entry index (from 1)
//   QxMlFakeControl('clearLog')

#include "standins/qxssm/fake/qxssm_fake.h"

#include <cstring>
#include <mex.h>
#include <string>
#include <vector>

namespace {

// The buffer has one element more than the text for the terminator that mxGetString writes. It
// starts zeroed, so an empty array gives an empty string.
std::string textOf(const mxArray* a) {
    std::vector<char> text(mxGetNumberOfElements(a) + 1);
    mxGetString(a, text.data(), static_cast<mwSize>(text.size()));
    return text.data();
}

double number(const mxArray* a) {
    return mxGetScalar(a);
}

// Copies the array's raw bytes in column order. Other classes are refused because their memory is
// not one byte per element: a double 5 would be read as part of its eight-byte form. mexErrMsgTxt
// does not return, so the copy below sees uint8 data.
std::vector<uint8_t> bytesOf(const mxArray* a) {
    if (!mxIsUint8(a))
        mexErrMsgTxt("bytes must be uint8");
    const auto* p = static_cast<const uint8_t*>(mxGetData(a));
    return std::vector<uint8_t>(p, p + mxGetNumberOfElements(a));
}

// Answers a 1-by-n uint8 row that holds its own copy of `data`. With n of 0 the result is a 1-by-0
// array and `data` is not touched, so a null pointer is allowed then.
mxArray* bytesArray(const void* data, size_t n) {
    mxArray* out = mxCreateNumericMatrix(1, n, mxUINT8_CLASS, mxREAL);
    if (n != 0)
        std::memcpy(mxGetData(out), data, n);
    return out;
}

// Reads a numeric field from the first element of the structure. Both a missing field (mxGetField
// answers null) and an empty one give `fallback`, so a test names just the fields it cares about.
double field(const mxArray* s, const char* name, double fallback) {
    const mxArray* f = mxGetField(s, 0, name);
    return f != nullptr && mxGetNumberOfElements(f) > 0 ? mxGetScalar(f) : fallback;
}

// Builds a complete system record from a partial structure. For example, struct('SampleBits', 12)
// changes that one value and leaves 2 channels, 1 board, a SampleSize of 2 and a MaxMemory of
// 1048576. Tests may lean on these defaults without naming them, so changing one can change their
// results.
QXSYSTEMINFO infoOf(const mxArray* s) {
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.MaxMemory = static_cast<int64_t>(field(s, "MaxMemory", 1 << 20));
    info.SampleBits = static_cast<uint32_t>(field(s, "SampleBits", 16));
    info.SampleResolution = static_cast<int32_t>(field(s, "SampleResolution", -32768));
    info.SampleSize = static_cast<uint32_t>(field(s, "SampleSize", 2));
    info.SampleOffset = static_cast<int32_t>(field(s, "SampleOffset", 0));
    info.BoardType = static_cast<uint32_t>(field(s, "BoardType", 0x1000));
    info.AddonOptions = static_cast<uint32_t>(field(s, "AddonOptions", 0));
    info.BaseBoardOptions = static_cast<uint32_t>(field(s, "BaseBoardOptions", 0));
    info.TriggerMachineCount = static_cast<uint32_t>(field(s, "TriggerMachineCount", 1));
    info.ChannelCount = static_cast<uint32_t>(field(s, "ChannelCount", 2));
    info.BoardCount = static_cast<uint32_t>(field(s, "BoardCount", 1));
    if (const mxArray* name = mxGetField(s, 0, "BoardName")) {
        // Raw bytes (uint8) keep code-page characters; a string is taken as it is.
        if (mxIsUint8(name)) {
            const std::vector<uint8_t> b = bytesOf(name);
            // At most size - 1 bytes are copied in either branch. The last byte keeps the zero
            // from `info{}`, so a name that is too long is cut but still terminated.
            std::memcpy(info.BoardName, b.data(), std::min(b.size(), sizeof info.BoardName - 1));
        } else {
            std::strncpy(info.BoardName, textOf(name).c_str(), sizeof info.BoardName - 1);
        }
    }
    return info;
}

// Reads a record through the API, as the extension would see it.
mxArray* getRecord(uint32_t handle, int32_t selector, int32_t id, uint32_t index) {
    // The request is written into the record itself before the call: bytes 0 to 3 hold its size
    // and bytes 4 to 7 the index. The rest starts as zeros, so bytes that QxGet leaves alone read
    // as 0.
    std::vector<uint8_t> record(512, 0);
    const uint32_t sizes[] = {0, 0, 0, 0, 32, 48, 112};
    // The range test keeps the lookup inside the table. Selector 5 gives 48 bytes, while 7 or -1
    // gives the whole 512-byte buffer. The same size decides how many bytes go back to Octave,
    // whatever QxGet writes into the size field.
    const uint32_t size = selector >= 4 && selector <= 6 ? sizes[selector] : 512;
    std::memcpy(record.data(), &size, 4);
    std::memcpy(record.data() + 4, &index, 4);
    if (QxGet(handle, selector, id, record.data()) < 0)
        mexErrMsgTxt("getRecord: QxGet failed");
    return bytesArray(record.data(), size);
}

// Turns the log into a 1-by-n structure array in log order, so calls(1) is the oldest entry in the
// vector and an empty log gives a 1-by-0 array. Each mxSetField hands the new value over to the
// structure, so the values are not freed here.
mxArray* calls() {
    const std::vector<QxSsmFakeCall> log = qxSsmFakeCalls();
    const char* names[] = {"Operation", "Handle", "Args", "Status"};
    mxArray* out = mxCreateStructMatrix(1, log.size(), 4, names);
    for (size_t i = 0; i < log.size(); ++i) {
        mxSetField(out, i, "Operation", mxCreateString(log[i].Operation));
        mxSetField(out, i, "Handle", mxCreateDoubleScalar(log[i].Handle));
        mxArray* args = mxCreateDoubleMatrix(1, 4, mxREAL);
        for (int k = 0; k < 4; ++k)
            mxGetPr(args)[k] = static_cast<double>(log[i].Args[k]);
        mxSetField(out, i, "Args", args);
        mxSetField(out, i, "Status", mxCreateDoubleScalar(log[i].Status));
    }
    return out;
}

} // namespace

// Dispatches on the command name. A branch either fills `result`, sets `status` from the fake's
// answer, or leaves both alone. The common end turns a negative status into an Octave error and
// otherwise returns `result`, or the status as a number when there is no result.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 1 || !mxIsChar(prhs[0]))
        mexErrMsgTxt("QxMlFakeControl(command, ...)");
    const std::string command = textOf(prhs[0]);
    // `n` counts the command name too, so need(3) asks for the command and two more inputs. Each
    // branch that reads further inputs calls it first, because prhs has just nrhs valid entries.
    auto need = [&](int n) {
        if (nrhs < n)
            mexErrMsgTxt(("QxMlFakeControl: too few inputs for " + command).c_str());
    };
    // Takes the position because it differs: most commands have the handle at 1, while setAnswer
    // and clearAnswer have the operation name there and the handle at 2.
    auto handle = [&](int k) { return static_cast<uint32_t>(number(prhs[k])); };
    // Starts as success, so commands whose fake function gives no status, such as reset or
    // setAnswer, answer 1.
    int32_t status = 1;
    mxArray* result = nullptr;
    if (command == "reset") {
        QxSsmFakeReset();
    } else if (command == "addSystem") {
        need(3);
        const QXSYSTEMINFO info = infoOf(prhs[2]);
        status = QxSsmFakeAddSystem(handle(1), &info);
    } else if (command == "getRecord") {
        need(5);
        result = getRecord(handle(1), static_cast<int32_t>(number(prhs[2])),
                           static_cast<int32_t>(number(prhs[3])),
                           static_cast<uint32_t>(number(prhs[4])));
    } else if (command == "setRecord") {
        need(6);
        // The record's length is taken from the number of bytes passed, so a test chooses it
        // through its array.
        const std::vector<uint8_t> b = bytesOf(prhs[5]);
        status = QxSsmFakeSetRecord(
            handle(1), static_cast<int32_t>(number(prhs[2])), static_cast<int32_t>(number(prhs[3])),
            static_cast<uint32_t>(number(prhs[4])), b.data(), static_cast<uint32_t>(b.size()));
    } else if (command == "setCaps") {
        need(5);
        const std::vector<uint8_t> b = bytesOf(prhs[3]);
        status = QxSsmFakeSetCaps(handle(1), static_cast<uint32_t>(number(prhs[2])), b.data(),
                                  static_cast<uint32_t>(b.size()),
                                  static_cast<int32_t>(number(prhs[4])));
    } else if (command == "setSamples") {
        need(4);
        const std::vector<uint8_t> b = bytesOf(prhs[3]);
        status = QxSsmFakeSetSamples(handle(1), static_cast<uint16_t>(number(prhs[2])), b.data(),
                                     b.size());
    } else if (command == "setAnswer") {
        need(4);
        QxSsmFakeSetAnswer(textOf(prhs[1]).c_str(), handle(2),
                           static_cast<int32_t>(number(prhs[3])));
    } else if (command == "clearAnswer") {
        need(3);
        QxSsmFakeClearAnswer(textOf(prhs[1]).c_str(), handle(2));
    } else if (command == "setRecordSize") {
        need(3);
        QxSsmFakeSetRecordSize(static_cast<int32_t>(number(prhs[1])),
                               static_cast<uint32_t>(number(prhs[2])));
    } else if (command == "setExpertAnswer") {
        need(6);
        const std::vector<uint8_t> b = bytesOf(prhs[4]);
        status = QxSsmFakeSetExpertAnswer(handle(1), static_cast<uint32_t>(number(prhs[2])),
                                          static_cast<uint32_t>(number(prhs[3])), b.data(),
                                          static_cast<uint32_t>(b.size()),
                                          static_cast<int32_t>(number(prhs[5])));
    } else if (command == "setTransferExAnswer") {
        need(5);
        const std::vector<uint8_t> b = bytesOf(prhs[2]);
        status = QxSsmFakeSetTransferExAnswer(handle(1), b.data(), b.size(),
                                              static_cast<uint32_t>(number(prhs[3])),
                                              static_cast<int32_t>(number(prhs[4])));
    } else if (command == "calls") {
        result = calls();
    } else if (command == "callRecord") {
        need(2);
        // Octave counts log entries from 1 and the fake from 0: callRecord 1 reads entry 0, which
        // matches calls(1).
        const uint32_t index = static_cast<uint32_t>(number(prhs[1])) - 1;
        // The first call passes no buffer and just asks for the length; the second fills a vector
        // of that length. An entry without a record comes back as an empty array.
        std::vector<uint8_t> b(QxSsmFakeGetCallRecord(index, nullptr, 0));
        QxSsmFakeGetCallRecord(index, b.data(), static_cast<uint32_t>(b.size()));
        result = bytesArray(b.data(), b.size());
    } else if (command == "clearLog") {
        QxSsmFakeClearLog();
    } else {
        mexErrMsgTxt(("QxMlFakeControl: unknown command " + command).c_str());
    }
    if (status < 0)
        mexErrMsgTxt(("QxMlFakeControl: " + command + " failed").c_str());
    (void)nlhs;
    // A MEX function may set plhs[0] even when nlhs is 0; Octave then shows the value as ans.
    plhs[0] = result != nullptr ? result : mxCreateDoubleScalar(status);
}
