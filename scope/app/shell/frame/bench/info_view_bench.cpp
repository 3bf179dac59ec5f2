// Painting the info view: 40 rows of real waveform parameters whose values are asked while
// the rows paint, beside a plain item view on a standard model holding the same texts.
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/ui/core/application.h"
#include "platform/ui/docking/docking.h"
#include "scope/app/shell/frame/watch_bar.h"
#include "scope/stdzarn/stdzarn.h"

#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>

namespace {

using zarn::com::Bstr;
using zarn::com::ComPtr;
using zarn::com::Variant;

// Everything both benchmarks paint, built in one constructor whose order matters: application,
// registry, COM, waveform buffer, docked info view, and last the plain tree, which copies its
// texts from the info view.
struct Scene {
    Scene() {
        // Qt reads the platform name when the application object is made, so this comes first;
        // offscreen needs no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt keeps referring to argc and argv after construction, so they are static and outlive
        // this constructor.
        static int argc = 1;
        static char name[] = "info_view_bench";
        static char* argv[] = {name, nullptr};
        static auto* app = new zarn::ui::Application(argc, argv);
        (void)app;
        // A registry of its own for the waveform server's classes.
        char folder[] = "/tmp/info_view_bench.XXXXXX";
        // mkdtemp writes the final name over the X's, hence the writable array. The variable is
        // set before the registry is first used here, so the import goes to the private folder.
        if (mkdtemp(folder) != nullptr)
            setenv("ZARN_REGISTRY", folder, 1);
        std::string why;
        // The class entries must be registered before CoCreateInstance can look up the buffer's
        // class.
        zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why);
        CoInitialize(nullptr);
        CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IZarnBuffer),
                         buffer.outVoid());
        const int n = 4000;
        buffer->put_Start(0);
        // 4000 samples of one microsecond each end at 0.004.
        buffer->put_Finish(n * 1e-6);
        buffer->put_Min(-128);
        buffer->put_Max(128);
        buffer->CreateEmpty(dtInt16, n);
        buffer->put_Resolution(128);
        LONG_PTR base = 0;
        buffer->get_BaseData(&base);
        // One sine period takes 40 samples, so the buffer holds 100 whole periods. Sample 10 is
        // the crest at 100 and sample 30 the trough at -100, both inside the -128 to 128 range.
        // The int16_t pointer matches the dtInt16 type given to CreateEmpty.
        for (int i = 0; i < n; ++i)
            reinterpret_cast<int16_t*>(base)[i] = int16_t(100 * std::sin(i * 2 * M_PI / 40));
        // The samples were written straight into memory, so the buffer has to be told that they
        // changed.
        buffer->BufferChanged();

        frame = new SECMDIFrameWnd;
        frame->LoadFrame(0, WS_OVERLAPPEDWINDOW);
        // Set before Create so that the rows are available whenever the bar asks for them. The
        // lambda captures this, so the scene must stay where it was built.
        bar.Fill = [this](VTWatchWnd& tree) {
            ComPtr<IRange> range;
            buffer->get_Range(0, range.out());
            ComPtr<IZarnParameters> all;
            range->get_Parameters(all.out());
            LONG count = 0;
            all->get_Count(&count);
            auto system = tree.AddSystem("Bench-1");
            auto display = tree.AddDisplay(system, "Display 1", frame->m_hWnd);
            auto channel = tree.AddChannel(display, "CH1", buffer.get());
            // 40 rows: system, display, channel and the parameters with their average rows.
            for (LONG i = 1; i <= count && tree.allItems().size() < 38; ++i) {
                ComPtr<IZarnParameter> p;
                all->get_Item(Variant::i4(i), p.out());
                p->put_Checked(1);
                tree.AddParameter(channel, p.get());
            }
        };
        bar.Create(frame, "Info View", WS_VISIBLE | CBRS_ALIGN_LEFT, 0xF11, 33018);
        bar.EnableDocking(CBRS_ALIGN_ANY);
        frame->EnableDocking(CBRS_ALIGN_ANY);
        frame->DockControlBarEx(&bar, AFX_IDW_DOCKBAR_LEFT, 0, 0, 1.0f, 900);
        frame->ShowWindow(SW_SHOW);
        frame->widget()->resize(600, 1000);
        QTreeWidget* t = bar.Tree().tree();
        t->expandAll();
        // Events are handled before and after the resize, so that pending layout work is done
        // before anything is measured.
        QCoreApplication::processEvents();
        t->resize(300, 900);
        QCoreApplication::processEvents();

        // The baseline: the same texts, fixed in a standard model.
        model.setHorizontalHeaderLabels({"Name", "Value"});
        // A std::function because the lambda calls itself for each level. Children hang on the
        // first column's item, row[0], as the tree view expects.
        std::function<void(QTreeWidgetItem*, QStandardItem*)> copy = [&](QTreeWidgetItem* from,
                                                                         QStandardItem* to) {
            for (int c = 0; c < from->childCount(); ++c) {
                QTreeWidgetItem* child = from->child(c);
                char value[260];
                // The value is asked once here and stored, so the baseline paints fixed text while
                // the info view asks for its values as it paints.
                bar.Tree().ValueText(child, value, sizeof value);
                QList<QStandardItem*> row{new QStandardItem(child->text(0)),
                                          new QStandardItem(QString::fromLocal8Bit(value))};
                to->appendRow(row);
                copy(child, row[0]);
            }
        };
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            auto* top = new QStandardItem(t->topLevelItem(i)->text(0));
            model.appendRow({top, new QStandardItem("")});
            copy(t->topLevelItem(i), top);
        }
        view = new QTreeView;
        view->setModel(&model);
        // The same size as the info view's tree, so the two paint comparable areas.
        view->resize(300, 900);
        view->expandAll();
        view->setColumnWidth(0, 180);
        view->setColumnWidth(1, 70);
        view->show();
        QCoreApplication::processEvents();
    }
    ComPtr<IZarnBuffer> buffer;
    SECMDIFrameWnd* frame = nullptr;
    VTWatchControlBar bar;
    QStandardItemModel model;
    QTreeView* view = nullptr;
};

// Built by whichever benchmark asks first and then shared. It is never deleted, so its widgets are
// not torn down by static destruction at exit.
Scene& scene() {
    static Scene* s = new Scene;
    return *s;
}

void BM_InfoViewRepaintTree(benchmark::State& state) {
    Scene& s = scene();
    QWidget* viewport = s.bar.Tree().tree()->viewport();
    // The image is allocated outside the timed loop, so only the painting is measured.
    QImage target(viewport->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        viewport->render(&target);
        // Makes the pixels count as used, so the compiler cannot drop the work.
        benchmark::DoNotOptimize(target.bits());
    }
    state.counters["rows"] = double(s.bar.Tree().allItems().size());
    state.counters["asked"] =
        benchmark::Counter(double(s.bar.Tree().callbackCount), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_InfoViewRepaintTree)->Unit(benchmark::kMicrosecond);

// The same loop over the plain tree; the difference between the two results is the cost of the
// info view's own painting and value queries.
void BM_StandardModelTreeView(benchmark::State& state) {
    Scene& s = scene();
    QWidget* viewport = s.view->viewport();
    QImage target(viewport->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        viewport->render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(BM_StandardModelTreeView)->Unit(benchmark::kMicrosecond);

} // namespace
