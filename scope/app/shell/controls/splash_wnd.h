#pragma once
// The start-up splash window: the application's picture (image 143) in a popup of its size,
// centred on the screen, owned by the given window.

#include "platform/ui/core/wnd.h"

#include <QImage>

namespace velotrace::shell {

inline constexpr UINT kSplashImageId = 143;

class VTSplashWnd : public CWnd {
public:
    ~VTSplashWnd() override;
    // False when the picture cannot be loaded or the window not made.
    BOOL Create(CWnd* parent = nullptr);
    const QImage& picture() const { return picture_; }
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }

    // The picture of the application, drawn here rather than shipped as a file.
    static QImage MakePicture();

private:
    QImage picture_;
};

} // namespace velotrace::shell
