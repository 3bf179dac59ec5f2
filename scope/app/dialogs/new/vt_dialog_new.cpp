/*
 * Builds the dialog that creates new channels out of nested child dialogs. VTDialogNew makes up to
 * three hosts from its page mask and shows each as a tab; a channel host lists the kinds in its
 * flags and holds one page for each, while the parameter host pairs a tree of sources with one
 * page. OK travels down, from the dialog to the active host to the selected page, and Cancel in a
 * host travels up to the dialog, which alone ends itself. Constructors choose the parts and
 * OnInitDialog creates their windows. A shared count allows one dialog at a time.
 */
#include "scope/app/dialogs/new/vt_dialog_new.h"

#include "platform/ui/core/resources.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/new/average_page.h"
#include "scope/app/dialogs/new/fft_page.h"
#include "scope/app/dialogs/new/multi_file_page.h"
#include "scope/app/dialogs/new/new_dialog_ids.h"
#include "scope/app/dialogs/new/new_dialog_resources.h"
#include "scope/app/dialogs/new/new_dialog_services.h"
#include "scope/app/dialogs/new/new_math_page.h"
#include "scope/app/dialogs/new/parameter_page.h"
#include "scope/app/dialogs/new/sub_channel_page.h"
#include "scope/app/model/system_document.h"

#include <QBoxLayout>
#include <QShortcut>
#include <QTabBar>
#include <QTreeView>
#include <QWidget>
#include <algorithm>

namespace {

// One row for each kind: its flag, its name, its image number and its help topic. The image
// numbers must be unique, because a list item stores only that number and is mapped back through
// it. They do not follow the row order: the split file has 7 and the average 6. The constructor of
// the channel host fills its names by row, so a name and its row share an index.
constexpr VTNewKindInfo kKinds[] = {
    {kNewMath, IDS_VT_NEW_MATH, 1, 0x2015A},
    {kNewFft, IDS_VT_NEW_FFT, 2, 0x20160},
    {kNewAutoSave, IDS_VT_NEW_AUTOSAVE, 3, 0x2006C},
    {kNewExtendedMath, IDS_VT_NEW_EXT_MATH, 4, 0x20073},
    {kNewSubChannel, IDS_VT_NEW_SUB, 5, 0x201AD},
    {kNewSplitFile, IDS_VT_NEW_SPLIT_FILE, 7, 0x20071},
    {kNewAverage, IDS_VT_NEW_AVERAGE, 6, 0x201B3},
};

// The order in which the host lists the kinds.
constexpr uint32_t kListOrder[] = {kNewMath,         kNewFft,        kNewAutoSave, kNewSplitFile,
                                   kNewExtendedMath, kNewSubChannel, kNewAverage};

// Shared by all dialogs of the process and either 0 or 1. Being a local static, it is initialised
// on first use.
int& instanceCount() {
    static int count = 0;
    return count;
}

// Chooses the kind shown first when several are offered. The order is its own and not that of the
// list: with FFT and auto save both set, auto save wins although FFT is listed above it. Without a
// known flag the result is kNewMath.
uint32_t initialKind(uint32_t flags) {
    for (uint32_t k : {kNewMath, kNewAutoSave, kNewFft, kNewExtendedMath, kNewSubChannel,
                       kNewAverage, kNewSplitFile})
        if (flags & k)
            return k;
    return kNewMath;
}

// Makes the page object only; its window is created by the caller. The two math kinds share one
// class and differ in the first argument. A null result leaves the kind in the list without a
// page.
std::unique_ptr<VTNewKindPage> makePage(uint32_t kind, CWnd* host) {
    switch (kind) {
    case kNewMath:
        return std::make_unique<VTDialogNewChannelMath>(false, host);
    case kNewExtendedMath:
        return std::make_unique<VTDialogNewChannelMath>(true, host);
    case kNewAutoSave:
        return std::make_unique<VTDialogNewChannelAutoSave>(host);
    case kNewSplitFile:
        return std::make_unique<VTDialogNewChannelSplitFile>(host);
    case kNewFft:
        return std::make_unique<VTDialogNewChannelFFT>(host);
    case kNewSubChannel:
        return std::make_unique<VTDialogNewSubChannel>(host);
    case kNewAverage:
        return std::make_unique<VTDialogNewAvgChannel>(host);
    default:
        return nullptr; // kinds whose pages this build does not have
    }
}

// The dialog that holds a host page (the parent of its parent, the tab window, in the
// original arrangement; here the host's parent directly).
void cancelDialogOf(CWnd& host) {
    // Goes through the dialog's own Cancel handling instead of closing the host, which is only a
    // child window. A host without a parent does nothing.
    if (CWnd* dialog = host.GetParent())
        dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
}

} // namespace

// The result points into the static table, so it stays valid and may be subtracted from the
// table's start to get the row. Null when no row has exactly this flag; a combination of flags
// matches none.
const VTNewKindInfo* VTFindNewKind(uint32_t kind) {
    for (const VTNewKindInfo& k : kKinds)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

const VTNewKindInfo* VTFindNewKindByImage(int image) {
    for (const VTNewKindInfo& k : kKinds)
        if (k.image == image)
            return &k;
    return nullptr;
}

// ---- Channel host

VTDialogNewChannel::VTDialogNewChannel(uint32_t kindFlags)
    : CDialog(IDD_VT_NEW_CHANNEL), kindFlags_(kindFlags), selected_(initialKind(kindFlags)) {
    setResourceModule(VTNewDialogModule());
    // Reads the table by the same index, so names_ must not have more entries than the table has
    // rows. Names are cut to 24 characters.
    for (size_t i = 0; i < names_.size(); ++i)
        names_[i] = LoadStringResource(kKinds[i].nameId, VTNewDialogModule()).substr(0, 24);
    onMessage(velotrace::dialogs::WM_COMMANDHELP, &VTDialogNewChannel::onCommandHelp);
}

VTDialogNewChannel::~VTDialogNewChannel() {
    // The pages are child windows of this host, so they are destroyed while the host still exists.
    pages_.clear();
}

BOOL VTDialogNewChannel::OnInitDialog() {
    CDialog::OnInitDialog();
    auto* list = VTDialogItem<CListCtrl>(*this, IDC_VT_NEW_KINDS);
    QWidget* self = clientWidget();
    // The list sits in the vertical layout of the dialog. It is taken out below and put into a
    // row, so that the pages can stand to its right. Without such a layout these steps are
    // skipped.
    auto* column = self != nullptr ? qobject_cast<QBoxLayout*>(self->layout()) : nullptr;
    auto* row = new QHBoxLayout;
    if (list != nullptr) {
        list->InsertColumn(0, "Kind", LVCFMT_LEFT, 150);
        list->view()->setHeaderHidden(true);
        list->view()->setFixedWidth(160);
        if (column != nullptr)
            column->removeWidget(list->widget());
        row->addWidget(list->widget());
    }
    if (column != nullptr)
        column->addLayout(row);
    // Goes by the list order and not by the table, so the rows appear in the intended order
    // whatever flags are set.
    for (uint32_t kind : kListOrder) {
        if (!(kindFlags_ & kind))
            continue;
        const VTNewKindInfo* info = VTFindNewKind(kind);
        // The difference of the pointers is the row in kKinds, and so the index of the name. Every
        // kind in kListOrder has a row, so info is not null here.
        const size_t slot = size_t(info - kKinds);
        if (list != nullptr) {
            const int item = list->InsertItem(list->GetItemCount(), names_[slot].c_str());
            // The item keeps the image number, from which kindAtSelection finds the kind again.
            // The position in the list would not do, since it depends on the flags.
            list->SetItemData(item, uintptr_t(info->image));
            // If selecting the item sends a notification at once, OnNotify finds no page for it
            // yet and ShowKindPage simply returns. The page is shown at the end of this method.
            if (kind == selected_)
                list->SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
        }
        listed_.push_back(kind);
        std::unique_ptr<VTNewKindPage> page = makePage(kind, this);
        // Only a page whose window was created is kept; otherwise the pointer destroys it at the
        // end of the pass and Page() returns null for this kind.
        if (page != nullptr && page->Create(page->TemplateId(), this)) {
            row->addWidget(page->widget(), 1);
            pages_.emplace_back(kind, std::move(page));
        }
    }
    ShowKindPage(selected_);
    return TRUE;
}

VTNewKindPage* VTDialogNewChannel::Page(uint32_t kind) const {
    for (const auto& [k, page] : pages_)
        if (k == kind)
            return page.get();
    return nullptr;
}

void VTDialogNewChannel::ShowKindPage(uint32_t kind) {
    // Limits the value to the range of the kind flags: 0 becomes 1, and anything above 64 becomes
    // 64.
    kind = std::clamp<uint32_t>(kind, 1, 64);
    VTNewKindPage* shown = Page(kind);
    // Tested before anything is hidden, so a kind without a page leaves the current page visible
    // and not an empty area.
    if (shown == nullptr || shown->m_hWnd == nullptr)
        return;
    for (const auto& [k, page] : pages_)
        if (page->m_hWnd != nullptr)
            page->ShowWindow(k == kind ? SW_SHOW : SW_HIDE);
}

// Reads the kind from the list itself, so it is right even if no notification has arrived. With no
// list or no selection the image is 0 and the result is kNewMath.
uint32_t VTDialogNewChannel::kindAtSelection() const {
    auto* list = VTDialogItem<CListCtrl>(const_cast<VTDialogNewChannel&>(*this), IDC_VT_NEW_KINDS);
    const int item = list != nullptr ? list->GetNextItem(-1, LVNI_SELECTED) : -1;
    const int image = item >= 0 ? int(list->GetItemData(item)) : 0;
    // Image 1 is not looked up because it belongs to kNewMath, which the fallback returns anyway.
    const VTNewKindInfo* info = image >= 2 && image <= 7 ? VTFindNewKindByImage(image) : nullptr;
    return info != nullptr ? info->kind : kNewMath;
}

BOOL VTDialogNewChannel::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // A click and a change of selection may both arrive for one user action. Handling both does no
    // harm, as the second only shows the same page again.
    if (header != nullptr && header->idFrom == IDC_VT_NEW_KINDS &&
        (header->code == NM_CLICK || header->code == LVN_ITEMCHANGED)) {
        selected_ = kindAtSelection();
        ShowKindPage(selected_);
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

// Does not call the base class, which would end this child window; VTDialogNew ends the whole
// dialog after the command returns. A kind without a page makes nothing.
void VTDialogNewChannel::OnOK() {
    selected_ = kindAtSelection();
    if (VTNewKindPage* page = Page(selected_))
        page->OnOK();
}

void VTDialogNewChannel::OnCancel() {
    cancelDialogOf(*this);
}

uint32_t VTDialogNewChannel::HelpTopic() const {
    const VTNewKindInfo* info = VTFindNewKind(selected_);
    // An unknown kind gets the topic of the math page, in keeping with the default kind.
    return info != nullptr ? info->helpTopic : 0x2015A;
}

LRESULT VTDialogNewChannel::onCommandHelp(WPARAM, LPARAM lParam) {
    // A parameter of 0 asks for the topic of the selected kind; any other value is itself the
    // topic.
    VTShowNewDialogHelp(velotrace::dialogs::kHelpCommand,
                        lParam != 0 ? uint32_t(lParam) : HelpTopic());
    return TRUE;
}

// ---- Parameter host

namespace {

VTParameterTreeFiller& treeFiller() {
    static VTParameterTreeFiller filler;
    return filler;
}

// Lets a filler build the tree without knowing the tree control: the items it receives are opaque
// handles to pass back as parents. The builder holds references only, so the control and the node
// list must outlive it.
class TreeBuilder : public VTParameterTree {
public:
    TreeBuilder(CTreeCtrl& tree, std::vector<std::unique_ptr<VTDialogNewParameter::Node>>& nodes)
        : tree_(tree), nodes_(nodes) {}
    // Systems and displays carry no buffer, so selecting one tells the page that there is no
    // source. Only traces carry a buffer and a cookie.
    Item AddSystem(const std::string& name) override { return add(nullptr, name, nullptr, 0); }
    Item AddDisplay(Item system, const std::string& name) override {
        return add(system, name, nullptr, 0);
    }
    Item AddTrace(Item display, const std::string& name, IZarnBuffer* buffer,
                  int32_t cookie) override {
        return add(display, name, buffer, cookie);
    }

private:
    Item add(Item parent, const std::string& name, IZarnBuffer* buffer, int32_t cookie) {
        auto* item = tree_.InsertItem(name.c_str(), static_cast<CTreeCtrl::HTREEITEM>(parent));
        // Each node is allocated on its own because its address goes into the tree item. Stored by
        // value, the nodes would move when the vector grows and the items would point to freed
        // memory.
        nodes_.push_back(std::make_unique<VTDialogNewParameter::Node>());
        nodes_.back()->Buffer = buffer;
        nodes_.back()->Cookie = cookie;
        tree_.SetItemData(item, reinterpret_cast<uintptr_t>(nodes_.back().get()));
        // The parent is expanded after the child has been inserted, since an item without children
        // has nothing to expand.
        if (parent != nullptr)
            tree_.Expand(static_cast<CTreeCtrl::HTREEITEM>(parent));
        return item;
    }
    CTreeCtrl& tree_;
    std::vector<std::unique_ptr<VTDialogNewParameter::Node>>& nodes_;
};

} // namespace

// Applies to parameter hosts initialised later; a tree that is already filled is not rebuilt. An
// empty filler brings back the default of OnInitDialog.
void VTSetParameterTreeFiller(VTParameterTreeFiller filler) {
    treeFiller() = std::move(filler);
}

VTDialogNewParameter::VTDialogNewParameter() : CDialog(IDD_VT_NEW_PARAMETER) {
    setResourceModule(VTNewDialogModule());
    onMessage(velotrace::dialogs::WM_COMMANDHELP, &VTDialogNewParameter::onCommandHelp);
}

LRESULT VTDialogNewParameter::onCommandHelp(WPARAM, LPARAM lParam) {
    VTShowNewDialogHelp(velotrace::dialogs::kHelpCommand,
                        lParam != 0 ? uint32_t(lParam) : HelpTopic());
    return TRUE;
}

VTDialogNewParameter::~VTDialogNewParameter() {
    // The page is a child window of this host and goes while the host still exists.
    page_.reset();
}

CTreeCtrl* VTDialogNewParameter::Tree() const {
    return VTDialogItem<CTreeCtrl>(const_cast<VTDialogNewParameter&>(*this),
                                   IDC_VT_NEW_SYSTEM_TREE);
}

BOOL VTDialogNewParameter::OnInitDialog() {
    CDialog::OnInitDialog();
    CTreeCtrl* tree = Tree();
    QWidget* self = clientWidget();
    auto* column = self != nullptr ? qobject_cast<QBoxLayout*>(self->layout()) : nullptr;
    auto* row = new QHBoxLayout;
    if (tree != nullptr) {
        if (column != nullptr)
            column->removeWidget(tree->widget());
        tree->widget()->setFixedWidth(180);
        row->addWidget(tree->widget());
        // Lives only for the filling, so a filler must not keep a reference to it. The nodes it
        // makes stay in nodes_ for as long as the host.
        TreeBuilder builder(*tree, nodes_);
        // An installed filler decides the whole content. Without one the tree shows only the card
        // name of the active system, if there is one, and offers no traces.
        if (treeFiller())
            treeFiller()(builder);
        else if (VTSystem* system = VTNewDialogActiveSystem())
            builder.AddSystem(system->GetCardName());
    }
    if (column != nullptr)
        column->addLayout(row);
    // Made after the tree is filled, so a selection change during the filling finds page_ null,
    // which OnNotify allows for.
    page_ = std::make_unique<VTDialogNewParameter1>(this);
    if (page_->Create(IDD_VT_NEW_PARAMETER1, this))
        row->addWidget(page_->widget(), 1);
    return TRUE;
}

BOOL VTDialogNewParameter::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == IDC_VT_NEW_SYSTEM_TREE &&
        header->code == TVN_SELCHANGED) {
        CTreeCtrl* tree = Tree();
        // The item data is the address that TreeBuilder stored. With nothing selected the node is
        // null, and the page is told of a null buffer with cookie 0, which clears its source.
        auto* node = tree != nullptr && tree->GetSelectedItem() != nullptr
                         ? reinterpret_cast<Node*>(tree->GetItemData(tree->GetSelectedItem()))
                         : nullptr;
        if (page_ != nullptr)
            page_->OnParameterSource(node != nullptr ? node->Buffer : nullptr,
                                     node != nullptr ? node->Cookie : 0);
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

void VTDialogNewParameter::OnOK() {
    if (page_ != nullptr)
        page_->OnOK();
}

void VTDialogNewParameter::OnCancel() {
    // Breaks a circle: cancelDialogOf sends Cancel to VTDialogNew, whose OnCancel calls this
    // method again. The flag is set before either call, so the second entry returns at once and
    // the page is cancelled only once.
    if (cancelDone_)
        return;
    cancelDone_ = true;
    if (page_ != nullptr)
        page_->OnCancel();
    cancelDialogOf(*this);
}

// ---- The dialog

VTDialogNew::VTDialogNew(uint32_t kindFlags, uint32_t pageMask) : CDialog(IDD_VT_NEW) {
    setResourceModule(VTNewDialogModule());
    // A second dialog is refused by an exception. The destructor does not run for an object whose
    // constructor threw, so the count of the dialog that is open stays at 1. VTRunNewDialog turns
    // the exception into false.
    if (instanceCount() != 0)
        throw 0;
    instanceCount() = 1;
    pageMask_ = pageMask;
    kindFlags_ = kindFlags;
    onMessage(velotrace::dialogs::WM_COMMANDHELP, &VTDialogNew::onCommandHelp);
    // When both bits are set, one host serves both: flags of 0x10 with a mask of 0x03 list the
    // sub-channel and auto save together. The later branches therefore see at most one of the two
    // bits.
    if ((pageMask & 0x03) == 0x03)
        channel_ = std::make_unique<VTDialogNewChannel>(kindFlags | kNewAutoSave);
    else if (pageMask & kNewPageAutoSave)
        channel_ = std::make_unique<VTDialogNewChannel>(kNewAutoSave);
    else if (pageMask & kNewPageChannel)
        channel_ = std::make_unique<VTDialogNewChannel>(kindFlags);
    else if (pageMask & kNewPageSplitFile) // only without 0x01 and 0x02
        channel_ = std::make_unique<VTDialogNewChannel>(kNewSplitFile);
    // The analysis tab uses the same host class with fixed kinds; the caller's kind flags have no
    // effect on it.
    if ((pageMask & 0x18) == 0x18)
        analysis_ = std::make_unique<VTDialogNewChannel>(kNewFft | kNewExtendedMath);
    else if (pageMask & kNewPageFft)
        analysis_ = std::make_unique<VTDialogNewChannel>(kNewFft);
    else if (pageMask & kNewPageExtendedMath)
        analysis_ = std::make_unique<VTDialogNewChannel>(kNewExtendedMath);
    if (pageMask & kNewPageParameter)
        parameter_ = std::make_unique<VTDialogNewParameter>();
}

VTDialogNew::~VTDialogNew() {
    // The pages' windows go before the dialog's own.
    channel_.reset();
    parameter_.reset();
    analysis_.reset();
    // Allows the next dialog. It comes after the hosts are gone, so two sets of pages never exist
    // together.
    instanceCount() = 0;
}

int VTDialogNew::InstanceCount() {
    return instanceCount();
}

CTabCtrl* VTDialogNew::Tabs() const {
    return VTDialogItem<CTabCtrl>(const_cast<VTDialogNew&>(*this), IDC_VT_NEW_TABS);
}

BOOL VTDialogNew::OnInitDialog() {
    CDialog::OnInitDialog();
    CTabCtrl* tabs = Tabs();
    QWidget* self = clientWidget();
    auto* column = self != nullptr ? qobject_cast<QBoxLayout*>(self->layout()) : nullptr;
    // Creates one host's window and its tab. A host that is missing or cannot be created gets
    // neither, so a tab's index is always the index in tabPages_.
    auto add = [&](CDialog* host, UINT title) {
        if (host == nullptr ||
            !host->Create(host == parameter_.get() ? IDD_VT_NEW_PARAMETER : IDD_VT_NEW_CHANNEL,
                          this))
            return;
        // Position 0 of the layout stays with the tab bar, and the hosts follow in tab order. Only
        // one of them is visible at a time, so they appear to share one place.
        if (column != nullptr)
            column->insertWidget(int(1 + tabPages_.size()), host->widget(), 1);
        if (tabs != nullptr)
            tabs->InsertItem(tabs->GetItemCount(),
                             LoadStringResource(title, VTNewDialogModule()).c_str());
        tabPages_.push_back(host);
    };
    // The order of these calls is the order of the tabs. The indexes close up when a host is
    // missing: without a channel host the parameter tab has index 0.
    add(channel_.get(), IDS_VT_TAB_CHANNEL);
    add(parameter_.get(), IDS_VT_TAB_PARAMETER);
    add(analysis_.get(), IDS_VT_TAB_ANALYSIS);
    // The bar had no tabs when the layout first measured it.
    if (tabs != nullptr && tabs->widget() != nullptr)
        tabs->widget()->setMinimumHeight(tabs->widget()->sizeHint().height());
    // The inner max keeps the range valid when there are no tabs, where the size less one would be
    // -1 and std::clamp would get an upper bound below the lower one.
    initialTab_ = std::clamp(initialTab_, 0, std::max(0, int(tabPages_.size()) - 1));
    // Called before the signal is connected, so the first selection does not come back through the
    // handler.
    ShowTab(initialTab_);
    if (tabs != nullptr && tabs->tabs() != nullptr)
        QObject::connect(tabs->tabs(), &QTabBar::currentChanged, tabs->tabs(),
                         [this](int index) { ShowTab(index); });
    if (self != nullptr) {
        // F1 asks the host page that holds the focus (it answers with its own topic), else
        // the dialog (the topic of its page mask).
        auto* help = new QShortcut(QKeySequence(Qt::Key_F1), self);
        QObject::connect(help, &QShortcut::activated, self, [this, self] {
            CDialog* host = ActiveHost();
            QWidget* focus = self->focusWidget();
            // Having the active tab is not enough: with the focus on the tab bar or on the
            // dialog's buttons the dialog answers and not the host.
            const bool inHost = host != nullptr && host->widget() != nullptr && focus != nullptr &&
                                host->widget()->isAncestorOf(focus);
            CWnd* target = inHost ? static_cast<CWnd*>(host) : this;
            // The 0 makes the receiver use its own topic.
            target->SendMessage(velotrace::dialogs::WM_COMMANDHELP, 0, 0);
        });
    }
    return TRUE;
}

void VTDialogNew::ShowTab(int index) {
    for (size_t i = 0; i < tabPages_.size(); ++i)
        tabPages_[i]->ShowWindow(int(i) == index ? SW_SHOW : SW_HIDE);
    // Setting the tab raises currentChanged, which calls this method again with the same index.
    // The comparison ends that second call and lets ShowTab serve both user clicks and calls from
    // code.
    if (CTabCtrl* tabs = Tabs(); tabs != nullptr && tabs->GetCurSel() != index)
        tabs->SetCurSel(index);
}

CDialog* VTDialogNew::ActiveHost() const {
    CTabCtrl* tabs = Tabs();
    // Without a tab control the first host counts as active. With no tab selected the index is -1
    // and the result is null.
    const int index = tabs != nullptr ? tabs->GetCurSel() : 0;
    return index >= 0 && size_t(index) < tabPages_.size() ? tabPages_[size_t(index)] : nullptr;
}

void VTDialogNew::OnOK() {
    try {
        // SendMessage returns only after the page has done its work, so the page still has its
        // window while it creates the channel.
        if (CDialog* host = ActiveHost())
            host->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    } catch (...) {
        // A page that ends the dialog silently (the FFT page without a source).
    }
    // Reached whatever the page did, even after an exception or without an active host.
    EndDialog(IDOK);
}

void VTDialogNew::OnCancel() {
    // The parameter host answers its OnCancel by sending Cancel back here. That second entry finds
    // the flag set and goes straight to EndDialog, so the host is asked only once.
    if (!cancelDone_) {
        cancelDone_ = true;
        if (parameter_ != nullptr)
            parameter_->OnCancel();
    }
    EndDialog(IDCANCEL);
}

LRESULT VTDialogNew::onCommandHelp(WPARAM, LPARAM lParam) {
    OnCommandHelp(uint32_t(lParam));
    return TRUE;
}

void VTDialogNew::OnCommandHelp(uint32_t topic) {
    if (topic == 0) {
        // Compares the whole mask and not single bits, so only a dialog with one kind of page has
        // a topic of its own. A mask such as 0x18 opens the help contents.
        switch (pageMask_) {
        case 0x01:
            // The channel tab is narrowed further when it was opened for one kind alone: 0x10
            // gives the sub-channel topic and 0x40 the average topic. Any other flags,
            // combinations included, get the math topic.
            topic = kindFlags_ == 0x10 ? 0x201AD : kindFlags_ == 0x40 ? 0x201B3 : 0x2015A;
            break;
        case 0x02:
            topic = 0x2006C;
            break;
        case 0x04:
            topic = 0x20072;
            break;
        case 0x08:
            topic = 0x20160;
            break;
        case 0x10:
            topic = 0x20073;
            break;
        case 0x40:
            topic = 0x20071;
            break;
        default:
            VTShowNewDialogHelp(kHelpContents, 0);
            return;
        }
    }
    VTShowNewDialogHelp(velotrace::dialogs::kHelpCommand, topic);
}

// The result tells whether the dialog could be run and not how it was closed: Cancel gives true as
// well. False means that an exception came out, for instance because another dialog is open.
bool VTRunNewDialog(uint32_t kindFlags, uint32_t pageMask) {
    try {
        // Destroyed on leaving the try block, so the instance count is back at 0 before the caller
        // goes on.
        auto dialog = std::make_unique<VTDialogNew>(kindFlags, pageMask);
        dialog->DoModal();
        return true;
    } catch (...) {
        return false;
    }
}
