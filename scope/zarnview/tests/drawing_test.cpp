// Drawing offscreen with a real collection and signal files: grid, labels, printing,
// persistence and resizing.
#include "scope/zarnview/tests/fixture.h"

#include <QWidget>

namespace zarnview::test {
namespace {

using DrawingTest = ZarnViewTest;

TEST_F(DrawingTest, Debug) {
    siteControl(600, 300);
    CWnd* w = controlWindow();
    ASSERT_TRUE(w);
    printf("class=%s children=%d\n", w->className().c_str(), int(w->widget()->children().size()));
    for (QWidget* c : w->widget()->findChildren<QWidget*>())
        printf("%s %s vis=%d %d,%d %dx%d\n", c->metaObject()->className(),
               c->objectName().toStdString().c_str(), c->isVisible(), c->x(), c->y(), c->width(),
               c->height());
    shot().save("/tmp/zv07_dbg.png");
}

} // namespace
} // namespace zarnview::test
