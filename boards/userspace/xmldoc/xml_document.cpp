// The document: loading, closing and writing back.

#include "boards/userspace/xmldoc/xml_document.h"

#include "boards/userspace/xmldoc/xml_reader.h"

#include <cstdio>
#include <memory>

namespace {

bool writeFile(const std::string& path, const std::string& text) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Closing flushes buffered data and can fail even after a full fwrite, so its result counts
    // too. It stands first in the condition so that it also runs after a short write.
    return std::fclose(file.release()) == 0 && written;
}

} // namespace

CXmlDocument::CXmlDocument() = default;

CXmlDocument::CXmlDocument(const std::string& path) {
    Load(path);
}

CXmlDocument::~CXmlDocument() {
    Close();
}

bool CXmlDocument::Close() {
    bool saved = true;
    // The write must come before the tree and the path are released below. A second call finds no
    // path and writes nothing, so the destructor may follow an explicit Close.
    if (saveOnClose_ && hasPath_) {
        prolog_.declaration = std::string(kXmlDefaultDeclaration);
        saved = writeFile(path_, Serialize());
    }
    root_.reset();
    prolog_ = CXmlProlog{};
    path_.clear();
    hasPath_ = false;
    return saved;
}

int32_t CXmlDocument::Load(const std::string& path) {
    const bool saved = Close();
    status_ = kStatusParsed;
    path_ = path;
    hasPath_ = true;
    const auto text = ReadXmlFile(path);
    // An unreadable file keeps its path, so a flagged document creates it on closing.
    if (!text) {
        prolog_.declaration = std::string(kXmlDefaultDeclaration);
        root_ = std::make_unique<CXmlNode>(nullptr, "root");
        return saved ? 1 : 0;
    }
    ParseXmlText(*this, *text);
    return saved ? 1 : 0;
}
