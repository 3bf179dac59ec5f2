/*
 * Holds the process-wide state through which views reach their surroundings: one table of bar and
 * frame links, one settings object and one document adapter. The table starts on do-nothing
 * objects, so callers can use its pointers unchecked as long as whoever installs a link stores no
 * null.
 */
#include "scope/app/views/view_links.h"

#include "platform/ui/core/docview.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/system_document.h"
#include "scope/app/views/system_view_document.h"

// When names repeat, the first match in list order wins.
VTChannel* VTViewDocument::FindChannelByName(const std::string& name) const {
    for (VTChannel* c : ChannelList())
        if (c != nullptr && c->GetName() == name)
            return c;
    return nullptr;
}

namespace {
VTViewDocumentAdapter& adapter() {
    static VTViewDocumentAdapter a;
    return a;
}
VTLeftBarLink noLeftBar;
VTStatusBarLink noStatusBar;
VTChannelsBarLink noChannelsBar;
VTDisplaysBarLink noDisplaysBar;
VTMainFrameLink noMainFrame;
VTViewLinks links{&noLeftBar, &noStatusBar, &noChannelsBar, &noDisplaysBar, &noMainFrame};
} // namespace

void VTSetViewDocumentAdapter(VTViewDocumentAdapter a) {
    adapter() = std::move(a);
}

VTViewDocument* VTResolveViewDocument(CDocument* document) {
    if (document == nullptr)
        return nullptr;
    // A document that implements the interface itself is not offered to the adapter, which serves
    // only types that neither cast recognises.
    if (auto* own = dynamic_cast<VTViewDocument*>(document))
        return own;
    if (auto* system = dynamic_cast<VTSystem*>(document))
        return VTSystemViewDocument(system);
    return adapter() ? adapter()(document) : nullptr;
}

VTViewLinks& VTGetViewLinks() {
    return links;
}

void VTResetViewLinks() {
    links = {&noLeftBar, &noStatusBar, &noChannelsBar, &noDisplaysBar, &noMainFrame};
}

VTViewSettings& VTGetViewSettings() {
    static VTViewSettings settings;
    return settings;
}
