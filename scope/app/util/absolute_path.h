#pragma once
// Normalisation of a folder or file path typed by a user or read from a setup: separators,
// doubled separators, "." and ".." at its start, and paths that cannot be meant.

#include <string>
#include <string_view>

// `current` is the current folder (the process's own when empty). Either separator is read;
// the result uses "/".
std::string MakeAbsolutePath(std::string_view path, std::string_view current = {});
