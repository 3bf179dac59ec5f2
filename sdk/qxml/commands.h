/*
 * Declares the functions behind the numbered commands of the extension. The caller's number goes
 * through commandFor, which answers a function of the one shared signature; that function reads
 * its inputs from the Call and puts its status and outputs back into it. Declarations are grouped
 * by topic, so the number beside each one, not its position, tells which command it is.
 */
#pragma once
// The commands of the extension, one function each, by the number the caller gives.

#include "sdk/qxml/mex_call.h"
#include "standins/qxssm/qxssm.h"

namespace qxml {

using Command = void (*)(Call&);

// One more than the highest number, 45. The numbers beside the declarations run from 0 to 45
// without gap or repeat, so a new command takes 46 and raises this to 47.
inline constexpr int kCommandCount = 46;

// The command with that number (0 .. 45).
Command commandFor(int number);

// Systems and texts.
void initialize(Call&);         // 0
void getSystem(Call&);          // 1
void freeSystem(Call&);         // 2
void getSystemInfo(Call&);      // 3
void getErrorString(Call&);     // 16
void getSystemCaps(Call&);      // 17
void getExtendedOptions(Call&); // 19
void freeAllSystems(Call&);     // 20
void getSerialNumber(Call&);    // 44

// Configuration.
void configureAcquisition(Call&); // 4
void configureChannel(Call&);     // 5
void configureTrigger(Call&);     // 6
// Puts in force what the configure commands above have handed to the driver; by default it acts
// only when the pending configuration differs.
void commit(Call&);               // 7
void queryAcquisition(Call&);     // 13
void queryChannel(Call&);         // 14
void queryTrigger(Call&);         // 15

// Capture and transfer.
void start(Call&);                 // 8
void getStatus(Call&);             // 9
void forceCapture(Call&);          // 10
void abortCapture(Call&);          // 11
void transfer(Call&);              // 12
void resetTimeStamp(Call&);        // 18
void calibrate(Call&);             // 24
void setMulRecAverageCount(Call&); // 25
void getMulRecAverageCount(Call&); // 26
void getSegmentTailSize(Call&);    // 45

// Expert functions.
void configureFir(Call&);     // 21
void sendDacValue(Call&);     // 22
void sendDelayClock(Call&);   // 23
void getFftSize(Call&);       // 27
void setFftWindow(Call&);     // 28
void configureFft(Call&);     // 29
void fftPowerSpectrum(Call&); // 30

// Disk streaming.
void initDiskStream(Call&);          // 31
void startDiskStream(Call&);         // 32
void getDiskStreamStatus(Call&);     // 33
void getDiskStreamAcqCount(Call&);   // 34
void getDiskStreamWriteCount(Call&); // 35
void stopDiskStream(Call&);          // 36
void getDiskStreamError(Call&);      // 37
void closeDiskStream(Call&);         // 38

// Signal-file headers.
void convertToSigHeader(Call&);   // 39
void convertFromSigHeader(Call&); // 40

// Multi-segment transfers.
void transferEx(Call&);           // 41
void transferTimeStampsEx(Call&); // 42
void extractEx(Call&);            // 43

} // namespace qxml
