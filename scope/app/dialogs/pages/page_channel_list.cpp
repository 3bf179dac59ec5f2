/*
 * Keeps a list of check marks in step with the visibility of traces, taken from a display or from
 * an FFT view. Each fill sets one source and clears the other, and records the trace address of
 * each row in rows_, whose index is the row number. A user's click comes back through the model's
 * change signal and is passed to the source, while filling_ holds off the signals that the class
 * causes itself. Attach comes first and once, as each successful call adds a column and a
 * connection.
 */
#include "scope/app/dialogs/pages/page_channel_list.h"

#include "platform/ui/core/controls.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/fft_trace.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/vt_display.h"

#include <QStandardItemModel>
#include <QTreeView>
#include <algorithm>

namespace velotrace::pages {

bool VTPageChannelList::Attach(CDialog& page, UINT id) {
    list_ = dynamic_cast<CListCtrl*>(page.GetDlgItem(int(id)));
    if (list_ == nullptr || list_->model() == nullptr)
        return false;
    list_->InsertColumn(0, "Channel Name", LVCFMT_LEFT, 80);
    // The view as context ends the connection when the view goes. The lambda holds this object's
    // address, so the object must not be moved or die before the view.
    QObject::connect(list_->model(), &QStandardItemModel::itemChanged, list_->view(),
                     [this](QStandardItem* item) {
                         // Ignores changes made by the code itself, and other columns.
                         if (!filling_ && item != nullptr && item->column() == 0)
                             OnRowToggled(item->row(), item->checkState() == Qt::Checked);
                     });
    return true;
}

void VTPageChannelList::FillFromDisplay(VTDisplay* display) {
    display_ = display;
    fftView_ = nullptr;
    if (list_ == nullptr)
        return;
    // Clearing, inserting and checking rows all change the model; without this flag they would be
    // taken for clicks and show or hide traces.
    filling_ = true;
    list_->DeleteAllItems();
    rows_.clear();
    if (display != nullptr)
        for (const auto& trace : display->Traces()) {
            const int row =
                list_->InsertItem(list_->GetItemCount(), trace->Channel()->GetName().c_str());
            // Rows are appended one by one, so this entry lands at the same index as the row.
            rows_.push_back(trace.get());
            SetRowCheck(row, trace->IsVisible());
        }
    filling_ = false;
}

// The same procedure for an FFT view. A null view leaves an empty list.
void VTPageChannelList::FillFromFftView(VTAxView* view) {
    fftView_ = view;
    display_ = nullptr;
    if (list_ == nullptr)
        return;
    filling_ = true;
    list_->DeleteAllItems();
    rows_.clear();
    if (view != nullptr)
        for (CAxTrace* trace : view->Traces()) {
            const int row =
                list_->InsertItem(list_->GetItemCount(), trace->GetChannelName().c_str());
            rows_.push_back(trace);
            SetRowCheck(row, trace->IsVisible());
        }
    filling_ = false;
}

void VTPageChannelList::SetRowCheck(int row, bool checked) {
    QStandardItemModel* m = list_ != nullptr ? list_->model() : nullptr;
    QStandardItem* cell = m != nullptr ? m->item(row, 0) : nullptr;
    if (cell == nullptr)
        return;
    // The old state is put back rather than false: during a fill the flag must stay set for the
    // rows still to come.
    const bool was = filling_;
    filling_ = true;
    cell->setCheckable(true);
    cell->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    filling_ = was;
}

// The row's trace, when the view still holds it (a row is never trusted past its trace).
void VTPageChannelList::ApplyTo(int row, bool visible) {
    if (row < 0 || size_t(row) >= rows_.size())
        return;
    // The address is only compared, never followed, so a row whose trace has been removed finds no
    // match and does nothing.
    const void* wanted = rows_[size_t(row)];
    if (display_ != nullptr) {
        for (const auto& trace : display_->Traces())
            if (trace.get() == wanted) {
                // Returns straight after the call, so the loop does not go on over a list that
                // showing or hiding may have altered.
                visible ? display_->ShowTrace(trace.get()) : display_->HideTrace(trace.get());
                return;
            }
    } else if (fftView_ != nullptr) {
        for (CAxTrace* trace : fftView_->Traces())
            if (trace == wanted) {
                visible ? fftView_->ShowTrace(trace) : fftView_->HideTrace(trace);
                return;
            }
    }
}

void VTPageChannelList::OnRowToggled(int row, bool checked) {
    ApplyTo(row, checked);
    Repaint();
}

void VTPageChannelList::ApplyVisibility() {
    for (int row = 0; row < int(rows_.size()); ++row) {
        // Stays false when the trace is no longer held, which leaves its row unchecked. The state
        // is collected first and applied after the loop, so the traces are not altered while they
        // are being walked.
        bool visible = false;
        if (display_ != nullptr) {
            for (const auto& trace : display_->Traces())
                if (trace.get() == rows_[size_t(row)])
                    visible = trace->IsVisible();
        } else if (fftView_ != nullptr) {
            for (CAxTrace* trace : fftView_->Traces())
                if (trace == rows_[size_t(row)])
                    visible = trace->IsVisible();
        }
        SetRowCheck(row, visible);
        ApplyTo(row, visible);
    }
}

void VTPageChannelList::HideAll() {
    for (int row = 0; row < int(rows_.size()); ++row) {
        // SetRowCheck silences the change signal, so the trace has to be hidden by the separate
        // call.
        SetRowCheck(row, false);
        ApplyTo(row, false);
    }
    Repaint();
}

void VTPageChannelList::Repaint() {
    // A Qt item view paints its rows in the viewport, so that is the widget to update. Requests
    // made in quick succession merge into one paint.
    if (list_ != nullptr && list_->view() != nullptr)
        list_->view()->viewport()->update();
}

} // namespace velotrace::pages
