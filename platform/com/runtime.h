#pragma once
// The component runtime of a process: apartments per thread, creation of objects from the
// classes registered in the registry, ProgIDs, task memory, error objects and hand-over of
// interfaces between threads. One in-process model: calls go straight to the object and a
// marshalled interface is the same pointer.

#include "platform/com/interfaces.h"

extern "C" {
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD model);
void CoUninitialize();
HRESULT OleInitialize(void* reserved);
void OleUninitialize();

// Loads the class's InprocServer32 library (an absolute path of a regular file; it stays
// loaded) and asks its class object for a new instance.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server, REFIID iid, void** out);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);
void CoFreeUnusedLibraries();

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid); // "{...}" or a ProgID
HRESULT IIDFromString(LPCOLESTR text, IID* iid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId); // freed with CoTaskMemFree
int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT CoCreateGuid(GUID* guid);

void* CoTaskMemAlloc(size_t size);
void* CoTaskMemRealloc(void* block, size_t size);
void CoTaskMemFree(void* block);

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info); // S_FALSE when there is none
HRESULT CreateErrorInfo(ICreateErrorInfo** info);

HRESULT CreateStreamOnHGlobal(void* global, BOOL deleteOnRelease, IStream** stream);
HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object, IStream** stream);
HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** out);
}

namespace zarn::com {

// Sets the error object of the calling thread and returns `hr`, for a member that fails with
// a description.
HRESULT reportError(HRESULT hr, const std::string& description, const std::string& source = {},
                    REFGUID iid = GUID_NULL);

// CLSID from "{...}" or from a ProgID.
HRESULT classIdOf(const std::string& progIdOrClsid, CLSID& clsid);

} // namespace zarn::com
