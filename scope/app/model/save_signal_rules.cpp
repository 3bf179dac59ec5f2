/*
 * Decides which save options are visible, enabled and checked, and what the save will do, from the
 * channel, the file type and the user's clicks. Open() sets the starting state; SelectType() and
 * SelectChannel() then each set their own controls and finish in recordRule(), which has the last
 * word on splitting and the waveform box. The control states are only for display, while the
 * private flags are the answers the caller reads, so a change usually has to keep both in step.
 */
#include "scope/app/model/save_signal_dialog.h"

#include <algorithm>

// The order here is the order of the filter list. Available data without live multi-record gives
// {ASCII, signal}, both together give {signal}, and neither gives all three types.
VTSaveSignalRules::VTSaveSignalRules(bool dataAvailable, bool liveMultiRecord) {
    if (!(dataAvailable && liveMultiRecord))
        types_.push_back(kTypeAscii);
    types_.push_back(kTypeSignal);
    if (!dataAvailable && !liveMultiRecord)
        types_.push_back(kTypeWfp);
}

std::string VTSaveSignalRules::Extension(int type) {
    return type == kTypeAscii ? "asc" : type == kTypeWfp ? "wfp" : "sig";
}

// Each type adds a description and a pattern, in the order of `types_`, so that a filter index can
// be turned back into a type. The bar added at the end closes the list.
std::string VTSaveSignalRules::FilterText() const {
    std::string filter;
    for (int type : types_) {
        const char* description = type == kTypeAscii ? "ASCII file"
                                  : type == kTypeWfp ? "Velotrace waveform parameters file"
                                                     : "Velotrace signal file";
        const std::string pattern = "*." + Extension(type);
        filter += std::string(description) + "(" + pattern + ")|" + pattern + "|";
    }
    return filter + "|";
}

void VTSaveSignalRules::Open(std::vector<VTSaveChannelInfo> channels, int selected, bool hasCard) {
    channels_ = std::move(channels);
    FormatCombo = {false, true, false, ""};
    TimeCheck = {false, true, true, ""};
    timeColumn_ = true;
    format_ = 0;
    SplitMulRec.Checked = false;
    split_ = false;
    // The type comes before the channel because SelectChannel() loads the channel's stored comment
    // only while the type is signal.
    SelectType(kTypeSignal);
    // For an empty list the upper bound becomes 0 instead of -1, which keeps the clamp valid;
    // Selected() then answers null.
    SelectChannel(std::clamp(selected, 0, std::max(0, int(channels_.size()) - 1)));
    SplitShown = hasCard;
    // Repeated after SplitShown is set, since SelectType() above still worked with its earlier
    // value.
    splitButtonRule();
    if (!hasCard)
        SplitButton.Enabled = SplitButton.Visible = false;
}

const VTSaveChannelInfo* VTSaveSignalRules::Selected() const {
    return selected_ >= 0 && size_t(selected_) < channels_.size() ? &channels_[size_t(selected_)]
                                                                  : nullptr;
}

bool VTSaveSignalRules::AllChannels() const {
    const VTSaveChannelInfo* s = Selected();
    return s != nullptr && s->Channel == nullptr;
}

// The channel the record and split rules look at: the selected one, or for "All" the
// channel of combo item 1.
const VTSaveChannelInfo* VTSaveSignalRules::reference() const {
    const VTSaveChannelInfo* s = Selected();
    if (s != nullptr && s->Channel == nullptr)
        return channels_.size() > 1 ? &channels_[1] : nullptr;
    return s;
}

void VTSaveSignalRules::splitButtonRule() {
    const VTSaveChannelInfo* c = reference();
    SplitButton.Enabled = SplitShown && c != nullptr && (c->DataAvailable || c->LiveMultiRecord);
    SplitButton.Visible = SplitShown;
}

void VTSaveSignalRules::SelectType(int type) {
    type_ = type;
    const VTSaveChannelInfo* c = reference();
    if (type == kTypeAscii) {
        FormatCombo.Visible = TimeCheck.Visible = true;
        WfpCheck.Visible = false;
        CommentEdit.Enabled = false;
        // Only the shown text changes. `comment_` keeps what was typed, and going back to another
        // type shows it again.
        CommentEdit.Text = "None";
        SplitButton.Enabled = false;
    } else {
        FormatCombo.Visible = TimeCheck.Visible = false;
        CommentEdit.Visible = CommentEdit.Enabled = true;
        CommentEdit.Text = comment_;
        if (type == kTypeSignal) {
            WfpCheck.Text = "Save wfp file";
            writeWfp_ = skipSig_ = false;
            SplitButton.Enabled = SplitShown && c != nullptr && c->DataAvailable;
        } else {
            WfpCheck.Text = "Save sig file";
            SplitButton.Enabled = false;
            // For this type the parameters are always wanted, and the box asks about the signal
            // file instead, which is written too unless the user clears it.
            writeWfp_ = true;
            skipSig_ = false;
        }
    }
    recordRule();
}

// A comment typed for the previous channel is dropped. "All" has no comment of its own and starts
// empty with the edit disabled.
void VTSaveSignalRules::SelectChannel(int index) {
    selected_ = index;
    comment_.clear();
    const VTSaveChannelInfo* s = Selected();
    if (s != nullptr && s->Channel != nullptr && type_ == kTypeSignal) {
        CommentEdit.Enabled = true;
        comment_ = s->Comment;
        CommentEdit.Text = comment_;
    } else {
        CommentEdit.Enabled = false;
        CommentEdit.Text = type_ == kTypeAscii ? "None" : "";
    }
    recordRule();
}

// Settles splitting first, then the waveform box. With 8 available records, ASCII forces the split
// on and locks its box, whereas signal leaves the choice to the user. A waveform-parameter save, a
// single record or no reference channel clears the split, so an earlier choice cannot carry over.
void VTSaveSignalRules::recordRule() {
    const VTSaveChannelInfo* c = reference();
    if (type_ == kTypeWfp) {
        SplitMulRec.Visible = false;
        WfpCheck.Checked = !skipSig_;
        WfpCheck.Enabled = true;
        split_ = false;
    } else if (c != nullptr && c->Records > 1) {
        SplitMulRec.Visible = true;
        if (c->DataAvailable && type_ == kTypeSignal) {
            SplitMulRec.Enabled = true;
            SplitMulRec.Checked = split_;
            if (split_)
                writeWfp_ = false;
        } else if (c->DataAvailable && type_ == kTypeAscii) {
            // An ASCII save of a multi-record capture always writes one file per record.
            SplitMulRec.Enabled = false;
            SplitMulRec.Checked = split_ = true;
        } else if (!c->DataAvailable) {
            SplitMulRec.Enabled = true;
            SplitMulRec.Checked = split_;
            if (type_ == kTypeSignal)
                WfpCheck.Enabled = !split_;
        }
    } else {
        SplitMulRec.Visible = SplitMulRec.Checked = false;
        split_ = false;
    }
    // Available data or the ASCII type rule out a separate parameter file, so both flags are
    // cleared along with hiding the box.
    if ((c != nullptr && c->DataAvailable) || type_ == kTypeAscii) {
        writeWfp_ = skipSig_ = false;
        WfpCheck.Visible = false;
    } else {
        WfpCheck.Visible = true;
        // The box means "also write wfp" for a signal save and "also write sig" for a parameter
        // save, hence the two sources.
        WfpCheck.Checked = type_ == kTypeSignal ? writeWfp_ : !skipSig_;
    }
}

void VTSaveSignalRules::ClickSplitMulRec(bool checked) {
    split_ = checked;
    SplitMulRec.Checked = checked;
    if (checked) {
        WfpCheck.Checked = false;
        WfpCheck.Enabled = false;
    } else if (WfpCheck.Visible) {
        WfpCheck.Enabled = true;
    }
}

// One box with two meanings: checked under the signal type it adds the parameter file, while
// unchecked under the parameter type it leaves out the signal file.
void VTSaveSignalRules::ClickWfp(bool checked) {
    WfpCheck.Checked = checked;
    if (type_ == kTypeSignal) {
        writeWfp_ = checked;
        skipSig_ = false;
    } else if (type_ == kTypeWfp) {
        writeWfp_ = true;
        skipSig_ = !checked;
    } else {
        writeWfp_ = false;
        skipSig_ = true;
    }
}

std::string VTSaveSignalRules::EditComment(const std::string& text) {
    // The length is counted in bytes: 255 stay as they are, 256 are cut to 255. The caller
    // compares the answer with its input to notice a cut.
    comment_ = text.size() >= 256 ? text.substr(0, 255) : text;
    CommentEdit.Text = comment_;
    return comment_;
}
