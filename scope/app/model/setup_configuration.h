#pragma once
// One configuration being saved or restored: a root group under which callers declare their
// groups and values, and the storage it goes to (the registry when no file is named, else an
// INI setup file; a bare file name lives in the Windows folder).
//
//     VTSetupConfiguration config("", "Application");       // the registry
//     auto* common = new VTCompositeSettingValue(config.GetRoot(), "Common");
//     auto* size = new VTInt64SettingValue(common, "BufferSize");
//     config.Load();                                         // size->IsLoaded() if found
//
// Destroying the configuration deletes the storage and the whole tree.

#include "scope/app/model/setting_storage.h"
#include "scope/app/model/setting_values.h"

#include <memory>
#include <string>

class VTSetupConfiguration {
public:
    VTSetupConfiguration(const std::string& fileName, const std::string& rootName);
    VTSetupConfiguration(const VTSetupConfiguration&) = delete;
    VTSetupConfiguration& operator=(const VTSetupConfiguration&) = delete;
    virtual ~VTSetupConfiguration();

    virtual void CreateStorage(const std::string& fileName);
    virtual void DeleteStorage();

    // Replaces the stored content by the modified values of the tree and the signature
    // section "Zarn Applied". A given file name is used for this call only. False when a
    // value could not be stored or there is no storage; a setup file is then left as it was.
    bool Save(const std::string& fileName = {});
    // Reads every declared value that the storage holds. A given file name is used for this
    // call only. False when there is no storage.
    bool Load(const std::string& fileName = {});

    VTCompositeSettingValue* GetRoot() const { return root_.get(); }
    VTPersistentSettingStorage* GetStorage() const { return storage_.get(); }

private:
    std::unique_ptr<VTCompositeSettingValue> root_;
    std::unique_ptr<VTPersistentSettingStorage> storage_;
};
