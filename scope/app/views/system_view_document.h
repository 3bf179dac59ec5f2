#pragma once
// The system document as the views see it.

class VTSystem;
class VTViewDocument;

// The views' side of `system`; the same object for the same system while the process runs.
VTViewDocument* VTSystemViewDocument(VTSystem* system);
