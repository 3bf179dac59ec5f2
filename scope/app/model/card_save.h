#pragma once
// Saving a channel's data as signal files: from the stage's waveform-buffer object, or,
// for a deep-memory card channel, undecimated straight from the card's memory in chunks
// (one record, all records, a sample range, or a split save over numbered folders). Every
// failure is reported in a message box; a file that was started and not completed is deleted.

#include <cstdint>
#include <string>

class IDirectVelotraceBuffer;
class IDirectVelotraceControl;
class IVTSaveProgress;
class VTSplitFileSaveParam;

// Samples read and written per chunk (614400; tests make it small).
int64_t& VTSaveChunkSamples();

// What a file of `samples` samples of `sampleSize` bytes (plus its 512-byte header) may be:
// written, written after the 2 GiB question, or refused (4 GiB or more, or more samples than
// the header's 32-bit fields hold).
enum class VTSaveSize { Fine, AskLarge, Refuse };
VTSaveSize VTCheckSaveSize(int64_t samples, int64_t sampleSize);

bool SaveToFile(IDirectVelotraceBuffer& stage, const std::string& fileName, bool currentOnly,
                bool writeWfp, bool onlyWfp, bool showProgress);
bool SaveUndecimated(IDirectVelotraceBuffer& stage, const std::string& fileName, bool currentOnly,
                     bool showProgress);
// `record` is 1-based. `header` is the filled 512-byte header, completed here.
bool SaveRecordFromCard(uint8_t* header, IDirectVelotraceBuffer& stage, int32_t record,
                        const std::string& fileName, IVTSaveProgress* dialog);
bool SaveAllRecordsFromCard(IDirectVelotraceBuffer& stage, const std::string& fileName,
                            uint8_t* header, IVTSaveProgress* dialog);
bool SaveRangeFromCard(uint8_t* header, IDirectVelotraceBuffer& stage, int64_t length,
                       int64_t start, const std::string& fileName, IVTSaveProgress* dialog);
// The range save of channel `channel` (1-based) of a control without a stage.
bool VTSaveRangeFromControl(uint8_t* header, IDirectVelotraceControl& control, uint16_t channel,
                            int64_t length, int64_t start, const std::string& fileName);
bool SaveSplitUndecimated(IDirectVelotraceBuffer& stage, const VTSplitFileSaveParam& param);

// "Click 'Cancel' to abort this <size>B file save." for a file of `bytes`.
std::string VTRangeSaveText(int64_t bytes);
