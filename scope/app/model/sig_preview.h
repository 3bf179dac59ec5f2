#pragma once
// The preview pane of the open dialog: a thumbnail of a signal file's waveform with its facts
// (samples, records, sample format, bytes per sample, comment). A file larger than the
// application's minimum buffer is described from its header only, on a black pane with a
// wrapped yellow note.

#include <QImage>
#include <cstdint>
#include <string>

class CWnd;

class VTPreview {
public:
    // `pane` is the dialog's preview control (null: draw into the image only).
    explicit VTPreview(CWnd* pane = nullptr) : pane_(pane) {}

    void SetFileName(const std::string& name);
    void SetShow(bool show) { show_ = show; }
    // Draws into an image of `width` x `height` (the pane's size when 0) and shows it in the
    // pane; answers whether the file was described.
    bool Draw(int width = 0, int height = 0);
    void Clear();

    std::string GetSampleCountText() const;
    std::string GetRecordCountText() const;
    std::string GetSampleFormatText() const;
    std::string GetBytesPerSampleText() const;
    std::string GetComment() const { return valid_ ? comment_ : std::string(); }
    bool Valid() const { return valid_; }
    const QImage& Image() const { return image_; }

    // Files up to this size are loaded whole (the application's minimum buffer size).
    int64_t MinimumBufferBytes = 16777216;

private:
    void showImage();

    CWnd* pane_;
    bool show_ = true, valid_ = false;
    int64_t samples_ = 0;
    int32_t records_ = 0, bits_ = 0, type_ = 0;
    std::string file_, comment_;
    QImage image_;
};
