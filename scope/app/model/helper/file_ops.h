#pragma once
// The model driver's signal-file operations, on the "call", "new" and "delete" requests:
//   free routines without "obj": EncodeSigRangeCode, EncodeSigDcOffset, FormatSizeShort,
//     GetFreeFileSlots, VTCheckSaveSize, VTRangeSaveText, MakeChannelFileName,
//     MakeRecordFileName, MakeSplitName (kind, param, folder, number; "out": the progress
//     text), MakeSplitFolder (param, number), SaveToFile, SaveUndecimated,
//     SaveSplitUndecimated; a stage is named "CH.stage" after its channel CH;
//   {"op":"new","class":"VTSplitFileSaveParam","name":N,"args":[{FolderPath, DirectoryPrefix,
//     FilePrefix, FilesPerFolder, FileSize, FilesToCreate, Comment, IncludeSequence}]}
//     and VTSplitFileSaveParam::FormatNames (channel) with "fields";
//   dialogs: new VTPartialLoadDlg (records, pre, post), VTRestoreCfgErrorDlg (), VTSigOpenDialog
//     (folder), VTSaveSignalDlg (folder, data available, live multi-record; the helper's
//     channels listed); their DoModal runs the real dialog (driven through
//     $ZARN_UI_AUTOMATION); VTPartialLoadDlg::GetSelection, VTRestoreCfgErrorDlg::BeginReport,
//     ::AddError (message), ::ShowIfNeeded (a stop answers the exception
//     VTRestoreCfgException with its "choice"), VTSigOpenDialog::Files,
//     VTSaveSignalDlg::GetPathName.

#include "scope/app/model/helper/setup_ops.h"

// False when the request is none of these.
bool HandleFileOperation(const QString& op, const QJsonObject& request, HelperSetupAccess& access,
                         QJsonObject& answer);
