#pragma once
// The application's own exceptions: a code and a message built from a per-class table of
// templates whose "%s" markers take the arguments in order.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class CZarnException {
public:
    CZarnException() = default;
    CZarnException(const CZarnException&) = default;
    CZarnException& operator=(const CZarnException&) = default;
    virtual ~CZarnException() = default;

    int32_t GetCode() const { return code_; }
    const std::string& GetMessage() const { return message_; }

    struct TemplateEntry {
        int32_t code;
        const char* text;
    };

protected:
    // Looks `code` up in `table` (an unknown code takes the empty template) and builds the
    // message: each "%s" takes the next argument; arguments left over are appended.
    void Build(const std::vector<TemplateEntry>& table, int32_t code,
               const std::vector<std::string>& arguments);

private:
    int32_t code_ = 0;
    std::string message_;
};

class CZarnCollectionException : public CZarnException {
public:
    CZarnCollectionException(int32_t code, std::vector<std::string> arguments = {});
    CZarnCollectionException(const CZarnCollectionException&) = default;
    static const std::vector<TemplateEntry>& Table();
};

class CZarnCacheException : public CZarnException {
public:
    CZarnCacheException(int32_t code, std::vector<std::string> arguments = {});
    static const std::vector<TemplateEntry>& Table();
};

class CZarnSettingException : public CZarnException {
public:
    CZarnSettingException(int32_t code, std::vector<std::string> arguments = {});
    static const std::vector<TemplateEntry>& Table();
};
