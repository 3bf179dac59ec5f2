#pragma once
// A channel: one signal source of a system (a card input, a zoom of one, a signal file, or a
// channel computed from others). Whatever its kind it reads its samples from one buffer
// stage, mirrors the stage's header into its fields while it holds the stage's lock, and
// offers the same clamped data access to traces, export, cursors and measurements.

#include "middle/qxdrv/qxdrv_records.h"
#include "scope/app/model/vt_object.h"
#include "scope/qxzarnex/qxzarnex.h"
#include "scope/stdzarn/stdzarn.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ChannelAutoSaveInfo;
class IDirectVelotraceBuffer;
class IDirectZarnBuffer;
class VTCard;
class VTChannelPage;
class VTCompositeSettingValue;
class VTSetupSystem;
struct VTRestoreItem;
class VTControlVertAvgInfo;
class VTSubChannelCondition;
class VTSystemLink;

// Kinds of channel (field Type).
enum VTChannelType : int32_t {
    kChannelDefault = 0,
    kChannelHardware = 1,
    kChannelSub = 2,
    kChannelMath = 3,
    kChannelFile = 4,
    kChannelAverage = 5,
    kChannelAutoSavePlayback = 6,
    kChannelZoom = 7,
    kChannelMultiFile = 8,
};

// The part of a signal file a file channel loads; null selection: the whole file.
struct VTPartialLoad {
    int32_t FirstRecord = 0; // with the counts below: every record
    int32_t RecordCount = 0x7FFFFFFF;
    int64_t Pre = 0x7FFFFFFF;
    int64_t Post = 0x7FFFFFFF;
};

// A combo box as the range list fills it (the pages adapt their CComboBox to it).
class VTComboTarget {
public:
    virtual ~VTComboTarget() = default;
    virtual void ResetContent() = 0;
    virtual int AddString(const std::string& text) = 0; // the new item's index
    virtual void SetItemData(int index, uintptr_t data) = 0;
    virtual void SetCurSel(int index) = 0;
};

// Builds the stages of derived channels: the processing chain's stages unless another
// factory is set (null: derived channels without a stage and data).
class VTDerivedStageFactory {
public:
    virtual ~VTDerivedStageFactory() = default;
    virtual IDirectVelotraceBuffer* CreateMathStage(VTChannel* source1, VTChannel* source2,
                                                    int32_t opcode) = 0;
    virtual IDirectVelotraceBuffer* CreateSubStage(VTChannel* source,
                                                   const VTSubChannelCondition* start,
                                                   const VTSubChannelCondition* finish) = 0;
    virtual IDirectVelotraceBuffer* CreateAverageStage(VTChannel* source,
                                                       const VTControlVertAvgInfo* settings) = 0;
};
void VTSetDerivedStageFactory(VTDerivedStageFactory* factory);

// The stage's signal-file save (file name, current record only, waveform-parameter file,
// only that file); set by the library that provides it. Without one the stage's buffer
// object writes the signal file itself.
using VTStageFileSave = bool (*)(IDirectVelotraceBuffer& stage, const std::string& path,
                                 bool currentRecordOnly, bool wfpFile, bool onlyWfpFile);
void VTSetStageFileSave(VTStageFileSave save);

class VTChannel : public VTObject {
    DECLARE_SERIAL(VTChannel)
public:
    VTChannel();                                                // default state, Type 0
    VTChannel(VTCard* card, int32_t index);                     // hardware input (0-based)
    VTChannel(VTCard* card, int32_t input, int32_t zoomNumber); // zoom of an input (1-based)
    VTChannel(VTSystemLink* system, const std::string& path, const VTPartialLoad* partial);
    VTChannel(VTChannel* source1, VTSystemLink* system, int32_t opcode, VTChannel* source2);
    VTChannel(VTChannel* source, VTSystemLink* system, const VTSubChannelCondition* start,
              const VTSubChannelCondition* finish);
    VTChannel(VTChannel* source, VTSystemLink* system, const VTControlVertAvgInfo* settings);
    ~VTChannel() override;

    // ---- Setup: the group "Channel %02d" of `index` under the system's group
    virtual void SaveSetup(VTCompositeSettingValue* parent, int32_t index);
    static void DeclareSetup(VTCompositeSettingValue* parent, int32_t index);
    static int32_t RestoreSetupByIndex(int32_t index, VTCompositeSettingValue* parent,
                                       VTSetupSystem& system);
    // A result code (1 restored, 2 postponed, 3 failed, 4 a required key missing).
    static int32_t RestoreSetup(VTCompositeSettingValue* group, VTSetupSystem& system,
                                bool firstPass);
    static VTChannel* RestoreHardwareSettings(VTCompositeSettingValue* group,
                                              VTSetupSystem& system);
    static void ReportSettingFailure(const VTRestoreItem& item, VTChannel* channel);
    static void ResetSettingsToDefault(VTChannel* channel, const VTRestoreItem& item);
    static void ResetAllSettings(VTChannel* channel);
    static void RestoreUnitsDefault(const VTRestoreItem& item, VTChannel* channel);
    // The Range key: the entry of the card mode's table that the input uses; 0 when none.
    int32_t GetSetupRangeIndex() const;
    virtual HRESULT GetMinMax(int32_t record, int64_t first, int64_t last, int32_t* minimum,
                              int32_t* maximum);
    virtual HRESULT GetMean(int32_t record, int64_t first, int64_t end, int32_t* mean);
    virtual HRESULT GetSample(int32_t record, int64_t position, int32_t* value);
    virtual HRESULT PutSample(int32_t record, int64_t position, int32_t value);
    virtual int32_t GetRecordCountVirtual() { return static_cast<int32_t>(recordCount_); }
    virtual void SelectRecord(int32_t record, int32_t flag);

    void Reset();
    void AddParameter(int32_t id);

    // ---- Records and times
    int32_t GetRecordCount();
    int32_t GetCurrentRecord();
    int64_t GetStartAddress() const { return samples_ ? startAddress_ : 0; }
    int64_t GetDataLength() const { return recordLength_ - startAddress_; }
    double AddressToTime(int64_t address) const;
    int64_t TimeToSample(double seconds) const;
    int64_t TimeToAddressClamped(double seconds) const;
    int64_t SampleToUnits(int32_t raw) const;

    // ---- Stage binding and locking
    void AttachBuffer(IDirectVelotraceBuffer* stage);
    bool RefreshFromBuffer(uint32_t flags);
    bool WaitRefreshFromBuffer();
    void Unlock(uint32_t flags);
    void RequestRefresh();
    bool HasData() const;
    void ClearData();
    IDirectVelotraceBuffer* GetBuffer() const { return stage_; }
    IZarnBuffer* GetBufferObject() const;

    // ---- Export and saves
    // Column mode (flags & 0x7FFF) 2 puts a time column before each value; flag 0x8000
    // writes only the current record. Data formats 0 volts, 1 and 2 raw + sample offset
    // (decimal, hex), 3 and 4 raw (decimal, hex).
    bool SaveAsAscii(const std::string& path, uint16_t flags, int16_t format);
    struct AsciiHeader {
        int64_t StartAddress = 0;
        int64_t DataLength = 0;
        double TimeStamp = 0;
        int32_t SegmentNumber = 0;
        int32_t SampleSize = 0;
        int32_t SampleResolution = 0;
        int32_t SampleOffset = 0;
        int32_t InputRange = 0;
        int32_t DcOffset = 0;
        int32_t SegmentCount = 0;
        int32_t AverageCount = 0;
    };
    // Writes the header block through `write` (one call per line).
    static void WriteAsciiHeader(const AsciiHeader& header,
                                 const std::function<void(const std::string&)>& write);
    // Microseconds; record 0 takes the first entry as record 1 does.
    double GetRecordTimeStamp(int32_t record);
    bool SaveToSignalFile(const std::string& path, bool currentRecordOnly, bool wfpFile,
                          bool onlyWfpFile);
    // The split save's per-record save of the stage, under the stage's exclusive lock.
    bool SaveRecordToSignalFile(const std::function<bool(IDirectVelotraceBuffer&)>& save);

    // ---- Autosave: the channel's record takes the settings and starts; Stop ends it (state 4).
    void SetAutoSaveInfo(const ChannelAutoSaveInfo& settings);
    void StopAutoSave();

    // ---- Relations
    bool IsAvailable() const;
    bool DependsOn(const VTChannel* other) const;
    bool IsDataAvailable() const;
    bool IsLiveMultiRecord() const;
    bool IsValidSource(int which) const; // 1 or 2: the source is still there

    // ---- Input settings
    int32_t GetRangeTableIndex() const;
    int32_t GetRangeTableIndexForMode(uint32_t mode) const;
    bool SetRangeIndex(int32_t index);
    bool SetImpedance(uint32_t ohms);
    bool SetCoupling(uint32_t coupling);
    bool SetDiffInput(bool on);
    bool SetFilter(bool on);
    bool SetDirectAdc(bool on);
    bool IsDirectAdc() const;
    bool SetDcOffset(int32_t offset);
    int32_t GetDcOffset() const { return dcOffset_; }
    int32_t GetConfiguredDcOffset() const;
    void SetInvert(bool invert);
    uint32_t GetCouplingMask() const;
    void FillRangeCombo(VTComboTarget& combo) const;

    // ---- Numbering, colour, units, comment
    void SetNumber(int32_t n);
    void SetColor(uint32_t colour, bool refresh);
    uint32_t GetColor() const { return colour_; }
    uint32_t GetPrintColor() const { return printColour_; }
    void SetPrintColor(uint32_t colour) { printColour_ = colour; }
    std::string GetName() const { return name_; }
    std::string GetFileName() const { return fileName_; }
    void SetUnitsFactor(double factor);
    void SetEngUnits(const std::string& units);
    double GetUnitsFactor() const { return unitsFactor_; }
    std::string GetEngUnits() const { return unitsText_; }
    void SetComment(const std::string& comment);
    std::string GetComment() const;
    int32_t GetDisplayNumber() const { return displayNumber_; }

    // ---- Texts
    std::string FormatImpedanceOrCoupling(bool impedance) const;
    std::string FormatTriggerDateTime(uint32_t flags);
    uint32_t GetTriggerDateTime();
    std::string FormatSampleRate() const;
    std::string FormatInputRange();
    std::string FormatDcOffset();
    std::string FormatDescription(bool shortForm);
    std::string FormatPartialLoad(int32_t which) const;
    std::string FormatWfpReference(int32_t referenceType, int32_t cookie) const;

    static uint32_t DefaultColour(int32_t number);
    static uint32_t DefaultPrintColour(int32_t number);
    static char OperatorCharacter(int32_t opcode);
    static std::string FunctionName(int32_t opcode);

    // ---- Fields, in declaration order
    int32_t Type;
    ChannelAutoSaveInfo* AutoSave() const { return autoSave_.get(); }
    bool Live;
    bool IsZoom() const { return zoom_; }
    // A zoom channel takes the input settings of the card's hardware channel of its input
    // again (its stage does so before every fill); any other channel changes nothing.
    void CopyZoomInput();
    int32_t ZoomNumber() const { return zoomNumber_; }
    std::vector<VTParameter*> Parameters;
    VTSystemLink* System() const { return system_; }
    void SetSystem(VTSystemLink* system) { system_ = system; }
    VTChannel* Source1() const { return source1_; }
    // A sub-channel's conditions (null for other kinds), and an averaged channel's settings:
    // those its stage was last given, else those it was built with.
    const VTSubChannelCondition* StartCondition() const { return startCondition_.get(); }
    const VTSubChannelCondition* FinishCondition() const { return finishCondition_.get(); }
    VTControlVertAvgInfo AveragingSettings() const;
    VTChannel* Source2() const { return source2_; }
    int32_t MathOpcode() const { return opcode_; }
    VTCard* Card() const { return card_; }
    int32_t CardChannel() const { return cardChannel_; }
    VTChannelPage* PropertyBar = nullptr; // owned
    const int32_t* Samples() const { return samples_; }
    int64_t RecordLength() const { return recordLength_; }
    double ConfiguredRange() const { return configuredRange_; }
    double HeaderRange() const { return headerRange_; }
    uint32_t ConfiguredImpedance() const { return configuredImpedance_; }
    uint32_t HeaderImpedance() const { return headerImpedance_; }
    bool Differential() const { return differential_; }
    bool Filter() const { return filter_; }
    uint32_t ConfiguredCoupling() const { return configuredCoupling_; }
    uint32_t HeaderCoupling() const { return headerCoupling_; }
    uint32_t RangeMaskUnion() const { return rangeMaskUnion_; }
    double SamplePeriod() const { return samplePeriod_; }
    uint32_t SampleBits() const { return sampleBits_; }
    int32_t SampleOffset() const { return sampleOffset_; }
    int32_t Resolution() const { return resolution_; }
    uint32_t Polarity() const { return polarity_; }
    uint32_t RecordCountField() const { return recordCount_; }
    bool Invert() const { return invert_; }
    uint32_t SavedRange() const { return savedRange_; }
    uint32_t SavedImpedance() const { return savedImpedance_; }
    int16_t ValuesPerPosition() const { return valuesPerPosition_; }
    uint32_t PreviousColour() const { return previousColour_; }
    const _InputRangeEntry* CurrentRange() const { return currentRange_; }
    const std::vector<_InputRangeTable>& RangeTables() const { return rangeTables_; }

    // Test and helper access to the mirrored geometry (as a stage refresh writes it).
    void SetResolution(int32_t r) { resolution_ = r; }

protected:
    // The file a channel that plays a set of files back has loaded last.
    void SetFileName(const std::string& name) { fileName_ = name; }

private:
    void SetSource(int which, VTChannel* source);
    void TakeFreeDisplayNumber();
    void CheckStageMemory();
    bool MirrorHeader(bool ok);
    void CopyInputFromCard();
    void SelectCurrentRange(uint32_t range);
    int64_t ClampPosition(int32_t record, int64_t position, int64_t& base) const;
    const _InputRangeTable* CurrentTable() const;
    const QXCHANNELCONFIG* EditedRecord() const;

    std::unique_ptr<ChannelAutoSaveInfo> autoSave_;
    const _InputRangeEntry* currentRange_ = nullptr;
    std::vector<_InputRangeTable> rangeTables_;
    bool zoom_ = false;
    int32_t zoomNumber_ = -1;
    std::unique_ptr<VTSubChannelCondition> startCondition_, finishCondition_;
    std::unique_ptr<VTControlVertAvgInfo> averaging_; // as built; the stage holds the edits
    VTSystemLink* system_ = nullptr;
    VTChannel* source1_ = nullptr;
    VTChannel* source2_ = nullptr;
    int32_t opcode_ = 0;
    uint32_t colour_ = 0, previousColour_ = 0, printColour_ = 0;
    std::string name_;
    std::string fileName_;
    VTCard* card_ = nullptr;
    int32_t cardChannel_ = -1;
    int32_t displayNumber_ = -1;
    IDirectVelotraceBuffer* stage_ = nullptr;
    const int32_t* samples_ = nullptr;
    int64_t startAddress_ = 0;
    int64_t recordLength_ = 0;
    double configuredRange_ = 2000;
    double headerRange_ = 2000;
    uint32_t configuredImpedance_ = 0;
    uint32_t headerImpedance_ = 1000000;
    bool differential_ = false;
    bool filter_ = false;
    uint32_t configuredCoupling_ = 1;
    uint32_t headerCoupling_ = 1;
    int32_t dcOffset_ = 0;
    uint32_t rangeMaskUnion_ = 0;
    double samplePeriod_ = 1.0;
    uint32_t sampleBits_ = 1;
    int32_t sampleOffset_ = 0;
    int32_t resolution_ = 1;
    uint32_t polarity_ = 0;
    double unitsFactor_ = 1.0;
    std::string unitsText_ = "V";
    uint32_t recordCount_ = 1;
    bool invert_ = false;
    uint32_t savedRange_ = 2000;
    uint32_t savedImpedance_ = 50;
    int16_t valuesPerPosition_ = 1;

    // Validity of the sources: each source's token, which its destruction ends.
    std::shared_ptr<int> alive_;
    std::weak_ptr<int> source1Alive_, source2Alive_;
};
