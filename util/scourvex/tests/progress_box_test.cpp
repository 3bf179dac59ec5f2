// The progress box as it shows while the steps run (offscreen); ZARN_SCOURVEX_SHOTS keeps its
// picture.
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/resources.h"
#include "util/scourvex/progress_box.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

TEST(ProgressBox, ShowsItsTwoLinesWithoutACaptionWhileItLives) {
    zarn::test::freshCaseState();
    // Qt picks its platform plugin when the application is constructed, so this has to come before
    // that.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A Qt application refers to argc and argv for its whole life, so they are static like the
    // application itself.
    static int argc = 1;
    static char name[] = "util_scourvex_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new zarn::ui::Application(argc, argv);
    (void)app;
    zarn::scourvex::registerScourvexResources(ZARN_THIS_MODULE());
    // A QPointer turns null when its widget is destroyed, which lets the last check ask about the
    // widget after the box has gone.
    QPointer<QWidget> shown;
    {
        zarn::scourvex::ProgressBox box;
        ASSERT_NE(box.dialog(), nullptr);
        shown = box.dialog()->widget();
        ASSERT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->windowTitle(), "");
        std::vector<std::string> texts;
        for (QLabel* label : shown->findChildren<QLabel*>())
            texts.push_back(label->text().toStdString());
        // The blank at the end of the first text belongs to the expected value, and the order of
        // the labels counts.
        EXPECT_THAT(texts, testing::ElementsAre("Completing Zarn drivers cleanup. ",
                                                "This may take a few minutes."));
        // Without the variable the picture goes to the test's own folder.
        const char* shots = std::getenv("ZARN_SCOURVEX_SHOTS");
        const std::string path =
            std::string(shots != nullptr ? shots : zarn::test::testRoot().c_str()) +
            "/scourvex_progress.png";
        EXPECT_TRUE(shown->grab().save(QString::fromStdString(path)));
    }
    EXPECT_TRUE(shown.isNull() || !shown->isVisible()) << "hidden and destroyed after the steps";
}

} // namespace
