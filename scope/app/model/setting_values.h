#pragma once
// A tree of named, typed setting values. Groups (VTCompositeSettingValue) own the values
// constructed with them as parent and keep them in the order they were declared. Every value
// is stored as text: the section is the parent's full name, the key the value's own name.
//
//     VTCompositeSettingValue* common = new VTCompositeSettingValue(root, "Common");
//     auto* size = new VTInt64SettingValue(common, "BufferSize");
//     size->SetInt64(128ll << 20);   // marks the value and its groups modified
//
// Asking a value for another type than its own raises CZarnSettingException code 30.

#include "scope/app/model/setting_storage.h"
#include "scope/app/model/zarn_collection.h"

#include <cstdint>
#include <string>

struct VTSettingRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const VTSettingRect&) const = default;
};

class VTCompositeSettingValue;

class VTBaseSettingValue {
public:
    VTBaseSettingValue(const VTBaseSettingValue&) = delete;
    VTBaseSettingValue& operator=(const VTBaseSettingValue&) = delete;
    virtual ~VTBaseSettingValue() = default;

    virtual void GetRect(VTSettingRect& out) const;
    virtual void GetBool(bool& out) const;
    virtual void GetByte(uint8_t& out) const;
    virtual void GetUShort(uint16_t& out) const;
    virtual void GetUInt(uint32_t& out) const;
    virtual void GetDouble(double& out) const;
    virtual void GetInt64(int64_t& out) const;
    virtual void GetShort(int16_t& out) const;
    virtual void GetInt(int32_t& out) const;
    virtual void GetString(std::string& out) const;

    virtual void SetRect(const VTSettingRect& value);
    virtual void SetBool(bool value);
    virtual void SetByte(uint8_t value);
    virtual void SetUShort(uint16_t value);
    virtual void SetUInt(uint32_t value);
    virtual void SetDouble(double value);
    virtual void SetInt64(int64_t value);
    virtual void SetShort(int16_t value);
    virtual void SetInt(int32_t value);
    virtual void SetString(const std::string& value);

    virtual void Save(VTPersistentSettingStorage& storage) = 0;
    virtual void Load(VTPersistentSettingStorage& storage) = 0;

    // The names from the root down to this value, joined by backslashes.
    std::string GetFullName() const;
    const std::string& GetName() const { return name_; }
    VTCompositeSettingValue* GetParent() const { return parent_; }
    bool IsLoaded() const { return loaded_; }
    bool IsModified() const { return modified_; }

protected:
    // Registers the value in `parent`, which must be a group (code 32 otherwise); a name the
    // group already holds raises CZarnCollectionException code 12. A value with a parent is
    // owned by it and must have been created with new.
    VTBaseSettingValue(VTBaseSettingValue* parent, std::string name);

    // Sets the modified flag here and on every group up to the root.
    void MarkModified();
    void MarkLoaded();

    // A leaf's part of Save and Load: its text form and the conversion back.
    void SaveText(VTPersistentSettingStorage& storage, const std::string& text);
    // The stored text, empty when nothing was found or the value has no parent.
    std::string LoadText(VTPersistentSettingStorage& storage);
    // After a found text was taken: the value and its groups are loaded, then modified, so
    // that the next save writes the value again.
    void MarkFound();

private:
    friend class VTCompositeSettingValue;
    std::string name_;
    VTCompositeSettingValue* parent_ = nullptr;
    bool modified_ = false;
    bool loaded_ = false;
};

class VTCompositeSettingValue : public CZarnCollection<VTBaseSettingValue>,
                                public VTBaseSettingValue {
public:
    // A root group without parent, or a group below `parent`.
    VTCompositeSettingValue(VTBaseSettingValue* parent, std::string name);

    void Save(VTPersistentSettingStorage& storage) override;
    void Load(VTPersistentSettingStorage& storage) override;
};

// Leaves: each holds one value and implements its own getter and setter pair.
class VTStringSettingValue : public VTBaseSettingValue {
public:
    VTStringSettingValue(VTBaseSettingValue* parent, std::string name, std::string defaultText);
    void GetString(std::string& out) const override { out = value_; }
    void SetString(const std::string& value) override;
    void Save(VTPersistentSettingStorage& storage) override;
    void Load(VTPersistentSettingStorage& storage) override;

private:
    std::string value_;
};

class VTIntSettingValue : public VTBaseSettingValue {
public:
    VTIntSettingValue(VTBaseSettingValue* parent, std::string name);
    void GetInt(int32_t& out) const override { out = value_; }
    void SetInt(int32_t value) override;
    void Save(VTPersistentSettingStorage& storage) override;
    void Load(VTPersistentSettingStorage& storage) override;

private:
    int32_t value_ = 0x7FFFFFFF;
};

class VTShortSettingValue : public VTBaseSettingValue {
public:
    VTShortSettingValue(VTBaseSettingValue* parent, std::string name);
    void GetShort(int16_t& out) const override { out = value_; }
    void SetShort(int16_t value) override;
    void Save(VTPersistentSettingStorage& storage) override;
    void Load(VTPersistentSettingStorage& storage) override;

private:
    int16_t value_ = 0x7FFF;
};

class VTUShortSettingValue : public VTBaseSettingValue {
public:
    VTUShortSettingValue(VTBaseSettingValue* parent, std::string name, uint16_t defaultValue);
    void GetUShort(uint16_t& out) const override { out = value_; }
    void SetUShort(uint16_t value) override;
    void Save(VTPersistentSettingStorage& storage) override;
    void Load(VTPersistentSettingStorage& storage) override;

private:
    uint16_t value_;
};

class VTUIntSettingValue : public VTBaseSettingValue {
public:
    VTUIntSettingValue(VTBaseSettingValue* parent, std::string name);
    void GetUInt(uint32_t& out) const override { out = value_; }
    void SetUInt(uint32_t value) override;
    void Save(VTPersistentSettingStorage& storage) override;
    void Load(VTPersistentSettingStorage& storage) override;

private:
    uint32_t value_ = 0xFFFFFFFFu;
};

class VTInt64SettingValue : public VTBaseSettingValue {
public:
    VTInt64SettingValue(VTBaseSettingValue* parent, std::string name);
    void GetInt64(int64_t& out) const override { out = value_; }
    void SetInt64(int64_t value) override;
    void Save(VTPersistentSettingStorage& storage) override;
    void Load(VTPersistentSettingStorage& storage) override;

private:
    int64_t value_ = 0x7FFFFFFFFFFFFFFFll;
};

class VTDoubleSettingValue : public VTBaseSettingValue {
public:
    // Callers that want to tell a missing key pass the largest finite double as default.
    VTDoubleSettingValue(std::string name, double defaultValue, VTBaseSettingValue* parent);
    void GetDouble(double& out) const override { out = value_; }
    void SetDouble(double value) override;
    void Save(VTPersistentSettingStorage& storage) override;
    void Load(VTPersistentSettingStorage& storage) override;

private:
    double value_;
};

// Always named "AlphaConstant".
class VTByteSettingValue : public VTBaseSettingValue {
public:
    explicit VTByteSettingValue(VTBaseSettingValue* parent);
    void GetByte(uint8_t& out) const override { out = value_; }
    void SetByte(uint8_t value) override;
    void Save(VTPersistentSettingStorage& storage) override;
    void Load(VTPersistentSettingStorage& storage) override;

private:
    uint8_t value_ = 255;
};

class VTBoolSettingValue : public VTBaseSettingValue {
public:
    VTBoolSettingValue(VTBaseSettingValue* parent, std::string name);
    void GetBool(bool& out) const override { out = value_; }
    void SetBool(bool value) override;
    void Save(VTPersistentSettingStorage& storage) override;
    void Load(VTPersistentSettingStorage& storage) override;

private:
    bool value_ = false;
};

// Always named "WindowRect".
class VTRectSettingValue : public VTBaseSettingValue {
public:
    VTRectSettingValue(VTBaseSettingValue* parent, int32_t left, int32_t top, int32_t right,
                       int32_t bottom);
    void GetRect(VTSettingRect& out) const override { out = value_; }
    void SetRect(const VTSettingRect& value) override;
    void Save(VTPersistentSettingStorage& storage) override;
    void Load(VTPersistentSettingStorage& storage) override;

private:
    VTSettingRect value_;
};

// The stored text forms, shared by the values and their tests.
namespace vtsetting {
// Leading blanks, an optional sign and the digits up to the first other character; text that
// is not a number gives 0, a number beyond 64 bits the nearest 64-bit bound.
int64_t ParseDecimal(std::string_view text);
double ParseDouble(std::string_view text);
// Fixed notation with 20 decimals when that fits the 255 characters a read returns, else the
// shortest exponent form that reads back to the same double.
std::string FormatDouble(double value);
std::string FormatRect(const VTSettingRect& rect);
VTSettingRect ParseRect(std::string_view text);
} // namespace vtsetting
