/*
 * Shows an inventory of installed modules as a tree, with the details of the selected item beside
 * it. When the dialog opens, the inventory is built first and the tree after it, because the tree
 * items hold raw pointers into the inventory; whatever changes the inventory has to rebuild the
 * tree. Selection and double click both read the item's label and its parent's label to decide
 * which slot of the record to show. The same inventory, together with texts read back from the
 * page's controls, makes up the saved report.
 */
#include "manager/qxoptionsinfo/info_page.h"

#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsinfo/module_inventory.h"
#include "manager/qxoptionsinfo/option_names.h"
#include "manager/qxoptionsinfo/page_report.h"
#include "manager/qxoptionsinfo/system_info.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "standins/qxssm/qxssm.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>

using namespace zarn::info;
using zarn::reg::Hive;
using zarn::reg::Registry;

namespace {

constexpr const char* kDriversKey = "SOFTWARE\\Zarn\\Drivers";
// This key holds the three version parts and the patches as strings, and also the SecureBoot
// number read by readSecureBoot.
constexpr const char* kDriverVersionKey = "SOFTWARE\\Zarn\\Drivers\\Version";
constexpr const char* kDatabaseMissing = "Version database not found";

// The order of these names must match kFieldIds and the six texts handed to showDetails, which
// pairs them by index.
enum Field { kPath, kVersion, kBuild, kSize, kDate, kDescription };
constexpr UINT kFieldIds[] = {IDC_INFO_PATH, IDC_INFO_VERSION, IDC_INFO_BUILD,
                              IDC_INFO_SIZE, IDC_INFO_DATE,    IDC_INFO_DESCRIPTION};

// The sizes are compared first because std::equal reads as many characters from `b` as `a` has.
bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The driver-version key's string values: the three parts and the patches beside them.
struct DriverVersionValues {
    // Tells a key that could not be read, which leaves the version field blank, from a readable
    // key with parts missing, which shows "Unknown version".
    bool readable = false;
    std::string major, minor, build;
    std::vector<std::pair<std::string, std::string>> patches;
};

// Sorts the string values by name, ignoring case: Major, Minor and Build fill the three parts and
// any other name counts as a patch. A new string value under this key would therefore show up as a
// driver patch.
DriverVersionValues readDriverVersionValues() {
    DriverVersionValues out;
    std::vector<zarn::reg::Value> values;
    if (Registry::instance().values(Hive::LocalMachine, kDriverVersionKey, values) !=
        zarn::reg::Result::Success)
        return out;
    out.readable = true;
    for (const auto& value : values) {
        // Skipping other types also keeps a SecureBoot value stored as a number out of the
        // patches.
        if (value.type != zarn::reg::ValueType::String)
            continue;
        // A stored string without its terminator is read from the bytes it has.
        const char* data = reinterpret_cast<const char*>(value.data.data());
        const std::string text(data, strnlen(data, value.data.size()));
        if (equalNoCase(value.name, "Major"))
            out.major = text;
        else if (equalNoCase(value.name, "Minor"))
            out.minor = text;
        else if (equalNoCase(value.name, "Build"))
            out.build = text;
        else
            out.patches.emplace_back(value.name, text);
    }
    return out;
}

// The label row's label, then its field.
void labelled(std::vector<ControlTemplate>& controls, const char* label, ControlTemplate field) {
    controls.push_back(ControlTemplate::label(0xFFFF, label));
    controls.push_back(std::move(field));
}

// Lists one line for each set bit, lowest first: options 0x5 give the names of bits 0 and 2. The
// constant is unsigned so that the shift to bit 31 is well defined.
std::string boxOptionLines(uint32_t options, const std::function<std::string(unsigned)>& name) {
    if (options == 0)
        return "\tNo options set";
    std::string out;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (options & (1u << bit))
            out += "\t- " + name(bit) + "\n";
    }
    return out;
}

} // namespace

// Has to run before the page is created, since the dialog is built from the template registered
// here. The system information dialog is registered along with it, for the same module, because
// the page opens it.
void registerInfoResources(HINSTANCE module) {
    registerSystemInfoResources(module);
    std::vector<ControlTemplate> c;
    // The caption and the tree must stay the first two controls: arrangeInColumns puts the first
    // two layout items on the left and everything after them on the right.
    c.push_back(ControlTemplate::label(IDC_MODULES_CAPTION, "Modules"));
    c.push_back(ControlTemplate::treeView(IDC_MODULE_TREE));
    labelled(c, "Path", ControlTemplate::edit(IDC_INFO_PATH, ES_READONLY));
    labelled(c, "File Version", ControlTemplate::edit(IDC_INFO_VERSION, ES_READONLY));
    labelled(c, "Build Number", ControlTemplate::edit(IDC_INFO_BUILD, ES_READONLY));
    labelled(c, "File Size", ControlTemplate::edit(IDC_INFO_SIZE, ES_READONLY));
    labelled(c, "Creation Date", ControlTemplate::edit(IDC_INFO_DATE, ES_READONLY));
    c.push_back(ControlTemplate::edit(IDC_INFO_DESCRIPTION, ES_READONLY | ES_MULTILINE));
    c.push_back(ControlTemplate::pushButton(IDC_SAVE_AS_FILE, "Save As File ..."));
    c.push_back(ControlTemplate::label(0xFFFF, "Registered DLLs"));
    c.push_back(ControlTemplate::listBox(IDC_REGISTERED_DLLS, LBS_NOTIFY | LBS_SORT));
    c.push_back(ControlTemplate::pushButton(IDC_SYSTEM_INFO, "System Info ..."));
    labelled(c, "Driver Version", ControlTemplate::edit(IDC_DRIVER_VERSION, ES_READONLY));
    c.push_back(ControlTemplate::pushButton(IDC_DRIVER_UPDATES, "Driver Updates ..."));
    c.push_back(ControlTemplate::label(IDC_INFO_STATUS, ""));
    labelled(c, "Secure Boot:", ControlTemplate::label(IDC_SECURE_BOOT, ""));
    zarn::ui::ResourceTable::of(module).addDialog(
        IDD_INFO_PAGE, DialogTemplate{"Information", WS_CHILD, std::move(c), 0, 0});
}

CInfoPage::CInfoPage() : CDialog(IDD_INFO_PAGE) {
    // Binds the dialog's notifications to their handlers. The double click on the tree is not
    // among them; OnInitDialog connects it straight to the Qt widget.
    onNotify(TVN_SELCHANGED, IDC_MODULE_TREE, &CInfoPage::OnSelectionChanged);
    onControl(BN_CLICKED, IDC_SAVE_AS_FILE, &CInfoPage::OnSaveAsFile);
    onControl(BN_CLICKED, IDC_SYSTEM_INFO, &CInfoPage::OnSystemInfo);
    onControl(BN_CLICKED, IDC_DRIVER_UPDATES, &CInfoPage::OnDriverUpdates);
    onRegisteredMessage(UWM_ZARN_UPDATE_FPGA_LIST_NAME, &CInfoPage::OnUpdateFpgaList);
}

CTreeCtrl* CInfoPage::tree() const {
    return static_cast<CTreeCtrl*>(GetDlgItem(IDC_MODULE_TREE));
}

// Prepares the controls first and reads the data afterwards. The description view has to replace
// the edit before arrangeInColumns moves the layout items, and the inventory has to be complete
// before buildTree stores pointers into it.
BOOL CInfoPage::OnInitDialog() {
    CDialog::OnInitDialog();
    // The button stays hidden until readDriverVersion finds patches to show.
    GetDlgItem(IDC_DRIVER_UPDATES)->ShowWindow(SW_HIDE);

    // The description holds several lines: a read-only text view stands where the edit is,
    // showing the same text.
    if (auto* line = qobject_cast<QLineEdit*>(GetDlgItem(IDC_INFO_DESCRIPTION)->widget())) {
        description_ = new QPlainTextEdit(line->parentWidget());
        description_->setReadOnly(true);
        description_->setAccessibleName("Description");
        description_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        description_->setMaximumHeight(72);
        if (auto* layout = line->parentWidget()->layout()) {
            // replaceWidget hands back the old layout item, which the caller must delete. The line
            // edit itself is only hidden, so the control for IDC_INFO_DESCRIPTION still exists and
            // SetDlgItemText can go on writing to it.
            delete layout->replaceWidget(line, description_);
            line->hide();
        }
    }
    arrangeInColumns();
    if (QTreeWidget* view = tree()->tree()) {
        view->setAccessibleName("Modules");
        // Naming the view as the context object ends the connection when the view is destroyed.
        QObject::connect(view, &QTreeWidget::itemDoubleClicked, view,
                         [this](QTreeWidgetItem*, int) { OnTreeDoubleClick(); });
    }

    // A false result only puts a note in the status line; the page goes on with the records that
    // the inventory holds.
    const bool fromDatabase = BuildInventory(inventory_);
    if (!fromDatabase)
        SetDlgItemText(IDC_INFO_STATUS, kDatabaseMissing);
    buildTree();
    fillRegisteredDrivers();
    readDriverVersion();
    readSecureBoot();
    return TRUE;
}

void CInfoPage::arrangeInColumns() {
    // The tree on the left, the details and the rest beside it: the tab area is wider than it
    // is high.
    auto* rows = qobject_cast<QVBoxLayout*>(widget()->layout());
    // With fewer than three items nothing would be left for the right column, so the layout stays
    // as it is. The same holds when the dialog's layout is not a vertical one.
    if (rows == nullptr || rows->count() < 3)
        return;
    std::vector<QLayoutItem*> items;
    // takeAt passes ownership of the item to the caller, and addItem below gives it to the new
    // column. An item left out of both columns would leak and lose its place on the page.
    while (rows->count() > 0)
        items.push_back(rows->takeAt(0));
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    left->addItem(items[0]);
    left->addItem(items[1]);
    for (size_t i = 2; i < items.size(); ++i)
        right->addItem(items[i]);
    // The stretch takes up the spare height at the bottom, so the rows stay together at the top.
    right->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    rows->addLayout(columns);
    if (auto* list = GetDlgItem(IDC_REGISTERED_DLLS)->widget())
        list->setMaximumHeight(96);
}

// Clears the tree and builds it again from the inventory. Items made by withRecord carry the
// address of their record; headings such as "High-level" or a system's name carry none and show
// empty details. The labels given here are the ones that OnSelectionChanged and OnTreeDoubleClick
// compare, so they must be changed in all three places together.
void CInfoPage::buildTree() {
    CTreeCtrl* t = tree();
    t->DeleteAllItems();
    using Item = CTreeCtrl::HTREEITEM;
    Item manager = t->InsertItem("Quadralynx Manager");
    // Indexed below by the record's kind minus kKindHighLevel, so the high, mid and board level
    // kinds must be consecutive numbers in this order.
    Item groups[3] = {t->InsertItem("High-level"), t->InsertItem("Mid-level"),
                      t->InsertItem("Board-level")};
    Item driver = t->InsertItem("Driver");
    Item qxi = t->InsertItem("Qxi");
    Item fwl = t->InsertItem("Fwl");
    Item firmware = t->InsertItem("Firmware");
    Item hardware = t->InsertItem("Hardware");
    auto withRecord = [t](const char* text, Item parent, const ModuleRecord& r) {
        Item item = t->InsertItem(text, parent);
        // The address is that of the element inside inventory_, so `r` must be a reference all the
        // way from the loop; a copy would leave the item with a dangling pointer.
        t->SetItemData(item, reinterpret_cast<uintptr_t>(&r));
        return item;
    };
    static constexpr const char* kImages[] = {"Image 0", "Image 1", "Image 2"};
    for (const ModuleRecord& r : inventory_) {
        switch (r.kind) {
        case kKindManager:
            withRecord(r.name.c_str(), manager, r);
            break;
        case kKindHighLevel:
        case kKindMidLevel:
        case kKindBoardLevel:
            // One architecture: 64-bit records are native and sit under their group too.
            withRecord(r.name.c_str(), groups[r.kind - kKindHighLevel], r);
            break;
        case kKindDriver:
            withRecord(r.name.c_str(), driver, r);
            break;
        case kKindQxi:
            withRecord(r.name.c_str(), qxi, r);
            break;
        case kKindFwl:
            withRecord(r.name.c_str(), fwl, r);
            break;
        // A firmware record uses eight slots: 0 for the base board CPLD, 1 to 3 for the base board
        // images, 4 to 6 for the add-on images and 7 for the configure CPLD. The handlers for
        // selection and double click count on the same numbers.
        case kKindFirmware: {
            Item system = t->InsertItem(r.name.c_str(), firmware);
            withRecord("BaseBoard CPLD", system, r);
            Item base = t->InsertItem("BaseBoard FPGA", system);
            for (int n = 0; n < 3; ++n) {
                if (!r.versions[1 + n].empty())
                    withRecord(kImages[n], base, r);
            }
            // The add-on heading appears only if at least one of its images has a version. With
            // only slot 5 filled it holds the single item "Image 1", as the number is the slot and
            // not a running count.
            if (!r.versions[4].empty() || !r.versions[5].empty() || !r.versions[6].empty()) {
                Item addon = t->InsertItem("AddOn FPGA", system);
                for (int n = 0; n < 3; ++n) {
                    if (!r.versions[4 + n].empty())
                        withRecord(kImages[n], addon, r);
                }
            }
            withRecord("Configure CPLD", system, r);
            break;
        }
        // A hardware record keeps the base board in slot 0 and the add-on board in slot 1.
        case kKindHardware: {
            Item system = t->InsertItem(r.name.c_str(), hardware);
            if (r.hasBaseBoard)
                withRecord("BaseBoard", system, r);
            withRecord("AddOn Board", system, r);
            if (isPcieBoardType(r.boardType)) {
                Item link = t->InsertItem("PCIe Link", system);
                // Boards are numbered from 1 in the label, and OnSelectionChanged reads the number
                // back out of that text.
                for (uint32_t b = 1; b <= r.boardCount; ++b)
                    withRecord(("Board " + std::to_string(b)).c_str(), link, r);
            }
            break;
        }
        default:
            break;
        }
    }
    // The rebuilt tree starts with blank details, so no text of an earlier record stays on the
    // page.
    showDetails({});
}

// Works out which slot of the record the item stands for and collects the six texts in `v`. Fields
// that a branch does not set stay empty, and showDetails then clears them on the page.
void CInfoPage::OnSelectionChanged(NMHDR*, LRESULT* result) {
    *result = 0;
    CTreeCtrl* t = tree();
    CTreeCtrl::HTREEITEM item = t->GetSelectedItem();
    const auto* r = reinterpret_cast<const ModuleRecord*>(t->GetItemData(item));
    std::array<std::string, 6> v;
    if (r == nullptr) {
        showDetails(v);
        return;
    }
    const std::string label = t->GetItemText(item);
    // An item at the top level has no parent; the empty text then matches neither FPGA heading.
    const std::string parent = item->parent() != nullptr ? t->GetItemText(item->parent()) : "";
    auto slotFields = [&](size_t slot, bool withDate) {
        v[kPath] = r->path;
        v[kVersion] = r->versions[slot];
        if (withDate)
            v[kDate] = r->dates[slot];
        v[kDescription] = r->descriptions[slot];
    };
    if (label == "BaseBoard CPLD") {
        slotFields(0, false);
    } else if (label == "Image 0" || label == "Image 1" || label == "Image 2") {
        // The last character gives the image number: "Image 2" gives 2, which is slot 3 under
        // "BaseBoard FPGA" and slot 6 under "AddOn FPGA".
        const size_t n = size_t(label.back() - '0');
        if (parent == "BaseBoard FPGA")
            slotFields(1 + n, true);
        else if (parent == "AddOn FPGA")
            slotFields(4 + n, true);
        else
            v[kPath] = r->path;
    } else if (label == "Configure CPLD") {
        slotFields(7, true);
    } else if (label == "BaseBoard") {
        slotFields(0, true);
    } else if (label == "AddOn Board") {
        slotFields(1, true);
    } else if (label.rfind("Board", 0) == 0 && isPcieBoardType(r->boardType)) {
        // Board numbers come from the label; only those of the record's boards are shown.
        const size_t blank = label.find(' ');
        // For "Board 3" the blank is at position 5 and the number read is 3, so the lists are used
        // at index 2. A label without a blank, or without digits after it, gives 0 and fails the
        // test below.
        const unsigned long n =
            blank == std::string::npos ? 0 : std::strtoul(label.c_str() + blank + 1, nullptr, 10);
        if (n >= 1 && n <= r->serialNumbers.size() && n <= r->maxLink.size()) {
            v[kPath] = r->serialNumbers[n - 1];
            char text[400];
            std::snprintf(
                text, sizeof text, "Max Link:\t\t%s\r\nLink:\t\t%s\r\nMax Payload Size:\t%s bytes",
                r->maxLink[n - 1].c_str(), r->link[n - 1].c_str(), r->maxPayload[n - 1].c_str());
            v[kDescription] = text;
        }
    } else {
        // Any label not handled above is taken as a file record, which keeps its data in slot 0.
        // Build number and size are filled only here, and a size of zero is shown as blank.
        slotFields(0, true);
        v[kBuild] = r->build;
        v[kSize] = r->size == 0 ? "" : std::to_string(r->size);
    }
    showDetails(v);
}

void CInfoPage::showDetails(const std::array<std::string, 6>& values) {
    // The texts are kept as they were given, carriage returns included, so fields() does not
    // depend on what the controls make of them.
    fields_ = values;
    for (size_t i = 0; i < values.size(); ++i)
        SetDlgItemText(int(kFieldIds[i]), values[i].c_str());
    // The text view needs only line feeds, so the carriage returns meant for an edit control are
    // taken out. The pointer is null if OnInitDialog found no line edit to replace.
    if (description_ != nullptr)
        description_->setPlainText(QString::fromStdString(values[kDescription]).remove('\r'));
}

std::array<std::string, 6> CInfoPage::fields() const {
    return fields_;
}

// Builds the text from the title and one line for each set option bit. With fixedNames the names
// come from a fixed list and board type, kind and part play no role; otherwise they are looked up
// with those three, and a bit without a name shows "Unknown Option".
void CInfoPage::showOptionsBox(const std::string& title, uint32_t boardType, int32_t kind,
                               uint8_t part, uint32_t options, bool fixedNames) {
    OptionNames names;
    std::string text =
        title + boxOptionLines(options, [&](unsigned bit) -> std::string {
            if (fixedNames)
                return fixedHardwareOptionName(bit);
            return names.name(boardType, kind, part, uint8_t(bit)).value_or("Unknown Option");
        });
    zarn::ui::messageBox(nullptr, QString::fromStdString(text), "Information",
                         MB_OK | MB_ICONINFORMATION);
}

// Works on the selected item, not on the one passed by the signal. The option word is worked out
// from the slot's description text by optionWordOf. For showOptionsBox, part 1 stands for the base
// board and part 0 for the add-on board.
void CInfoPage::OnTreeDoubleClick() {
    CTreeCtrl* t = tree();
    CTreeCtrl::HTREEITEM item = t->GetSelectedItem();
    const auto* r = reinterpret_cast<const ModuleRecord*>(t->GetItemData(item));
    if (r == nullptr)
        return;
    const std::string label = t->GetItemText(item);
    const std::string parent = item->parent() != nullptr ? t->GetItemText(item->parent()) : "";
    char title[80];
    if (label == "AddOn Board") {
        // An add-on board in a record without a base board takes its option names from the fixed
        // list.
        showOptionsBox("Addon Board Hardware Options:\n\n", r->boardType, QX_OPTION_HARDWARE, 0,
                       optionWordOf(r->descriptions[1]), !r->hasBaseBoard);
    } else if (label == "BaseBoard") {
        if (r->hasBaseBoard)
            showOptionsBox("BaseBoard Hardware Options:\n\n", r->boardType, QX_OPTION_HARDWARE, 1,
                           optionWordOf(r->descriptions[0]), false);
    } else if (label == "Image 0" || label == "Image 1" || label == "Image 2") {
        const int n = label.back() - '0';
        if (parent == "BaseBoard FPGA") {
            std::snprintf(title, sizeof title, "BaseBoard Image %d Options:\n\n", n);
            showOptionsBox(title, r->boardType, QX_OPTION_FIRMWARE, 1,
                           optionWordOf(r->descriptions[size_t(1 + n)]), false);
        } else if (parent == "AddOn FPGA") {
            std::snprintf(title, sizeof title, "Addon Board Image %d Options:\n\n", n);
            // "Image 1" under "AddOn FPGA" reads the description of slot 5 and is titled "Addon
            // Board Image 1 Options:".
            showOptionsBox(title, r->boardType, QX_OPTION_FIRMWARE, 0,
                           optionWordOf(r->descriptions[size_t(4 + n)]), false);
        }
    }
}

// Lists the value names, not their data. Only number values with names of up to 49 characters are
// taken, and a key that cannot be read leaves the list empty.
void CInfoPage::fillRegisteredDrivers() {
    auto* list = static_cast<CListBox*>(GetDlgItem(IDC_REGISTERED_DLLS));
    std::vector<zarn::reg::Value> values;
    if (Registry::instance().values(Hive::LocalMachine, kDriversKey, values) !=
        zarn::reg::Result::Success)
        return;
    // A sorted list: the names go in in their sorted order.
    std::vector<std::string> names;
    for (const auto& value : values) {
        if (value.type == zarn::reg::ValueType::Dword && value.name.size() < 50)
            names.push_back(value.name);
    }
    // Letter case is ignored while sorting, so capital letters do not all come before small ones.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) {
                                                return std::tolower(static_cast<unsigned char>(x)) <
                                                       std::tolower(static_cast<unsigned char>(y));
                                            });
    });
    for (const std::string& name : names)
        list->AddString(name.c_str());
}

// There are three outcomes: an unreadable key leaves the field blank, a missing or empty part
// shows "Unknown version", and otherwise 3, 1 and 5 show as "3.1.5". The updates button appears
// only in the last case, and only when there are patches.
void CInfoPage::readDriverVersion() {
    const DriverVersionValues values = readDriverVersionValues();
    if (!values.readable)
        return;
    if (values.major.empty() || values.minor.empty() || values.build.empty()) {
        SetDlgItemText(IDC_DRIVER_VERSION, "Unknown version");
        return;
    }
    SetDlgItemText(IDC_DRIVER_VERSION,
                   (values.major + "." + values.minor + "." + values.build).c_str());
    if (!values.patches.empty())
        GetDlgItem(IDC_DRIVER_UPDATES)->ShowWindow(SW_SHOW);
}

void CInfoPage::readSecureBoot() {
    auto value = Registry::instance().getValue(Hive::LocalMachine, kDriverVersionKey, "SecureBoot");
    auto number = value ? value->asDword() : std::nullopt;
    // A missing value, or one that is not a number, shows "Unknown"; zero shows "No" and any other
    // number "Yes".
    const char* text = !number ? "Unknown" : *number != 0 ? "Yes" : "No";
    SetDlgItemText(IDC_SECURE_BOOT, text);
}

void CInfoPage::OnDriverUpdates() {
    std::string text;
    // The registry is read again, so the box shows the patches as they are at the click. Binding
    // the loop directly to the member keeps the returned struct alive until the loop ends.
    for (const auto& [name, value] : readDriverVersionValues().patches)
        text += "Driver patch " + name + ":  for " + value + "\n";
    if (!text.empty())
        zarn::ui::messageBox(widget(), QString::fromStdString(text), "Driver Patches", MB_OK);
}

void CInfoPage::OnSystemInfo() {
    CSystemInfo dialog;
    dialog.setResourceModule(ZARN_THIS_MODULE());
    dialog.DoModal();
}

// Replaces just the firmware records. Erasing shifts the later records and appending may move the
// whole vector, so the pointers held by all tree items, not only the firmware ones, are stale
// until buildTree has run.
LRESULT CInfoPage::OnUpdateFpgaList(WPARAM, LPARAM) {
    std::erase_if(inventory_, [](const ModuleRecord& r) { return r.kind == kKindFirmware; });
    CollectFirmwareRecords(inventory_);
    buildTree();
    return 0;
}

// Puts the system report first and the page's part after it. Version, secure boot and status are
// read from the controls, so the dialog must have been created; the CSystemInfo object is used for
// its text only and is never shown.
std::string CInfoPage::reportText() const {
    std::string text;
    CSystemInfo().WriteSystemReport(text);
    PageReportFields page;
    page.driverVersion = GetDlgItemText(IDC_DRIVER_VERSION);
    page.secureBoot = GetDlgItemText(IDC_SECURE_BOOT);
    page.status = GetDlgItemText(IDC_INFO_STATUS);
    OptionNames names;
    text += pageReportText(inventory_, page, names, systemStateByHandle);
    return text;
}

void CInfoPage::OnSaveAsFile() {
    zarn::ui::FileDialogOptions options;
    // Each entry is a label and a pattern split by a bar, and a double bar ends the list.
    options.filter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";
    options.defaultExt = "txt";
    options.initialName = "*.txt";
    options.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    auto chosen = zarn::ui::chooseSaveFile(widget(), options);
    // No choice means that the user cancelled, so nothing is written.
    if (!chosen)
        return;
    const std::string path = chosen->toStdString();
    std::string posix;
    // A path that cannot be converted is tried as it was given; if it is no good, opening the file
    // fails and the user is told.
    if (zarn::paths::toPosix(path, posix) != zarn::paths::Error::Success)
        posix = path;
    // Binary mode writes the line ends exactly as they are put together below. The file is emptied
    // on opening, before the report text is gathered.
    std::ofstream out(posix, std::ios::binary | std::ios::trunc);
    if (!out) {
        const zarn::paths::PathParts parts = zarn::paths::splitPath(path);
        zarn::ui::messageBox(nullptr,
                             QString::fromStdString("Cannot open " + parts.base + parts.extension),
                             "Error", MB_OK);
        return;
    }
    // Written in text mode: every line ends with a carriage return and a line feed.
    std::string text;
    // The report is built once, for the loop's range. "a\nb" becomes "a\r\nb"; a carriage return
    // already standing before a line feed would come out doubled, so the report must use plain
    // line feeds.
    for (char c : reportText()) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    out << text;
}
