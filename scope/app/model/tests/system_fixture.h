/*
 * Runs a real VTSystem with nobody at the screen: calls the document makes outward land in
 * overrides that record their arguments and answer from plain members a case sets beforehand.
 * SetUp builds the frame and the three templates first and installs the links last; TearDown
 * closes the documents before it takes the links and the frame away. A case opens a document
 * through the template, which brings its first view, then calls it directly or pumps the event
 * loop until something shows. The views report each change of a trace's visibility to the
 * document's counter, so trace list and counter have to move together.
 */
#pragma once
// What the system document cases share: an offscreen MDI frame with the display, decimated
// display and FFT view templates over VTSystem, small test views that show channels, and the
// application, frame and dialog links answered by the case.

#include "platform/ui/core/docview.h"
#include "platform/ui/core/winapp.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/model/system_document.h"
#include "scope/app/model/tests/model_fixture.h"
#include "scope/app/model/zarn_exception.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <thread>

namespace vtmodel::test {

// Records what a fill method does to a combo box: text and item data as pairs in insertion order,
// plus the last selection.
class ComboRecorder : public VTComboTarget {
public:
    void ResetContent() override {
        items.clear();
        // The selection goes back to -1 with the entries, so a recorder filled twice shows only
        // the second fill.
        selected = -1;
    }
    int AddString(const std::string& text) override {
        items.push_back({text, 0});
        // The index of the entry just added, which is what SetItemData expects next; until then
        // its data is 0.
        return static_cast<int>(items.size()) - 1;
    }
    // An index outside the list throws through at(); a negative one becomes a huge size_t and
    // throws as well.
    void SetItemData(int index, uintptr_t data) override { items.at(size_t(index)).second = data; }
    void SetCurSel(int index) override { selected = index; }
    std::vector<std::pair<std::string, uintptr_t>> items;
    int selected = -1;
};

// A view of a system that shows channels as traces (visible or not).
template <VTViewLink::Kind K> class TestView : public CView, public VTViewLink {
public:
    // Hands back the counts of the traces still visible, otherwise a closed view would keep the
    // document's visible count above zero. A view without a document has nothing to hand back.
    ~TestView() override {
        for (auto& [channel, visible] : traces)
            if (visible && system() != nullptr)
                system()->CountVisibleTrace(false);
    }
    Kind ViewKind() const override { return K; }
    bool HasWindow() const override { return m_hWnd != nullptr; }
    bool IsPrintPreview() const override { return printPreview; }
    bool IsZoomDisplay() const override { return zoomDisplay; }
    // Appends without clearing, so several views can add to one list. Hidden traces and channels
    // without a stage add nothing.
    void CollectStages(std::vector<IDirectZarnBuffer*>& stages) override {
        for (auto& [channel, visible] : traces)
            if (visible && channel->GetBuffer() != nullptr)
                stages.push_back(channel->GetBuffer());
    }
    void RedrawNow() override { ++redraws; }
    // The close is sent, not posted, so it is handled before the call returns. The view may be
    // destroyed by then, which is why no member is touched afterwards.
    void CloseFrame() override {
        if (CFrameWnd* frame = GetParentFrame())
            frame->SendMessage(WM_CLOSE);
    }
    void OnSystemUpdate(int32_t hint, VTObject* object) override {
        hints.push_back(hint);
        // Only the address of the object is compared, so it is not used as a channel here.
        if (hint == kHintChannelRemoving)
            for (auto it = traces.begin(); it != traces.end(); ++it)
                if (it->first == object) {
                    // The count is given back before the entry is erased, because the entry holds
                    // the only record that it was visible.
                    if (it->second)
                        system()->CountVisibleTrace(false);
                    // Erasing invalidates the iterator, so the loop has to end here. One match is
                    // enough, since AddTrace keeps a channel to a single entry.
                    traces.erase(it);
                    break;
                }
    }
    // A channel already listed keeps its state: adding it hidden and then again with show set
    // leaves it hidden. Show is the way to change it.
    void AddTrace(VTChannel* channel, bool show) override {
        for (auto& t : traces)
            if (t.first == channel)
                return;
        traces.emplace_back(channel, show);
        if (show)
            system()->CountVisibleTrace(true);
    }
    // Counts only a real change, so showing a trace twice raises the document's count by one. A
    // channel that is not listed is ignored.
    void Show(VTChannel* channel, bool visible) {
        for (auto& t : traces)
            if (t.first == channel && t.second != visible) {
                t.second = visible;
                system()->CountVisibleTrace(visible);
            }
    }
    bool ShowsChannel(const VTChannel* channel) const override {
        for (auto& t : traces)
            if (t.first == channel && t.second)
                return true;
        return false;
    }
    void DropTraces() override {
        for (auto& t : traces)
            if (t.second)
                system()->CountVisibleTrace(false);
        traces.clear();
    }
    // A display writes "Display %02d" with one key, an FFT view "FFT View %02d".
    void DeclareSettings(VTCompositeSettingValue& parent, int32_t index) override {
        // Declaring takes the same path as saving, so both agree on group and key names.
        kindValue(parent, index);
    }
    void SaveSettings(VTCompositeSettingValue& parent, int32_t index) override {
        saved.push_back(index);
        // With writes off the index is still recorded but no group is created, which lets a case
        // store a system without display groups.
        if (writes)
            kindValue(parent, index)->SetInt(static_cast<int32_t>(K));
    }
    // Finds the group and its key or creates them. A missing name arrives as CZarnException, so
    // the creation sits in the catch blocks. Index 2 gives "Display 02" for a time-domain or
    // decimated view and "FFT View 02" for an FFT view.
    static VTBaseSettingValue* kindValue(VTCompositeSettingValue& parent, int32_t index) {
        char name[32];
        std::snprintf(name, sizeof name, K == Kind::Fft ? "FFT View %02d" : "Display %02d", index);
        VTCompositeSettingValue* group = nullptr;
        try {
            group = dynamic_cast<VTCompositeSettingValue*>(parent.GetItem(name));
        } catch (const CZarnException&) {
            group = new VTCompositeSettingValue(&parent, name);
        }
        try {
            return group->GetItem("Kind");
        } catch (const CZarnException&) {
            return new VTIntSettingValue(group, "Kind");
        }
    }
    void RestoreSettings(VTCompositeSettingValue& loaded, int32_t index) override {
        // Only the index is kept; the loaded values are not applied to the view.
        restored.push_back(index);
        (void)loaded;
    }
    void RestoreDefaults() override { ++defaults; }
    void OnDraw(CDC*) override {}
    VTSystem* system() const { return dynamic_cast<VTSystem*>(GetDocument()); }

    // One entry per channel with its visibility. The number of true entries is this view's share
    // of the document's visible count.
    std::vector<std::pair<VTChannel*, bool>> traces;
    std::vector<int32_t> hints, saved, restored;
    std::atomic<int> redraws{0};
    int defaults = 0;
    bool printPreview = false;
    bool zoomDisplay = false;
    bool writes = true;
};
using TestDisplay = TestView<VTViewLink::Kind::TimeDomain>;
using TestDecDisplay = TestView<VTViewLink::Kind::Decimated>;
using TestFftView = TestView<VTViewLink::Kind::Fft>;

// The main frame: "New Display" opens another display of the active system.
class TestMainFrame : public CMDIFrameWnd {
public:
    TestMainFrame() { onCommand(ID_VT_NEW_DISPLAY, &TestMainFrame::OnNewDisplay); }
    void OnNewDisplay() {
        // SetUp supplies the template and openSystem the document; before that the command does
        // nothing.
        if (target != nullptr && displays != nullptr) {
            CFrameWnd* frame = displays->CreateNewFrame(target, nullptr);
            if (frame != nullptr)
                displays->InitialUpdateFrame(frame, target);
        }
    }
    CDocTemplate* displays = nullptr;
    CDocument* target = nullptr;
};

// Scripted answers of message boxes: "Yes", "No" or "OK" from a queue, then the default.
class AnsweringPrompts : public RecordingPrompts {
public:
    QString ask(zarn::ui::PromptRequest& request) override {
        // Called for its log, which messages() reads; the answer it returns is dropped.
        RecordingPrompts::ask(request);
        // Only message boxes use up a queued answer, so a file prompt in between does not shift
        // the queue.
        if (request.kind == zarn::ui::PromptKind::Message && !answers.empty()) {
            const QString a = answers.front();
            answers.pop_front();
            return a;
        }
        return request.defaultAnswer.isEmpty() ? "OK" : request.defaultAnswer;
    }
    std::deque<QString> answers;
};

// The base is a parameter so the same system fixture can sit on ModelTest or on a fixture with a
// card. It has to provide SetUp, TearDown and dir_.
template <class Base>
class SystemTestOf : public Base, public VTAppLink, public VTFrameLink, public VTDialogsLink {
protected:
    using Base::dir_;
    void SetUp() override {
        Base::SetUp();
        answering_ = std::make_shared<AnsweringPrompts>();
        zarn::ui::setPromptHandler(answering_);
        frame_ = new TestMainFrame;
        ASSERT_TRUE(frame_->LoadFrame(kFrameResource));
        app_.m_pMainWnd = frame_;
        displays_ = CDocTemplate::make<VTSystem, CMDIChildWnd, TestDisplay>(kFrameResource);
        decDisplays_ = CDocTemplate::make<VTSystem, CMDIChildWnd, TestDecDisplay>(kFrameResource);
        fftViews_ = CDocTemplate::make<VTSystem, CMDIChildWnd, TestFftView>(kFrameResource);
        frame_->displays = displays_.get();
        // Only the time-domain template is registered; the other two are reached through the links
        // or handed to a case directly.
        app_.AddDocTemplate(displays_.get());
        // Installed last, because the overrides hand out the frame and templates made above. The
        // third link stays null.
        VTGetSystemLinks() = VTSystemLinks{this, this, nullptr, this};
    }
    void TearDown() override {
        // Iterates over a copy, since closing a document removes it from the template's own list.
        for (CDocument* doc : std::vector<CDocument*>(displays_->documents()))
            closeAll(doc);
        VTGetSystemLinks() = VTSystemLinks{};
        if (IsWindow(frame_->m_hWnd))
            frame_->DestroyWindow();
        zarn::ui::setPromptHandler(nullptr);
        Base::TearDown();
    }

    // A system document with one display (through the registered template).
    VTSystem* openSystem() {
        auto* doc = dynamic_cast<VTSystem*>(displays_->OpenDocumentFile(nullptr));
        frame_->target = doc;
        return doc;
    }
    // Closing the last frame of a document deletes it.
    void closeAll(CDocument* doc) {
        // The document is gone after its last view: count first.
        for (size_t n = doc->views().size(); n > 0; --n)
            doc->views().back()->GetParentFrame()->SendMessage(WM_CLOSE);
    }
    // The index counts views of every kind. Null means either an index past the end or a view of
    // another type than the one asked for.
    template <class View = TestDisplay> View* view(VTSystem* doc, size_t index = 0) {
        return index < doc->views().size() ? dynamic_cast<View*>(doc->views()[index]) : nullptr;
    }
    // Pumps the UI thread until `done` or the time-out.
    bool pumpUntil(const std::function<bool()>& done, int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The condition is tested before the first wait, so one that already holds returns at once
        // without pumping. A condition that stays false simply lets the given time pass.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> m;
        // rfind from position 0 matches only at the start of the line; the prefix is 9 characters
        // long, so substr(9) leaves the bare text.
        for (const std::string& line : answering_->log)
            if (line.rfind("message: ", 0) == 0)
                m.push_back(line.substr(9));
        return m;
    }

    // ---- VTAppLink
    VTCard* GetNextCard() override { return nextCard; }
    // Existence alone decides: a file that is there fits with one record, whatever it contains,
    // and a missing one has none.
    VTSignalFileInfo QuerySignalFile(const std::string& path) override {
        VTSignalFileInfo info;
        info.Fits = std::filesystem::exists(path);
        info.Records = info.Fits ? 1 : 0;
        info.PreTrigger = 0x7FFFFFFF;
        info.PostTrigger = 0x7FFFFFFF;
        return info;
    }
    CDocTemplate* DisplayTemplate() override { return displays_.get(); }
    CDocTemplate* DecDisplayTemplate() override {
        return failDecFrame ? nullptr : decDisplays_.get();
    }
    bool IsStarting() const override { return false; }
    void SaveLastConfiguration() override { ++lastConfigurationSaves; }
    // ---- VTFrameLink
    CWnd* MainWindow() override { return frame_; }
    bool ActivateSystemWindow(const std::string& cardName) override {
        activated.push_back(cardName);
        return windowFound;
    }
    void NewFftView(const std::string&) override {
        // The name is ignored and the view opens on the document opened last, so openSystem must
        // have run.
        CFrameWnd* f = fftViews_->CreateNewFrame(frame_->target, nullptr);
        fftViews_->InitialUpdateFrame(f, frame_->target);
    }
    // ---- VTDialogsLink
    std::vector<std::string> ChooseSignalFiles(const std::string& folder) override {
        chosenFolders.push_back(folder);
        return files;
    }
    bool ChoosePartialLoad(const std::string&, const VTSignalFileInfo&,
                           VTPartialLoadChoice&) override {
        return false;
    }
    bool ChooseColour(uint32_t initial, uint32_t& chosen) override {
        // The offered colour is recorded even when the answer is a cancel, and a cancel leaves the
        // output untouched.
        colourAsked.push_back(initial);
        if (!colourAnswer)
            return false;
        chosen = *colourAnswer;
        return true;
    }
    bool RunNewDialog(uint32_t kind, uint32_t pages) override {
        newDialogs.emplace_back(kind, pages);
        return true;
    }

    static constexpr UINT kFrameResource = 120;
    CWinApp app_{"SystemTest"};
    TestMainFrame* frame_ = nullptr;
    std::unique_ptr<CDocTemplate> displays_, decDisplays_, fftViews_;
    std::shared_ptr<AnsweringPrompts> answering_;
    VTCard* nextCard = nullptr;
    bool windowFound = true;
    bool failDecFrame = false;
    int lastConfigurationSaves = 0;
    std::vector<std::string> activated, chosenFolders, files;
    std::vector<uint32_t> colourAsked;
    std::optional<uint32_t> colourAnswer;
    std::vector<std::pair<uint32_t, uint32_t>> newDialogs;
};
using SystemTest = SystemTestOf<ModelTest>;

} // namespace vtmodel::test
