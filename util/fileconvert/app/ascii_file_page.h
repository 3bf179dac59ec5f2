#pragma once
// The "ASCII File" page: ASCII data files to signal files, one file or a batch over a mask,
// with the header's values or the user's.

#include "platform/ui/core/property_sheet.h"

#include <cstdint>
#include <string>

namespace zarn::fileconvert {

class CAsciiFile;
struct SigParameters;

class CAsciiFilePage2 : public CPropertyPage {
public:
    CAsciiFilePage2();
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    void FillFromHeader(const CAsciiFile& file);
    void EnableParameters(bool on);
    // 1 with the values, or -1 with the refusal in the results box.
    int GetCustomParameters(SigParameters& out);

private:
    void toggleBatch();
    void chooseInput();
    void chooseOutput();
    void choosePath();
    void checkBatch();
    void fromHeader();
    void convert();
    void applyConvertRule();
    void results(const std::string& text);
    void showList(UINT id, int32_t value, int& position);
    void enable(UINT id, bool on);
    void show(UINT id, bool on);

    bool batch_ = false;
    int32_t filesFound_ = 0;
    std::string input_;
    std::string output_;
    std::string firstBatchFile_;
    int32_t startAddress_ = 0;
    int32_t dataLength_ = 0;
    int32_t sampleSize_ = 0;
    int32_t resolution_ = 0;
    int32_t offset_ = 0;
    int32_t dcOffset_ = 0;
    int32_t inputRange_ = 0;
    int64_t sampleRate_ = 0;
    int resolutionPosition_ = -1;
    int offsetPosition_ = -1;
};

} // namespace zarn::fileconvert
