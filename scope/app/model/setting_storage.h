#pragma once
// Where a setting tree is kept: the current user's registry below
// Software\<company>\<application>\Last configuration, or an INI setup file. Every value is
// stored as text under a section (the group's full name) and a key (the value's name).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zarn::profile::detail {
class IniDocument;
}

class VTPersistentSettingStorage {
public:
    VTPersistentSettingStorage() = default;
    VTPersistentSettingStorage(const VTPersistentSettingStorage&) = delete;
    VTPersistentSettingStorage& operator=(const VTPersistentSettingStorage&) = delete;
    virtual ~VTPersistentSettingStorage() = default;

    // Starts a complete replacement of the stored content; 0 or the store's error code.
    virtual int32_t DeleteAll() = 0;
    // The stored text, empty when there is none.
    virtual std::string Read(const std::string& section, const std::string& key) = 0;
    virtual bool Write(const std::string& section, const std::string& key,
                       const std::string& text) = 0;
    virtual bool Exists(const std::string& section, const std::string& key) = 0;
    virtual void SetFile(const std::string& name) { file_ = name; }
    // Makes the writes since DeleteAll the stored content; false when that failed, in which
    // case the content before DeleteAll is kept where the store allows it.
    virtual bool Commit() { return true; }

    // Empty for the registry.
    const std::string& GetFile() const { return file_; }

    // Whether a write failed since the flag was last cleared.
    bool WriteFailed() const { return writeFailed_; }
    void ClearWriteFailed() { writeFailed_ = false; }

protected:
    std::string file_;
    bool writeFailed_ = false;
};

// A save (DeleteAll, the writes, Commit) is applied to the registry as one change, so the
// previous configuration stays whole until the new one replaces it.
class VTRegSettingStorage : public VTPersistentSettingStorage {
public:
    explicit VTRegSettingStorage(std::string company = "Zarn",
                                 std::string application = "Velotrace");

    int32_t DeleteAll() override;
    std::string Read(const std::string& section, const std::string& key) override;
    bool Write(const std::string& section, const std::string& key,
               const std::string& text) override;
    bool Exists(const std::string& section, const std::string& key) override;
    void SetFile(const std::string&) override {} // the registry has no file
    bool Commit() override;

    const std::string& BaseKey() const { return baseKey_; }
    static constexpr const char* kSubkey = "Last configuration";

private:
    std::string SectionPath(const std::string& section) const;

    std::string company_;
    std::string application_;
    std::string baseKey_; // "Software\<company>\<application>" below HKEY_CURRENT_USER
    bool saving_ = false;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
        pending_;                                // sections with their values, in order
    std::map<std::string, size_t> pendingIndex_; // lower-case section -> pending_
};

// An INI setup file. A bare name lives in the Windows folder; other names are paths in either
// form. Reading uses the file as it was when it was last set. A save (DeleteAll, the writes,
// Commit) collects the new content and replaces the file whole only when every write was
// accepted, so a failed save leaves the previous setup as it was.
class VTFileSettingStorage : public VTPersistentSettingStorage {
public:
    explicit VTFileSettingStorage(const std::string& name);
    ~VTFileSettingStorage() override;

    int32_t DeleteAll() override;
    std::string Read(const std::string& section, const std::string& key) override;
    bool Write(const std::string& section, const std::string& key,
               const std::string& text) override;
    bool Exists(const std::string& section, const std::string& key) override;
    void SetFile(const std::string& name) override;
    bool Commit() override;

    // The names of the sections the file held when it was last set, separated by blanks.
    const std::string& SectionList() const { return sectionList_; }
    // Whether the file named by the storage is there.
    bool FileExists() const;

    // The most characters a read returns.
    static constexpr size_t kReadLimit = 255;

private:
    struct PendingSection {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::map<std::string, size_t> keys; // lower-case key -> entry
    };

    std::shared_ptr<const zarn::profile::detail::IniDocument> document_;
    std::string sectionList_;
    bool saving_ = false;
    std::vector<PendingSection> pending_;
    std::map<std::string, size_t> pendingIndex_; // lower-case section -> pending_
};
