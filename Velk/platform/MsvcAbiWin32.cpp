// The entries an MSVC program reaches where its compiler's conventions differ from g++'s
// (Velk/VelkMsvcNames.txt names them): the constructors, and the virtual table of a handle such
// a program constructs.
//
// An MSVC constructor returns the handle (EAX/RAX); g++'s returns nothing. An MSVC virtual table
// has one destructor entry, the scalar deleting destructor (this, flags), where g++'s has two
// (complete and deleting), so every later entry sits one place earlier. A handle constructed
// through these entries therefore gets a table in MSVC's layout, in the order applications see:
// run-time class, destructor, serialise, validity check, dump. The library itself never calls a
// virtual function of a handle, so the other table does not matter to it.
#if defined(_WIN32)

#include <windows.h>

#include <cstring>
#include <new>

#include "Velk/Velk.h"
#include "Velk/platform/MsvcLayout.h"

// The entries are member functions of a class that is never instantiated, MsvcHandle: `this` is
// the program's handle. g++ calls members as MSVC does (on i686 __thiscall: the handle in ECX,
// the arguments on the stack, popped by the callee), which free functions cannot be made to do.
// Each has a plain symbol name (an asm label), by which the export table and the virtual table
// below reach it.
#define VELK_STR2(x) #x
#define VELK_STR(x) VELK_STR2(x)
#define VELK_SYMBOL(name) asm(VELK_STR(__USER_LABEL_PREFIX__) #name)

namespace velk {

// External linkage: nothing here calls the entries, the export table and the virtual table do.
class MsvcHandle {
public:
    MsvcHandle() = delete;

    const CRuntimeClass* getRuntimeClass() const VELK_SYMBOL(velk_msvc_get_runtime_class);
    void* scalarDeletingDestructor(unsigned int flags)
        VELK_SYMBOL(velk_msvc_scalar_deleting_destructor);
    void serialize(CArchive& archive) VELK_SYMBOL(velk_msvc_serialize);
    void assertValid() const VELK_SYMBOL(velk_msvc_assert_valid);
    void dump(CDumpContext& context) const VELK_SYMBOL(velk_msvc_dump);

    CHusb_IO* construct() VELK_SYMBOL(velk_msvc_construct);
    CHusb_IO* construct(int deviceNumber) VELK_SYMBOL(velk_msvc_construct_int);

private:
    CHusb_IO* handle() { return reinterpret_cast<CHusb_IO*>(this); }
    const CHusb_IO* handle() const { return reinterpret_cast<const CHusb_IO*>(this); }
    CHusb_IO* withMsvcTable();
};

}  // namespace velk

// The same symbols as plain addresses, for the virtual table.
extern "C" {
void velk_msvc_get_runtime_class();
void velk_msvc_scalar_deleting_destructor();
void velk_msvc_serialize();
void velk_msvc_assert_valid();
void velk_msvc_dump();
}

namespace {

// MSVC's table: the run-time type information of the complete object (none: an MSVC program
// asks no type information of the handle), then the five entries. The handle points at the
// first entry.
struct MsvcVirtualTable {
    void (*typeInformation)();
    void (*entries[5])();
};

const MsvcVirtualTable msvcTable = {
    nullptr,
    {&velk_msvc_get_runtime_class, &velk_msvc_scalar_deleting_destructor, &velk_msvc_serialize,
     &velk_msvc_assert_valid, &velk_msvc_dump}};

}  // namespace

namespace velk {

const CRuntimeClass* MsvcHandle::getRuntimeClass() const {
    return handle()->CHusb_IO::GetRuntimeClass();
}

// MSVC's `delete handle` calls this with flags 1: destroy, then free. The memory came from the
// program's operator new, which in MSVC's runtimes (the universal C runtime, and the static one
// alike) takes it from the process heap with HeapAlloc; it is given back there. A program with
// an operator new of its own must not delete handles it constructed: it calls the destructor
// by name and frees the memory itself, as it allocated it.
void* MsvcHandle::scalarDeletingDestructor(unsigned int flags) {
    CHusb_IO* self = handle();
    self->CHusb_IO::~CHusb_IO();
    if ((flags & 1U) != 0) {
        HeapFree(GetProcessHeap(), 0, self);
    }
    return self;
}

void MsvcHandle::serialize(CArchive& archive) {
    handle()->CHusb_IO::Serialize(archive);
}

void MsvcHandle::assertValid() const {
    handle()->CHusb_IO::AssertValid();
}

void MsvcHandle::dump(CDumpContext& context) const {
    handle()->CHusb_IO::Dump(context);
}

CHusb_IO* MsvcHandle::withMsvcTable() {
    void (*const* table)() = msvcTable.entries;
    std::memcpy(static_cast<void*>(this), &table, sizeof(table));
    return handle();
}

// The two constructors under MSVC's names (??0CHusb_IO@@...): they construct the handle in the
// program's memory, give it MSVC's table and return it.
CHusb_IO* MsvcHandle::construct() {
    new (static_cast<void*>(this)) CHusb_IO();
    return withMsvcTable();
}

CHusb_IO* MsvcHandle::construct(int deviceNumber) {
    new (static_cast<void*>(this)) CHusb_IO(deviceNumber);
    return withMsvcTable();
}

}  // namespace velk

#endif
