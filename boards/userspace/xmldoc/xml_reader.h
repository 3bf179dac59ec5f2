#pragma once
// Reading and parsing of document text (used by CXmlDocument::Load and the fuzz target).

#include "boards/userspace/xmldoc/xml_document.h"

#include <optional>
#include <string>
#include <string_view>

// The whole file as UTF-8 text (UTF-16LE files, marked by FF FE, are converted), cut at its
// first zero byte; none when it cannot be read.
std::optional<std::string> ReadXmlFile(const std::string& path);

// Parses text into a freshly closed document: declaration, outside comments and root. Sets the
// status; drops the path when the text has no declaration or no element.
void ParseXmlText(CXmlDocument& document, std::string_view text);

// The declaration every default document and every written file carries.
inline constexpr std::string_view kXmlDefaultDeclaration =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>)";
