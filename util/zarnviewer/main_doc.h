#pragma once
// The document: the data format the user chose for the file and the file's path. Opening a
// file or changing the format hands both to the pane, which reloads the file at once.

#include "platform/ui/core/docview.h"

#include <cstdint>
#include <string>

class CMainView;

class CMainDoc : public CDocument {
public:
    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(const char* path) override;
    void SetTitle(const char* title) override;

    void OpenDataFile(const std::string& path);
    void PassFormatToPane();

    int16_t kind = 1;
    bool isUnsigned = false;
    bool packed = false;
    int channelCount = 1;
    uint64_t segmentSize = 0;
    uint32_t headerBytes = 0;
    CMainView* form = nullptr;
};
