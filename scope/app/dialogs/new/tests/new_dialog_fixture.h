#pragma once
// The dialog cases' system: the model's offscreen frame with one system document that the
// pages take as the active system, file channels of it, and the dialog opened modeless so
// that a case acts on its controls by id.

#include "platform/ui/core/resources.h"
#include "scope/app/dialogs/new/new_dialog_ids.h"
#include "scope/app/dialogs/new/new_dialog_services.h"
#include "scope/app/dialogs/new/vt_dialog_new.h"
#include "scope/app/model/chain_factory.h"
#include "scope/app/model/tests/system_fixture.h"

#include <QApplication>
#include <memory>

namespace vtnew::test {

using namespace vtmodel::test;

class NewDialogTest : public SystemTest {
protected:
    void SetUp() override {
        static const bool frameText = [] {
            zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
                .addString(120, "Velotrace\nSystem\nSystem\n\n");
            return true;
        }();
        (void)frameText;
        SystemTest::SetUp();
        VTInstallChainStages();
        system_ = openSystem();
        VTSetNewDialogSystemSource([this] { return system_; });
        VTSetNewDialogHelp(
            [this](uint32_t command, uint32_t topic) { help.emplace_back(command, topic); });
    }
    void TearDown() override {
        dialog_.reset();
        VTSetNewDialogSystemSource(nullptr);
        VTSetNewDialogHelp(nullptr);
        SystemTest::TearDown();
    }
    // A file channel numbered `n` of one record of `length` samples of `codes`.
    VTChannel* addFileChannel(int32_t n, int64_t length,
                              const std::function<int32_t(LONGLONG)>& codes) {
        const std::string path = writeSignal("in" + std::to_string(n) + ".sig", 1, length, 10,
                                             [&](LONG, LONGLONG i) { return codes(i); });
        VTPartialLoad whole;
        auto* channel = new VTChannel(system_, path, &whole);
        channel->SetNumber(n);
        EXPECT_TRUE(system_->AddChannel(channel, VTSystem::kNoView));
        return channel;
    }
    VTDialogNew& open(uint32_t kinds, uint32_t mask) {
        dialog_ = std::make_unique<VTDialogNew>(kinds, mask);
        EXPECT_TRUE(dialog_->Create(IDD_VT_NEW, nullptr));
        return *dialog_;
    }
    template <class Control> Control* item(CWnd& page, UINT id) {
        return VTDialogItem<Control>(page, id);
    }
    // Chooses the combo entry whose text is `text`, as a user would.
    bool choose(CWnd& page, UINT id, const std::string& text) {
        auto* combo = item<CComboBox>(page, id);
        if (combo == nullptr)
            return false;
        for (int i = 0; i < combo->GetCount(); ++i)
            if (combo->GetLBText(i) == text)
                return combo->userSelect(i);
        return false;
    }
    void pump() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    VTSystem* system_ = nullptr;
    std::unique_ptr<VTDialogNew> dialog_;
    std::vector<std::pair<uint32_t, uint32_t>> help;
};

} // namespace vtnew::test
