#include "scope/app/model/setup_configuration.h"

#include "platform/paths/paths.h"

VTSetupConfiguration::VTSetupConfiguration(const std::string& fileName, const std::string& rootName)
    : root_(std::make_unique<VTCompositeSettingValue>(nullptr, rootName)) {
    CreateStorage(fileName);
}

VTSetupConfiguration::~VTSetupConfiguration() {
    DeleteStorage();
}

void VTSetupConfiguration::CreateStorage(const std::string& fileName) {
    if (fileName.empty()) {
        storage_ = std::make_unique<VTRegSettingStorage>();
        return;
    }
    const std::filesystem::path folder = zarn::paths::windowsFolder();
    if (folder.empty()) {
        storage_.reset(); // no Windows folder: the configuration cannot be saved or loaded
        return;
    }
    storage_ = std::make_unique<VTFileSettingStorage>((folder / fileName).string());
}

void VTSetupConfiguration::DeleteStorage() {
    storage_.reset();
}

bool VTSetupConfiguration::Save(const std::string& fileName) {
    if (!storage_)
        return false;
    const std::string remembered = storage_->GetFile();
    if (!fileName.empty())
        storage_->SetFile(fileName);
    storage_->ClearWriteFailed();
    storage_->DeleteAll(); // a registry without the application's key still takes the save
    // The values ignore what their writes answer; the storage remembers a refused one and
    // then declines the commit, so the stored content stays as it was.
    root_->Save(*storage_);
    if (!storage_->GetFile().empty())
        storage_->Write("Zarn Applied", "Signature", "Velotrace");
    const bool stored = storage_->Commit() && !storage_->WriteFailed();
    if (!fileName.empty())
        storage_->SetFile(remembered);
    return stored;
}

bool VTSetupConfiguration::Load(const std::string& fileName) {
    if (!storage_)
        return false;
    const std::string remembered = storage_->GetFile();
    if (!fileName.empty())
        storage_->SetFile(fileName);
    root_->Load(*storage_);
    if (!fileName.empty())
        storage_->SetFile(remembered);
    return true;
}
