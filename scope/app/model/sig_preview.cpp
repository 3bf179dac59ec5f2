/*
 * Renders a signal file into an image for the dialog's pane and keeps the facts its text getters
 * report. Draw does the work: it picks a full load or a header read by file size, stores the
 * facts, paints and hands the image to the label. The getters that build texts here depend on
 * valid_, which Draw resets on each call, so they describe the last drawn file.
 */
#include "scope/app/model/sig_preview.h"

#include "platform/com/com_ptr.h"
#include "platform/ui/core/wnd.h"
#include "platform/ui/gdi/dc.h"
#include "platform/ui/gdi/gdi_objects.h"
#include "scope/app/model/file_strings.h"
#include "scope/app/model/text_codec.h"
#include "scope/stdzarn/stdzarn.h"

#include <QLabel>
#include <QPixmap>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr COLORREF kButtonFace = RGB(240, 240, 240);

std::string fromBstr(BSTR text) {
    return text == nullptr ? std::string() : zarn::com::toUtf8(text);
}

// The note broken into lines no wider than `width` pixels at `charWidth` a character,
// moving each line's tail from its last blank to the front of the rest.
std::vector<std::string> wrap(std::string text, int width, int charWidth) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::string line = text;
        // Cuts back one word at a time. At width 100 and 10 per character, "too large to show
        // here" becomes "too large", "to show" and "here". A single word that is too wide stays
        // whole, and stopping at a blank in position 0 avoids an empty line.
        while (int(line.size()) * charWidth > width) {
            const size_t blank = line.rfind(' ');
            if (blank == std::string::npos || blank == 0)
                break;
            line.resize(blank);
        }
        lines.push_back(line);
        text.erase(0, line.size());
        while (!text.empty() && text.front() == ' ')
            text.erase(0, 1);
    }
    return lines;
}

} // namespace

void VTPreview::SetFileName(const std::string& name) {
    file_ = name;
    // A non-empty name leaves the previous file's facts in place until the next Draw.
    if (name.empty())
        valid_ = false;
}

// The file name is kept, so a later Draw can show the file again.
void VTPreview::Clear() {
    valid_ = false;
    if (!image_.isNull())
        image_.fill(QColor(240, 240, 240));
    showImage();
}

void VTPreview::showImage() {
    if (pane_ == nullptr)
        return;
    if (auto* label = qobject_cast<QLabel*>(pane_->widget()))
        label->setPixmap(QPixmap::fromImage(image_));
}

bool VTPreview::Draw(int width, int height) {
    // One size that is not positive is enough to take both from the pane's widget.
    if ((width <= 0 || height <= 0) && pane_ != nullptr && pane_->widget() != nullptr) {
        width = pane_->widget()->width();
        height = pane_->widget()->height();
    }
    // The minimum of 8 keeps the inner rectangle, inset by 2 on each side, at least 4 pixels wide
    // and high.
    width = std::max(width, 8);
    height = std::max(height, 8);
    image_ = QImage(width, height, QImage::Format_RGB32);
    CDC dc;
    dc.AttachImage(&image_);
    // Reset before the first exit, so a hidden, absent or unreadable file leaves the texts blank.
    valid_ = false;
    RECT all{0, 0, width, height};
    dc.FillSolidRect(&all, kButtonFace);
    struct stat st {};
    // A name with an asterisk is a pattern such as "*.sig" and not a chosen file; the S_ISREG test
    // turns folders away.
    if (!show_ || file_.empty() || file_.find('*') != std::string::npos ||
        ::stat(file_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        showImage();
        return false;
    }
    const RECT r{2, 2, width - 2, height - 2};
    // Despite its name the limit is the largest size loaded in full: at 16777216 a file of exactly
    // that many bytes is still drawn, and one byte more leads to the header branch.
    if (int64_t(st.st_size) <= MinimumBufferBytes) {
        zarn::com::ComPtr<IGlobal> global;
        zarn::com::ComPtr<IZarnBuffer> buffer;
        // The chain stops at the first failure, and the last test covers a load that succeeds
        // without giving a buffer.
        if (SUCCEEDED(CoCreateInstance(CLSID_Global, nullptr, CLSCTX_INPROC_SERVER,
                                       __uuidof(IGlobal), global.outVoid())) &&
            SUCCEEDED(global->LoadBuffer(VTBstr(file_).get(), buffer.out())) && buffer) {
            dataType type{};
            LONGLONG size = 0;
            LONG records = 0, bits = 0;
            zarn::com::Bstr comment;
            buffer->get_Type(&type);
            buffer->get_Size(&size);
            buffer->get_Records(&records);
            buffer->get_SampleBits(&bits);
            buffer->get_Comment(comment.out());
            type_ = int32_t(type);
            samples_ = size;
            records_ = records;
            bits_ = bits;
            comment_ = fromBstr(comment.get());
            valid_ = true;
            buffer->put_Color(0x0400FFFF);
            buffer->Draw(reinterpret_cast<LONG_PTR>(dc.GetSafeHdc()), r.left, r.top,
                         r.right - r.left, r.bottom - r.top);
        }
    } else {
        zarn::com::ComPtr<IZarnBuffer> buffer;
        BufferDescription d{};
        if (SUCCEEDED(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                       __uuidof(IZarnBuffer), buffer.outVoid())) &&
            SUCCEEDED(buffer->GetBufferDescFromHeader(VTBstr(file_).get(),
                                                      reinterpret_cast<LONG_PTR>(&d)))) {
            samples_ = d.size;
            records_ = d.records;
            bits_ = d.sampleBits;
            comment_ = fromBstr(d.comment);
            // Type 0 makes GetSampleFormatText report the bit count, since this branch takes no
            // type from the description.
            type_ = 0;
            valid_ = true;
            dc.FillSolidRect(&r, RGB(0, 0, 0));
            LOGFONT lf{};
            lf.lfHeight = -13;
            lf.lfWeight = FW_BOLD;
            CFont bold;
            bold.CreateFontIndirect(&lf);
            CFont* previous = dc.SelectObject(&bold);
            dc.SetTextColor(RGB(255, 255, 0));
            dc.SetBkMode(TRANSPARENT);
            TEXTMETRIC tm{};
            dc.GetTextMetrics(&tm);
            std::string note = VTFileString(IDS_PREVIEW_TOO_LARGE);
            const int rw = r.right - r.left, rh = r.bottom - r.top;
            // The note gets 80 percent of the inner width, 252 of 316 pixels for a 320-pixel
            // image. A character width of 0 would make any line seem to fit, hence the minimum of
            // 1.
            const std::vector<std::string> lines =
                wrap(note, rw * 8 / 10, std::max<LONG>(1, tm.tmAveCharWidth));
            const int lineHeight = int(tm.tmHeight);
            const int n = int(lines.size());
            // Centres the block of lines. With a height of 200 and 16-pixel lines, three lines
            // start at 2 + 98 - 8 - 16 = 76 and end at 124, while two run from 84 to 116.
            int y = r.top + rh / 2 - (n % 2 ? lineHeight / 2 : 0) - n / 2 * lineHeight;
            for (const std::string& line : lines) {
                RECT lr{r.left, y, r.right, y + lineHeight};
                dc.DrawText(line, &lr, DT_CENTER | DT_SINGLELINE);
                y += lineHeight;
            }
            // The old font must be selected again before bold is destroyed at the end of this
            // block.
            dc.SelectObject(previous);
        }
        // Both strings are released here whether or not the call succeeded; d starts zeroed and
        // SysFreeString accepts null. The comment was already converted to its own string above.
        SysFreeString(d.name);
        SysFreeString(d.comment);
    }
    showImage();
    return valid_;
}

std::string VTPreview::GetSampleCountText() const {
    return valid_ ? "Number of Samples:\t\t" + std::to_string(samples_) : std::string();
}

std::string VTPreview::GetRecordCountText() const {
    return valid_ ? "Number of Records:\t\t" + std::to_string(records_) : std::string();
}

std::string VTPreview::GetSampleFormatText() const {
    if (!valid_)
        return {};
    // These two types are named without using the bit count.
    if (type_ == 61440)
        return "Sample Format:\t\t\tFloat";
    if (type_ == 61696)
        return "Sample Format:\t\t\tDouble";
    return "Sample Format:\t\t\t" + std::to_string(bits_) + " bit";
}

std::string VTPreview::GetBytesPerSampleText() const {
    if (!valid_)
        return {};
    // Rounds up to whole bytes, then 3 to 4: 12 bits give 2, 24 bits give 4, and 0 bits count as
    // 1.
    int bytes = (bits_ + 7) / 8;
    if (bytes == 0)
        bytes = 1;
    else if (bytes == 3)
        bytes = 4;
    return "Bytes per Sample:\t\t" + std::to_string(bytes);
}
