#pragma once
// The "New" dialog: a frame of tabs whose host pages create channels of the active system
// (math, extended math, FFT, sub-channel, averaged, autosave and split-file playback) and
// choose a trace's measurements. A caller picks the tabs by a page mask and the kinds of the
// "Channel" tab by kind flags; only one such dialog exists at a time.

#include "platform/ui/core/controls.h"
#include "platform/ui/core/dialog.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VTNewKindPage;
class VTDialogNewParameter1;
struct IZarnBuffer;

// Kinds of new channel, one bit each.
enum NewChannelKind : uint32_t {
    kNewMath = 0x01,
    kNewFft = 0x02,
    kNewAutoSave = 0x04,
    kNewExtendedMath = 0x08,
    kNewSubChannel = 0x10,
    kNewSplitFile = 0x20,
    kNewAverage = 0x40,
};

// Page mask bits.
inline constexpr uint32_t kNewPageChannel = 0x01;
inline constexpr uint32_t kNewPageAutoSave = 0x02;
inline constexpr uint32_t kNewPageParameter = 0x04;
inline constexpr uint32_t kNewPageFft = 0x08;
inline constexpr uint32_t kNewPageExtendedMath = 0x10;
inline constexpr uint32_t kNewPageSplitFile = 0x40;

// The help topic, list image, name string and dialog of a kind.
struct VTNewKindInfo {
    NewChannelKind kind;
    UINT nameId;
    int image;
    uint32_t helpTopic;
};
const VTNewKindInfo* VTFindNewKind(uint32_t kind);
const VTNewKindInfo* VTFindNewKindByImage(int image);

// The channel host: the list of kinds and one page per listed kind, shown beside it.
class VTDialogNewChannel : public CDialog {
public:
    explicit VTDialogNewChannel(uint32_t kindFlags = 4095);
    ~VTDialogNewChannel() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void ShowKindPage(uint32_t kind);

    uint32_t KindFlags() const { return kindFlags_; }
    uint32_t SelectedKind() const { return selected_; }
    // The listed kinds in list order.
    const std::vector<uint32_t>& ListedKinds() const { return listed_; }
    VTNewKindPage* Page(uint32_t kind) const;
    uint32_t HelpTopic() const;

private:
    // F1: the help of the selected kind unless the request carries a topic.
    LRESULT onCommandHelp(WPARAM wParam, LPARAM lParam);
    uint32_t kindAtSelection() const;
    uint32_t kindFlags_;
    uint32_t selected_;
    std::vector<uint32_t> listed_;
    std::array<std::string, 7> names_;
    std::vector<std::pair<uint32_t, std::unique_ptr<VTNewKindPage>>> pages_;
};

// The tree of the parameter host as its filler sees it: systems, their displays and the
// displays' visible traces (the trace's waveform object and the display's range cookie).
class VTParameterTree {
public:
    using Item = void*;
    virtual ~VTParameterTree() = default;
    virtual Item AddSystem(const std::string& name) = 0;
    virtual Item AddDisplay(Item system, const std::string& name) = 0;
    virtual Item AddTrace(Item display, const std::string& name, IZarnBuffer* buffer,
                          int32_t cookie) = 0;
};
// Fills the tree with every open system (set by the shell); without one the tree lists the
// active system alone.
using VTParameterTreeFiller = std::function<void(VTParameterTree&)>;
void VTSetParameterTreeFiller(VTParameterTreeFiller filler);

// The parameter host: the tree of systems, displays and traces beside the measurement page.
class VTDialogNewParameter : public CDialog {
public:
    VTDialogNewParameter();
    ~VTDialogNewParameter() override;
    BOOL OnInitDialog() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnOK() override;
    void OnCancel() override;
    uint32_t HelpTopic() const { return 0x2012F; }
    VTDialogNewParameter1* Page() const { return page_.get(); }
    CTreeCtrl* Tree() const;

    struct Node {
        IZarnBuffer* Buffer = nullptr;
        int32_t Cookie = 0;
    };

private:
    // F1: the measurement help unless the request carries a topic.
    LRESULT onCommandHelp(WPARAM wParam, LPARAM lParam);
    bool cancelDone_ = false;
    std::unique_ptr<VTDialogNewParameter1> page_;
    std::vector<std::unique_ptr<Node>> nodes_;
};

class VTDialogNew : public CDialog {
public:
    // Throws int 0 when another dialog exists.
    VTDialogNew(uint32_t kindFlags, uint32_t pageMask);
    ~VTDialogNew() override;
    static int InstanceCount();

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    // F1: `topic` when the request carries one, else the topic of the page mask.
    void OnCommandHelp(uint32_t topic);

    VTDialogNewChannel* ChannelHost() const { return channel_.get(); }
    VTDialogNewChannel* AnalysisHost() const { return analysis_.get(); }
    VTDialogNewParameter* ParameterHost() const { return parameter_.get(); }
    CTabCtrl* Tabs() const;
    // The host page of the selected tab.
    CDialog* ActiveHost() const;
    void ShowTab(int index);

private:
    LRESULT onCommandHelp(WPARAM wParam, LPARAM lParam);
    uint32_t pageMask_;
    uint32_t kindFlags_;
    int initialTab_ = 0;
    bool cancelDone_ = false;
    std::unique_ptr<VTDialogNewChannel> channel_;
    std::unique_ptr<VTDialogNewParameter> parameter_;
    std::unique_ptr<VTDialogNewChannel> analysis_;
    std::vector<CDialog*> tabPages_;
};

// Runs the dialog as every caller does: a second request while one is open does nothing;
// false when no dialog ran.
bool VTRunNewDialog(uint32_t kindFlags, uint32_t pageMask);
