#pragma once
// The object layer of the application framework: CObject with run-time class records,
// dynamic creation by class name, kind tests, and a byte archive whose object extraction
// checks the class it reads. Header only; the records of a program's classes are found by
// name once their IMPLEMENT_ macro has run (static initialisation).

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CObject;
class CArchive;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    unsigned m_wSchema;
    CObject* (*m_pfnCreateObject)(); // null: no dynamic creation
    const CRuntimeClass* m_pBaseClass;

    // A new default-constructed object; null without dynamic creation or without memory.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    bool IsDerivedFrom(const CRuntimeClass* base) const {
        for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
            if (c == base)
                return true;
        return false;
    }

    // The record registered under a class name, or null.
    static const CRuntimeClass* FromName(const char* name) {
        std::lock_guard guard(registryMutex());
        const auto it = registry().find(name);
        return it == registry().end() ? nullptr : it->second;
    }
    static void Register(const CRuntimeClass* c) {
        std::lock_guard guard(registryMutex());
        registry()[c->m_lpszClassName] = c;
    }

private:
    static std::map<std::string, const CRuntimeClass*>& registry() {
        static std::map<std::string, const CRuntimeClass*> names;
        return names;
    }
    static std::mutex& registryMutex() {
        static std::mutex mutex;
        return mutex;
    }
};

// Registers a record by name while the program starts.
struct CRuntimeClassRegistration {
    explicit CRuntimeClassRegistration(const CRuntimeClass* c) { CRuntimeClass::Register(c); }
};

class CObject {
public:
    static const CRuntimeClass classCObject;
    virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
    virtual ~CObject() = default;
    // The framework's default: nothing is stored or read.
    virtual void Serialize(CArchive&) {}

    bool IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

inline const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr,
                                                    nullptr};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                                                                \
public:                                                                                            \
    static const CRuntimeClass class##class_name;                                                  \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                              \
    DECLARE_DYNAMIC(class_name)                                                                    \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name) DECLARE_DYNCREATE(class_name)

#define IMPLEMENT_RUNTIMECLASS(class_name, base_name, schema, create)                              \
    const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name), schema,  \
                                                         create, RUNTIME_CLASS(base_name)};        \
    const CRuntimeClass* class_name::GetRuntimeClass() const {                                     \
        return RUNTIME_CLASS(class_name);                                                          \
    }                                                                                              \
    static const CRuntimeClassRegistration registration##class_name(RUNTIME_CLASS(class_name));

#define IMPLEMENT_DYNAMIC(class_name, base_name)                                                   \
    IMPLEMENT_RUNTIMECLASS(class_name, base_name, 0xFFFF, nullptr)

#define IMPLEMENT_SERIAL(class_name, base_name, schema)                                            \
    CObject* class_name::CreateObject() {                                                          \
        try {                                                                                      \
            return new class_name;                                                                 \
        } catch (...) {                                                                            \
            return nullptr;                                                                        \
        }                                                                                          \
    }                                                                                              \
    IMPLEMENT_RUNTIMECLASS(class_name, base_name, schema, class_name::CreateObject)

#define IMPLEMENT_DYNCREATE(class_name, base_name) IMPLEMENT_SERIAL(class_name, base_name, 0xFFFF)

// What an archive operation failed on.
class CArchiveException {
public:
    enum Cause {
        none,
        genericException,
        readOnly,
        endOfFile,
        writeOnly,
        badIndex,
        badClass,
        badSchema
    };
    explicit CArchiveException(Cause cause = none) : m_cause(cause) {}
    Cause m_cause;
};

// A byte archive: stores into, or loads from, a byte vector that the caller owns. Objects are
// written with their class name and schema and read back through dynamic creation.
class CArchive {
public:
    enum Mode { store = 0, load = 1 };
    CArchive(std::vector<uint8_t>& bytes, Mode mode) : bytes_(bytes), mode_(mode) {}

    bool IsLoading() const { return mode_ == load; }
    bool IsStoring() const { return mode_ == store; }

    void Write(const void* data, size_t size) {
        if (IsLoading())
            throw CArchiveException(CArchiveException::readOnly);
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    void Read(void* data, size_t size) {
        if (IsStoring())
            throw CArchiveException(CArchiveException::writeOnly);
        if (bytes_.size() - position_ < size)
            throw CArchiveException(CArchiveException::endOfFile);
        std::memcpy(data, bytes_.data() + position_, size);
        position_ += size;
    }

    void WriteObject(const CObject* object) {
        const CRuntimeClass* c = object->GetRuntimeClass();
        const std::string name = c->m_lpszClassName;
        const uint32_t length = static_cast<uint32_t>(name.size());
        const uint32_t schema = c->m_wSchema;
        Write(&length, sizeof length);
        Write(name.data(), length);
        Write(&schema, sizeof schema);
        const_cast<CObject*>(object)->Serialize(*this);
    }
    // Reads an object of `expected` or a class derived from it; any other class, an unknown
    // one or one without dynamic creation throws badClass, another schema badSchema.
    CObject* ReadObject(const CRuntimeClass* expected) {
        uint32_t length = 0;
        Read(&length, sizeof length);
        if (length > bytes_.size() - position_)
            throw CArchiveException(CArchiveException::endOfFile);
        std::string name(length, '\0');
        Read(name.data(), length);
        uint32_t schema = 0;
        Read(&schema, sizeof schema);
        const CRuntimeClass* c = CRuntimeClass::FromName(name.c_str());
        if (c == nullptr || (expected != nullptr && !c->IsDerivedFrom(expected)) ||
            c->m_pfnCreateObject == nullptr)
            throw CArchiveException(CArchiveException::badClass);
        if (schema != c->m_wSchema)
            throw CArchiveException(CArchiveException::badSchema);
        CObject* object = c->CreateObject();
        if (object == nullptr)
            throw CArchiveException(CArchiveException::genericException);
        try {
            object->Serialize(*this);
        } catch (...) {
            delete object;
            throw;
        }
        return object;
    }

private:
    std::vector<uint8_t>& bytes_;
    Mode mode_;
    size_t position_ = 0;
};
