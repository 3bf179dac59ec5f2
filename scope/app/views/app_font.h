#pragma once
// The family the views draw their texts in: the application's private font "VTArial" when it
// is installed (its "<" and ">" are the micro and plus-minus signs the value texts write),
// else the desktop's sans serif.

const char* VTAppFontFamily();
