#pragma once
// Channels that play a numbered set of signal files back as the records of one channel: a
// flat set of numbered files in one folder (autosave play-back) and a set spread over
// numbered sub-folders (split-file saves and autosave runs). Record k of the set lies in file
// k / P at record k mod P, P the records of the file loaded last.

#include "scope/app/model/channel.h"

#include <mutex>
#include <string>

class VTCompositeSettingValue;
class VTSetupSystem;

class VtChannelMultiFileAb : public VTChannel {
public:
    VtChannelMultiFileAb();
    // Loads the whole first file of the set.
    VtChannelMultiFileAb(VTSystemLink* system, const std::string& fileName);

    int32_t GetRecordCountVirtual() override;
    void SelectRecord(int32_t record, int32_t flag) override;
    HRESULT GetSample(int32_t record, int64_t position, int32_t* value) override;
    HRESULT GetMean(int32_t record, int64_t first, int64_t end, int32_t* mean) override;
    HRESULT GetMinMax(int32_t record, int64_t first, int64_t last, int32_t* minimum,
                      int32_t* maximum) override;
    void SaveSetup(VTCompositeSettingValue* parent, int32_t index) override = 0;

    // The name of file `index` of the set (with the folder in front when asked); empty when
    // the file cannot be named.
    virtual std::string MakeFileName(int32_t index, bool withFolder) = 0;
    virtual int32_t CountFiles(const std::string& path) = 0;
    virtual void Rescan() {}

    const std::string& Folder() const { return folder_; }
    int32_t FileCount() const { return fileCount_; }
    int32_t CurrentRecord() const { return currentRecord_; }
    int32_t RecordsPerFile() { return VTChannel::GetRecordCountVirtual(); }

protected:
    static const VTPartialLoad& wholeFile();
    // Loads a file of the set into the stage; false leaves the previous file.
    bool LoadSetFile(const std::string& name);
    // Runs a read of record k (or -1: all records in sequence) after the file is there.
    template <typename Read> HRESULT ReadRecord(int32_t record, int64_t& position, Read read);
    // The group of the channel that the base keys were saved into.
    static VTCompositeSettingValue* ChannelGroup(VTCompositeSettingValue* parent, int32_t index);

    std::string folder_;
    int32_t fileCount_ = 0;
    int32_t currentRecord_ = 0;
    // Serialises the loads of the set's files (the autosave record's lock where it has one).
    std::mutex loadLock_;
};

// The flat set: one folder, file names with the number in place of the "*" of a mask.
class VTChannel83DosFlat : public VtChannelMultiFileAb {
public:
    VTChannel83DosFlat(VTSystemLink* system, const std::string& initialName,
                       const std::string& mask, const std::string& folder);

    std::string MakeFileName(int32_t index, bool withFolder) override;
    int32_t CountFiles(const std::string& pattern) override;
    void SaveSetup(VTCompositeSettingValue* parent, int32_t index) override;
    // A restore code: 1 restored (or nothing to build), 3 failed, 4 a key not loaded.
    static int32_t RestoreSetup(VTCompositeSettingValue* group, VTSetupSystem& system,
                                VTChannel** built);

    const std::string& Mask() const { return mask_; }

private:
    std::string mask_;
};

// The tree set: split path + ".%05d" sub-folders holding name + separator + "-" + number
// files, numbered from 1 across the folders.
class VTChannelLongNameTree : public VtChannelMultiFileAb {
public:
    explicit VTChannelLongNameTree(const std::string& basePath);
    VTChannelLongNameTree(VTSystemLink* system, const std::string& basePath,
                          const std::string& firstFileName);

    std::string MakeFileName(int32_t index, bool withFolder) override;
    int32_t CountFiles(const std::string& path) override;
    void Rescan() override;
    void SaveSetup(VTCompositeSettingValue* parent, int32_t index) override;
    static int32_t RestoreSetup(VTCompositeSettingValue* group, VTSetupSystem& system,
                                VTChannel** built);

    int32_t FolderCount() const { return folderCount_; }
    int32_t LastFolder() const { return lastFolder_; }
    const std::string& SplitPath() const { return splitPath_; }
    // Existence checks made while naming files, for callers that watch the cost.
    int64_t Probes() const { return probes_; }

private:
    std::string SubFolder(int32_t number) const;

    std::string splitPath_;
    std::string separator_;
    std::string name_;
    std::string numberFormat_;
    int32_t folderCount_ = 1;
    int32_t lastFolder_ = 1;
    int64_t probes_ = 0;
};

// The restore of both kinds (types 6 and 8): the one the channel setups use unless another
// is set.
int32_t VTRestoreMultiFileGroup(VTCompositeSettingValue* group, VTSetupSystem& system, int32_t type,
                                VTChannel** channel);

// Sets that restore again into the channel setups (after another was set).
void VTInstallMultiFileRestore();
