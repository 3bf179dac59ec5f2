/*
 * Builds a tree of systems, their displays and the traces on them, in two forms that share
 * listedTraces and so agree on which traces appear. The CTreeCtrl form inserts an item first,
 * tries to add its children, and lets keepIfFilled delete it if none came. The VTParameterTree
 * form collects the traces first and adds a system or display only once there is something to put
 * under it.
 */
#include "scope/app/shell/system_tree.h"

#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "scope/app/dialogs/new/vt_dialog_new.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/system_document.h"
#include "scope/app/model/trace.h"
#include "scope/app/shell/vt_application.h"
#include "scope/app/views/vt_display.h"
#include "scope/stdzarn/stdzarn.h"

#include <QIcon>
#include <QPixmap>
#include <QTreeWidgetItem>

namespace {

using Item = CTreeCtrl::HTREEITEM;

// The pictures `normal` and `selected` of the application's tree list.
void setImages(Item item, const VTImageList& list, int normal, int selected) {
    auto valid = [&](int i) { return i >= 0 && size_t(i) < list.Images.size(); };
    if (!valid(normal))
        return;
    QIcon icon(QPixmap::fromImage(list.Images[size_t(normal)]));
    // Without a valid selected picture the icon keeps just the normal one, which Qt then uses for
    // both states.
    if (valid(selected))
        icon.addPixmap(QPixmap::fromImage(list.Images[size_t(selected)]), QIcon::Selected);
    item->setIcon(0, icon);
}

// Returns null if the insertion failed; a null parent makes a top-level item. The meaning of the
// data depends on the level: 0 for a system, an address for a display, a trace's buffer or a
// parameter, and 1 or 2 for the average and deviation. A reader must know the level before casting
// it.
Item insert(CTreeCtrl& tree, Item parent, const std::string& text, uintptr_t data) {
    Item item = tree.InsertItem(text.c_str(), parent);
    if (item != nullptr)
        tree.SetItemData(item, data);
    return item;
}

// The parameters chosen for the trace's range of its channel's buffer.
void addParameters(CTreeCtrl& tree, Item under, const VTTrace& trace, const VTImageList& list) {
    // The channel is used unchecked because listedTraces has already left out traces without one.
    IZarnBuffer* buffer = trace.Channel()->GetBufferObject();
    if (buffer == nullptr || trace.View() == nullptr)
        return;
    zarn::com::ComPtr<IRange> range;
    zarn::com::ComPtr<IZarnParameters> parameters;
    LONG count = 0;
    // A null pointer returned with a success code counts as failure too. The trace then gets no
    // children, and the caller's keepIfFilled removes it.
    if (FAILED(buffer->get_Range(trace.View()->Cookie(), range.out())) || !range ||
        FAILED(range->get_Parameters(parameters.out())) || !parameters ||
        FAILED(parameters->get_Count(&count)))
        return;
    int image = 14;
    // The collection counts from 1. The picture pair advances for unchecked parameters as well, so
    // it follows the position: the first uses 14 and 15, and the third uses 18 and 19 even if the
    // second is skipped.
    for (LONG i = 1; i <= count; ++i, image += 2) {
        zarn::com::ComPtr<IZarnParameter> parameter;
        if (FAILED(parameters->get_Item(zarn::com::Variant::i4(i), parameter.out())) || !parameter)
            break;
        // Starting from 0 makes a getter that fails without writing a result count as unchecked or
        // not averaged.
        LONG checked = 0, average = 0;
        parameter->get_Checked(&checked);
        if (checked == 0)
            continue;
        zarn::com::Bstr name;
        parameter->get_Name(name.out());
        Item item = insert(tree, under, name.utf8(), reinterpret_cast<uintptr_t>(parameter.get()));
        if (item == nullptr)
            continue;
        setImages(item, list, image, image + 1);
        parameter->get_IsAverage(&average);
        if (average != 0) {
            insert(tree, item, "Average", 1);
            insert(tree, item, "Deviation", 2);
        }
    }
}

// The traces of the display the trees list: the visible ones of channels that are not live
// multi-record channels.
std::vector<VTTrace*> listedTraces(const VTDisplay& display) {
    // The pointers are borrowed from the display, in its order, and are valid only while it keeps
    // those traces.
    std::vector<VTTrace*> listed;
    for (const auto& trace : display.Traces()) {
        VTChannel* channel = trace->Channel();
        if (trace->IsVisible() && channel != nullptr && !channel->IsLiveMultiRecord())
            listed.push_back(trace.get());
    }
    return listed;
}

// Deletes an entry left without children; expands one that has some.
void keepIfFilled(Item item) {
    if (item == nullptr)
        return;
    // Deleting a QTreeWidgetItem also detaches it from its parent or tree. The caller's pointer is
    // dead afterwards, so this has to be the last step for an item, after its children were added.
    if (item->childCount() == 0)
        delete item;
    else
        item->setExpanded(true);
}

} // namespace

void FillSystemTree(CTreeCtrl& tree, VTApplication& app, bool withParameters) {
    const VTImageList& list = app.Images.Lists[1];
    for (VTSystem* system : app.SystemDocuments()) {
        Item systemItem = insert(tree, nullptr, system->GetCardName(), 0);
        if (systemItem == nullptr)
            continue;
        setImages(systemItem, list, 14, 15);
        for (CView* view : system->views()) {
            auto* display = dynamic_cast<VTDisplay*>(view);
            if (display == nullptr)
                continue;
            Item displayItem = insert(tree, systemItem, display->GetFrameTitle(),
                                      reinterpret_cast<uintptr_t>(display));
            if (displayItem == nullptr)
                continue;
            setImages(displayItem, list, 12, 13);
            for (VTTrace* trace : listedTraces(*display)) {
                VTChannel* channel = trace->Channel();
                Item traceItem = insert(tree, displayItem, channel->GetName(),
                                        reinterpret_cast<uintptr_t>(channel->GetBufferObject()));
                if (traceItem == nullptr)
                    continue;
                // An ImageIndex of 8 selects pictures 2 and 3. Below 6 the normal index is
                // negative, and setImages leaves the item without an icon.
                setImages(traceItem, list, channel->ImageIndex - 6, channel->ImageIndex - 5);
                // Without parameters a trace is a leaf, so keepIfFilled must not see it: it would
                // delete every trace, and then the emptied displays and systems.
                if (withParameters) {
                    addParameters(tree, traceItem, *trace, list);
                    keepIfFilled(traceItem);
                }
            }
            keepIfFilled(displayItem);
        }
        // Runs after the displays were pruned, so a system whose displays all proved empty has no
        // children left and goes too.
        keepIfFilled(systemItem);
    }
}

void FillSystemTree(VTParameterTree& tree, VTApplication& app) {
    for (VTSystem* system : app.SystemDocuments()) {
        // Stays null until the first display with traces, so a system without any is never added
        // and later displays reuse the same item.
        VTParameterTree::Item systemItem = nullptr;
        for (CView* view : system->views()) {
            auto* display = dynamic_cast<VTDisplay*>(view);
            // A view that is not a VTDisplay yields an empty list, so the test below skips it too
            // and display is known to be non-null from there on.
            const std::vector<VTTrace*> traces =
                display != nullptr ? listedTraces(*display) : std::vector<VTTrace*>();
            if (traces.empty())
                continue; // as the frame's tree, no entry without children
            if (systemItem == nullptr)
                systemItem = tree.AddSystem(system->GetCardName());
            VTParameterTree::Item displayItem =
                tree.AddDisplay(systemItem, display->GetFrameTitle());
            for (VTTrace* trace : traces)
                tree.AddTrace(displayItem, trace->Channel()->GetName(),
                              trace->Channel()->GetBufferObject(),
                              trace->View() != nullptr ? trace->View()->Cookie() : 0);
        }
    }
}
