/*
 * Adapts a VTSystem to the document interface that the views use, with one adapter per system
 * address in a process-wide map. Calls go on to the system or its card and nothing is cached, so a
 * view gets the state of the moment. The system may have no card: queries that need one then
 * answer false, 0 or an empty list, and the trigger setters do nothing.
 */
#include "scope/app/views/system_view_document.h"

#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/system_document.h"
#include "scope/app/views/view_links.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Holds only the system's address, so a later system at the same address is served right.
class SystemDocument : public VTViewDocument {
public:
    explicit SystemDocument(VTSystem* s) : s_(s) {}
    // The system keeps its drawing lock to itself; the paint reads the data under the
    // stages' own shared locks.
    zarn::sync::Mutex* DrawingMutex() override { return nullptr; }
    uint32_t StateWord() const override { return s_->StatusWord(); }
    std::vector<VTChannel*> ChannelList() const override { return s_->Channels(); }
    VTChannel* FindChannelByName(const std::string& name) const override {
        return s_->FindChannelByName(name);
    }
    void SetCurrentChannel(VTChannel* c) override { s_->SetCurrentChannel(c); }
    bool HasCaptureControl() const override { return s_->Card() != nullptr; }
    bool IsCapturingContinuously() const override {
        return s_->Card() != nullptr && s_->Card()->Control().Direct().IsContinuous();
    }
    bool IsCaptureRunning() const override {
        return s_->Card() != nullptr && s_->Card()->IsCaptureRunning();
    }
    bool HasDecimatedDisplay() const override { return s_->FindDecDisplay() != nullptr; }
    // The channel's own card decides here, not the system's; a channel without a card is not deep.
    bool IsDeepMemoryChannel(const VTChannel* c) const override {
        return c->Card() != nullptr && c->Card()->Control().Direct().IsDeep();
    }
    bool RecordsTimeStamps() const override {
        return s_->Card() != nullptr && s_->Card()->Control().Direct().TimeStampsPresent();
    }
    uint32_t ControlStatus() const override {
        return s_->Card() != nullptr ? s_->Card()->GetControlStatus() : 0;
    }
    // The committed level, in percent of full scale, of every trigger whose committed source
    // is this input of the system's card.
    std::vector<double> TriggerLevelsOf(const VTChannel* c) const override {
        std::vector<double> levels;
        VTCard* card = s_->Card();
        // The sources below are input numbers of this card, so a channel of another card, or of
        // none, can't match.
        if (card == nullptr || c->Card() != card)
            return levels;
        const IDirectVelotraceControl& direct = card->Control().Direct();
        for (size_t i = 0; i < card->TriggerCount(); ++i) {
            const int32_t source = direct.GetCommittedTriggerSource(static_cast<uint32_t>(i));
            // Sources count from 1 and GetChannel from 0, so source 2 means GetChannel(1). Lower
            // values are skipped before the subtraction would make a negative index.
            if (source >= 1 && card->GetChannel(source - 1) == c)
                levels.push_back(direct.GetCommittedTriggerLevel(static_cast<uint32_t>(i)));
        }
        return levels;
    }
    std::vector<TriggerMark> TriggerMarks() const override {
        std::vector<TriggerMark> marks;
        VTCard* card = s_->Card();
        if (card == nullptr)
            return marks;
        for (size_t i = 0; i < card->TriggerCount(); ++i) {
            // This reads the card's trigger record, while TriggerLevelsOf asks for the committed
            // values, so the two need not agree.
            const QXTRIGGERCONFIG t = card->GetTriggerRecord(card->GetTrigger(i));
            if (t.Source < 1)
                continue;
            // The mark carries the trigger's index on the card, not its place in this list. If
            // trigger 0 is skipped and trigger 1 has a source, the only mark has index 1, and that
            // is what the setters below must be given.
            marks.push_back({i, card->GetChannel(t.Source - 1), double(t.Level), t.Condition});
        }
        return marks;
    }
    void SetTriggerLevel(size_t index, double percent) override {
        // The card takes whole percents while a caller may pass a fraction; lround takes halves
        // away from zero, so 29.5 becomes 30 and -29.5 becomes -30.
        if (VTCard* card = s_->Card())
            card->SetTriggerLevel(static_cast<int32_t>(std::lround(percent)),
                                  card->GetTrigger(index));
    }
    void SetTriggerCondition(size_t index, uint32_t condition) override {
        if (VTCard* card = s_->Card())
            card->SetTriggerCondition(card->GetTrigger(index), condition);
    }
    // The system bar's trigger page shows the card's first trigger.
    void RefreshTriggerPage(size_t index) override {
        VTCard* card = s_->Card();
        // There may be no page, and a change to another trigger than the first leaves it alone.
        if (card != nullptr && card->TriggerPage != nullptr &&
            card->GetTrigger(index) == card->FirstTrigger())
            card->TriggerPage->UpdateControls();
    }
    bool CanDeleteChannel(VTChannel* c) const override { return s_->CanDeleteChannel(c); }
    void LoadChannel(CView* target) override { s_->OnLoadChannel(target); }
    void SaveChannel(VTChannel* channel) override { s_->OnSaveChannel(channel); }
    void NewMathChannel() override { s_->OnNewMathChannel(); }
    std::string CardName() const override { return s_->GetCardName(); }
    bool IsRestoringSetup() const override { return s_->IsRestoring(); }
    bool IsRebuildingViews() const override { return s_->IsSwitching(); }
    double SamplePeriod() const override {
        // Nanoseconds become seconds: 10 ns gives 1e-8. Without a card the result is 0, so a
        // caller must check it before dividing by it.
        return s_->Card() != nullptr ? static_cast<double>(s_->Card()->GetSamplePeriodNs()) * 1e-9
                                     : 0;
    }

private:
    VTSystem* s_;
};

} // namespace

VTViewDocument* VTSystemViewDocument(VTSystem* system) {
    static std::mutex lock;
    static std::map<VTSystem*, std::unique_ptr<SystemDocument>> documents;
    // The lock guards the map alone; calls on the returned adapter run outside it.
    std::lock_guard<std::mutex> hold(lock);
    // The first request for a system inserts an empty pointer, which is filled below. Entries are
    // not erased, and the adapter lives on the heap, so a pointer handed out earlier stays good
    // when the map grows.
    auto& d = documents[system];
    if (!d)
        d = std::make_unique<SystemDocument>(system);
    return d.get();
}
