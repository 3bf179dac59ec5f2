#pragma once
// The templates of the view, FFT, sub-channel and averaging pages.

#include "platform/ui/core/resources.h"

namespace velotrace::pages {

void VTAddDisplayPageTemplates(zarn::ui::ResourceTable& r);
void VTAddFftPageTemplates(zarn::ui::ResourceTable& r);
void VTAddStagePageTemplates(zarn::ui::ResourceTable& r);

} // namespace velotrace::pages
