/* A test driver for the box's Windows driver interface. It publishes one device interface per
 * box a box host plugs in, on that box's interface class, with the four pipes below it.
 *
 * The box host talks to the driver through the control device \\.\QXBoxHost.
 *
 * Wine resolves a name below a device object to nothing (it never hands the rest of the name to
 * the driver), so one object cannot be both the interface and the parent of its pipes. Each box
 * is therefore a device of its own for the interface, \Device\QXIf<n>, and an object directory
 * \Device\QXBox<n> holding one device per pipe. The interface's symbolic link \??\X names the
 * interface device, and a second link, X with a space at its end, the pipes' directory. A
 * program reaches both through one DOS path, "\\.\X ": opened alone, its last component loses
 * the space (the interface); in "\\.\X \QXDrv0" the space stays (the pipe). Wine's SetupAPI
 * reports the interface as "\\?\X", which is opened as written: the tests' wine-path backend
 * (tests/windows/WinePathDriver.h) hands the library the other form. */
#include <ntddk.h>

#include "qxbox_ioctl.h"

enum { kEndpoints = 5 }; /* the four pipes, then the interface (QXBOX_INTERFACE) */

typedef enum { KindFdo, KindHost, KindPipe } DeviceKind;

typedef struct {
    DeviceKind kind;
    PDEVICE_OBJECT lower; /* the FDO's next device in the stack */
    ULONG box;
    ULONG pipe;
} DeviceExtension;

typedef struct {
    BOOLEAN plugged;
    UNICODE_STRING link;      /* the interface's symbolic link, from IoRegisterDeviceInterface */
    UNICODE_STRING pipesLink; /* link, with a space at its end: the pipes' directory */
    HANDLE directory;
    PDEVICE_OBJECT pipes[kEndpoints]; /* by pipe number; the interface device last */
} Box;

static PDEVICE_OBJECT busDevice;  /* the PDO the interfaces are registered on */
static PDEVICE_OBJECT hostDevice; /* the box host's control device */
static FAST_MUTEX boxesLock;
static Box boxes[QXBOX_MAX_BOXES];

static NTSTATUS finish(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static void formatName(WCHAR* out, size_t count, const WCHAR* prefix, ULONG box, const WCHAR* tail,
                       ULONG index) {
    /* swprintf is not to be had without a C library: build "<prefix><box><tail><index>". */
    size_t n = 0;
    while (*prefix && n + 1 < count)
        out[n++] = *prefix++;
    if (n + 1 < count)
        out[n++] = (WCHAR)(L'0' + box);
    if (tail) {
        while (*tail && n + 1 < count)
            out[n++] = *tail++;
        if (n + 1 < count)
            out[n++] = (WCHAR)(L'0' + index);
    }
    out[n] = 0;
}

static void removeBoxLocked(ULONG index) {
    Box* box = &boxes[index];
    ULONG pipe;
    if (!box->plugged)
        return;
    box->plugged = FALSE;
    if (box->link.Buffer) {
        IoSetDeviceInterfaceState(&box->link, FALSE);
        IoDeleteSymbolicLink(&box->link);
    }
    if (box->pipesLink.Buffer) {
        IoDeleteSymbolicLink(&box->pipesLink);
        ExFreePool(box->pipesLink.Buffer);
        RtlZeroMemory(&box->pipesLink, sizeof box->pipesLink);
    }
    for (pipe = 0; pipe < kEndpoints; ++pipe) {
        if (box->pipes[pipe])
            IoDeleteDevice(box->pipes[pipe]);
        box->pipes[pipe] = NULL;
    }
    if (box->directory) {
        ZwMakeTemporaryObject(box->directory);
        ZwClose(box->directory);
        box->directory = NULL;
    }
    RtlFreeUnicodeString(&box->link);
    RtlZeroMemory(&box->link, sizeof box->link);
}

/* The link "<interface link> " to the pipes' directory (see the top of this file). */
static NTSTATUS makePipesLink(Box* box, ULONG index) {
    const USHORT size = (USHORT)(box->link.Length + sizeof(WCHAR));
    WCHAR name[64];
    UNICODE_STRING directory;
    box->pipesLink.Buffer = ExAllocatePoolWithTag(PagedPool, size, 0x78627851);
    if (!box->pipesLink.Buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlCopyMemory(box->pipesLink.Buffer, box->link.Buffer, box->link.Length);
    box->pipesLink.Buffer[box->link.Length / sizeof(WCHAR)] = L' ';
    box->pipesLink.Length = size;
    box->pipesLink.MaximumLength = size;
    formatName(name, 64, L"\\Device\\QXBox", index, NULL, 0);
    RtlInitUnicodeString(&directory, name);
    return IoCreateSymbolicLink(&box->pipesLink, &directory);
}

static NTSTATUS plugBoxLocked(PDRIVER_OBJECT driver, ULONG index, const GUID* interfaceClass) {
    Box* box = &boxes[index];
    WCHAR name[64];
    UNICODE_STRING nameString;
    OBJECT_ATTRIBUTES attributes;
    NTSTATUS status;
    ULONG pipe;

    if (box->plugged)
        return STATUS_DEVICE_BUSY;
    formatName(name, 64, L"\\Device\\QXBox", index, NULL, 0);
    RtlInitUnicodeString(&nameString, name);
    InitializeObjectAttributes(&attributes, &nameString, OBJ_KERNEL_HANDLE | OBJ_PERMANENT, NULL,
                               NULL);
    status = ZwCreateDirectoryObject(&box->directory, DIRECTORY_ALL_ACCESS, &attributes);
    if (!NT_SUCCESS(status))
        return status;
    box->plugged = TRUE; /* so that a failure below is undone by removeBoxLocked */
    for (pipe = 0; pipe < kEndpoints && NT_SUCCESS(status); ++pipe) {
        DeviceExtension* extension;
        if (pipe == QXBOX_INTERFACE)
            formatName(name, 64, L"\\Device\\QXIf", index, NULL, 0);
        else
            formatName(name, 64, L"\\Device\\QXBox", index, L"\\QXDrv", pipe);
        RtlInitUnicodeString(&nameString, name);
        status = IoCreateDevice(driver, sizeof(DeviceExtension), &nameString, FILE_DEVICE_UNKNOWN,
                                0, FALSE, &box->pipes[pipe]);
        if (!NT_SUCCESS(status))
            break;
        extension = box->pipes[pipe]->DeviceExtension;
        extension->kind = KindPipe;
        extension->box = index;
        extension->pipe = pipe;
        box->pipes[pipe]->Flags |= DO_BUFFERED_IO;
        box->pipes[pipe]->Flags &= ~DO_DEVICE_INITIALIZING;
    }
    /* No reference string: wine names such an interface "<link>\<reference>" and cannot make
     * that name a link. So one device publishes one box per interface class. */
    if (NT_SUCCESS(status))
        status = IoRegisterDeviceInterface(busDevice, interfaceClass, NULL, &box->link);
    if (NT_SUCCESS(status))
        status = IoSetDeviceInterfaceState(&box->link, TRUE);
    if (NT_SUCCESS(status)) {
        formatName(name, 64, L"\\Device\\QXIf", index, NULL, 0);
        RtlInitUnicodeString(&nameString, name);
        IoDeleteSymbolicLink(&box->link);
        status = IoCreateSymbolicLink(&box->link, &nameString);
    }
    if (NT_SUCCESS(status))
        status = makePipesLink(box, index);
    DbgPrint("qxbox: plug %d: %ls status %x\n", (int)index,
             box->link.Buffer ? box->link.Buffer : L"", (int)status);
    if (!NT_SUCCESS(status))
        removeBoxLocked(index);
    return status;
}

/* A request of an application on a pipe, on its way to the box host and back; a close has no
 * request of the application (irp NULL) and needs no answer. */
typedef struct {
    LIST_ENTRY entry;
    PIRP irp;
    QXBoxRequest request;
} Forward;

static KSPIN_LOCK forwardLock;
static LIST_ENTRY waiting;     /* forwards no host worker has taken yet */
static LIST_ENTRY taken;       /* forwards a host worker is answering */
static LIST_ENTRY hostWorkers; /* host workers' requests waiting for a forward */
static LONG64 lastId;

static void* transferBuffer(PIRP irp) {
    if (irp->AssociatedIrp.SystemBuffer)
        return irp->AssociatedIrp.SystemBuffer;
    if (irp->MdlAddress)
        return MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority);
    return irp->UserBuffer;
}

/* Whoever takes a forward off its list completes its request: the cancel routine only when it
 * finds it still listed. */
static BOOLEAN unlistIrp(LIST_ENTRY* list, PIRP irp, Forward** forward) {
    LIST_ENTRY* item;
    for (item = list->Flink; item != list; item = item->Flink) {
        Forward* candidate = CONTAINING_RECORD(item, Forward, entry);
        if (candidate->irp == irp) {
            RemoveEntryList(item);
            *forward = candidate;
            return TRUE;
        }
    }
    return FALSE;
}

static void cancelForward(PDEVICE_OBJECT device, PIRP irp) {
    KIRQL irql;
    Forward* forward = NULL;
    BOOLEAN found;
    (void)device;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    KeAcquireSpinLock(&forwardLock, &irql);
    found = unlistIrp(&waiting, irp, &forward) || unlistIrp(&taken, irp, &forward);
    KeReleaseSpinLock(&forwardLock, irql);
    if (found) {
        ExFreePool(forward);
        finish(irp, STATUS_CANCELLED, 0);
    }
}

static void cancelHostWorker(PDEVICE_OBJECT device, PIRP irp) {
    KIRQL irql;
    LIST_ENTRY* item;
    BOOLEAN found = FALSE;
    (void)device;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    KeAcquireSpinLock(&forwardLock, &irql);
    for (item = hostWorkers.Flink; item != &hostWorkers; item = item->Flink) {
        if (item == &irp->Tail.Overlay.ListEntry) {
            RemoveEntryList(item);
            found = TRUE;
            break;
        }
    }
    KeReleaseSpinLock(&forwardLock, irql);
    if (found)
        finish(irp, STATUS_CANCELLED, 0);
}

/* Under forwardLock: writes the forward into a host worker's output; moves it to the taken list
 * or, for a close, frees it. Returns the output's size. */
static ULONG handOverLocked(Forward* forward, PIRP worker) {
    UCHAR* out = worker->AssociatedIrp.SystemBuffer;
    ULONG size = forward->request.size;
    RtlCopyMemory(out, &forward->request, sizeof(QXBoxRequest));
    if (size > 0 && forward->irp)
        RtlCopyMemory(out + sizeof(QXBoxRequest), transferBuffer(forward->irp), size);
    if (forward->irp)
        InsertTailList(&taken, &forward->entry);
    else
        ExFreePool(forward);
    return sizeof(QXBoxRequest) + size;
}

static void forwardToHost(Forward* forward) {
    KIRQL irql;
    PIRP worker = NULL;
    ULONG size = 0;
    KeAcquireSpinLock(&forwardLock, &irql);
    if (!IsListEmpty(&hostWorkers)) {
        worker = CONTAINING_RECORD(RemoveHeadList(&hostWorkers), IRP, Tail.Overlay.ListEntry);
        IoSetCancelRoutine(worker, NULL);
        size = handOverLocked(forward, worker);
    } else {
        InsertTailList(&waiting, &forward->entry);
    }
    KeReleaseSpinLock(&forwardLock, irql);
    if (worker)
        finish(worker, STATUS_SUCCESS, size);
}

/* A pipe's request goes to the host and waits there for its answer. */
static NTSTATUS forwardRequest(PIRP irp, const DeviceExtension* extension, ULONG operation,
                               ULONG code, ULONG size, ULONG wanted) {
    Forward* forward;
    if (!boxes[extension->box].plugged)
        return finish(irp, STATUS_DEVICE_NOT_CONNECTED, 0);
    if (size > QXBOX_MAX_DATA || wanted > QXBOX_MAX_DATA)
        return finish(irp, STATUS_INVALID_PARAMETER, 0);
    forward = ExAllocatePoolWithTag(NonPagedPool, sizeof(Forward), 0x78627851);
    if (!forward)
        return finish(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    RtlZeroMemory(forward, sizeof(Forward));
    forward->irp = irp;
    forward->request.id = (unsigned long long)InterlockedIncrement64(&lastId);
    forward->request.file =
        (unsigned long long)(ULONG_PTR)IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext;
    forward->request.operation = operation;
    forward->request.box = extension->box;
    forward->request.pipe = extension->pipe;
    forward->request.code = code;
    forward->request.size = size;
    forward->request.wanted = wanted;
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, cancelForward);
    forwardToHost(forward);
    return STATUS_PENDING;
}

/* Wine sends no cleanup and closes a file while its reads still wait: they fail here, and the
 * host lets go of what it holds for the file. */
static void closeFile(const DeviceExtension* extension, ULONG_PTR file) {
    LIST_ENTRY failed, *lists[2] = {&waiting, &taken};
    KIRQL irql;
    int i;
    Forward* close = ExAllocatePoolWithTag(NonPagedPool, sizeof(Forward), 0x78627851);
    InitializeListHead(&failed);
    KeAcquireSpinLock(&forwardLock, &irql);
    for (i = 0; i < 2; ++i) {
        LIST_ENTRY* item = lists[i]->Flink;
        while (item != lists[i]) {
            Forward* forward = CONTAINING_RECORD(item, Forward, entry);
            item = item->Flink;
            if (forward->request.file == file) {
                RemoveEntryList(&forward->entry);
                InsertTailList(&failed, &forward->entry);
            }
        }
    }
    KeReleaseSpinLock(&forwardLock, irql);
    while (!IsListEmpty(&failed)) {
        Forward* forward = CONTAINING_RECORD(RemoveHeadList(&failed), Forward, entry);
        if (IoSetCancelRoutine(forward->irp, NULL) != NULL || !forward->irp->Cancel)
            finish(forward->irp, STATUS_DEVICE_NOT_CONNECTED, 0);
        ExFreePool(forward);
    }
    if (close) {
        RtlZeroMemory(close, sizeof(Forward));
        close->request.file = file;
        close->request.operation = QXBOX_CLOSE;
        close->request.box = extension->box;
        close->request.pipe = extension->pipe;
        forwardToHost(close);
    }
}

static void answer(const QXBoxAnswer* reply, ULONG replySize) {
    KIRQL irql;
    LIST_ENTRY* item;
    Forward* forward = NULL;
    PIRP irp;
    ULONG size = reply->size;
    KeAcquireSpinLock(&forwardLock, &irql);
    for (item = taken.Flink; item != &taken; item = item->Flink) {
        Forward* candidate = CONTAINING_RECORD(item, Forward, entry);
        if (candidate->request.id == reply->id) {
            RemoveEntryList(item);
            forward = candidate;
            break;
        }
    }
    KeReleaseSpinLock(&forwardLock, irql);
    if (!forward)
        return; /* cancelled or its file closed meanwhile */
    irp = forward->irp;
    IoSetCancelRoutine(irp, NULL);
    if (size > replySize - sizeof(QXBoxAnswer) || size > forward->request.wanted)
        size = 0;
    if (forward->request.operation != QXBOX_WRITE && size > 0)
        RtlCopyMemory(transferBuffer(irp), reply + 1, size);
    if (forward->request.operation == QXBOX_WRITE && NT_SUCCESS(reply->status))
        size = forward->request.size;
    ExFreePool(forward);
    finish(irp, reply->status, NT_SUCCESS(reply->status) ? size : 0);
}

static NTSTATUS hostNext(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG inSize = stack->Parameters.DeviceIoControl.InputBufferLength;
    KIRQL irql;
    Forward* forward = NULL;
    ULONG size = 0;
    if (stack->Parameters.DeviceIoControl.OutputBufferLength <
        sizeof(QXBoxRequest) + QXBOX_MAX_DATA)
        return finish(irp, STATUS_BUFFER_TOO_SMALL, 0);
    if (inSize >= sizeof(QXBoxAnswer) &&
        ((const QXBoxAnswer*)irp->AssociatedIrp.SystemBuffer)->id != 0)
        answer(irp->AssociatedIrp.SystemBuffer, inSize);
    KeAcquireSpinLock(&forwardLock, &irql);
    if (!IsListEmpty(&waiting)) {
        forward = CONTAINING_RECORD(RemoveHeadList(&waiting), Forward, entry);
        size = handOverLocked(forward, irp);
    } else {
        IoMarkIrpPending(irp);
        IoSetCancelRoutine(irp, cancelHostWorker);
        InsertTailList(&hostWorkers, &irp->Tail.Overlay.ListEntry);
    }
    KeReleaseSpinLock(&forwardLock, irql);
    if (!forward)
        return STATUS_PENDING;
    return finish(irp, STATUS_SUCCESS, size);
}

static NTSTATUS hostControl(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG inSize = stack->Parameters.DeviceIoControl.InputBufferLength;
    const QXBoxPlug* request = irp->AssociatedIrp.SystemBuffer;
    NTSTATUS status;

    if (stack->Parameters.DeviceIoControl.IoControlCode == (ULONG)IOCTL_QXBOX_NEXT)
        return hostNext(irp);

    if (inSize < sizeof(QXBoxPlug) || request->box >= QXBOX_MAX_BOXES || busDevice == NULL)
        return finish(irp, STATUS_INVALID_PARAMETER, 0);
    ExAcquireFastMutex(&boxesLock);
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
        case (ULONG)IOCTL_QXBOX_PLUG:
            status = plugBoxLocked(device->DriverObject, request->box, &request->interfaceClass);
            break;
        case (ULONG)IOCTL_QXBOX_UNPLUG:
            status = boxes[request->box].plugged ? STATUS_SUCCESS : STATUS_NO_SUCH_DEVICE;
            removeBoxLocked(request->box);
            break;
        default:
            status = STATUS_INVALID_DEVICE_REQUEST;
            break;
    }
    ExReleaseFastMutex(&boxesLock);
    return finish(irp, status, 0);
}

static NTSTATUS dispatchCreateClose(PDEVICE_OBJECT device, PIRP irp) {
    const DeviceExtension* extension = device->DeviceExtension;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    static LONG64 lastFile;
    if (extension->kind != KindPipe)
        return finish(irp, STATUS_SUCCESS, 0);
    if (stack->MajorFunction == IRP_MJ_CREATE) {
        if (!boxes[extension->box].plugged)
            return finish(irp, STATUS_DEVICE_NOT_CONNECTED, 0);
        stack->FileObject->FsContext = (PVOID)(ULONG_PTR)InterlockedIncrement64(&lastFile);
    } else if (stack->MajorFunction == IRP_MJ_CLOSE) {
        closeFile(extension, (ULONG_PTR)stack->FileObject->FsContext);
    }
    return finish(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS dispatchControl(PDEVICE_OBJECT device, PIRP irp) {
    const DeviceExtension* extension = device->DeviceExtension;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (extension->kind == KindHost)
        return hostControl(device, irp);
    if (extension->kind != KindPipe)
        return finish(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    return forwardRequest(irp, extension, QXBOX_CONTROL,
                          stack->Parameters.DeviceIoControl.IoControlCode,
                          stack->Parameters.DeviceIoControl.InputBufferLength,
                          stack->Parameters.DeviceIoControl.OutputBufferLength);
}

static NTSTATUS dispatchTransfer(PDEVICE_OBJECT device, PIRP irp) {
    const DeviceExtension* extension = device->DeviceExtension;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (extension->kind != KindPipe)
        return finish(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    if (stack->MajorFunction == IRP_MJ_READ)
        return forwardRequest(irp, extension, QXBOX_READ, 0, 0, stack->Parameters.Read.Length);
    return forwardRequest(irp, extension, QXBOX_WRITE, 0, stack->Parameters.Write.Length, 0);
}

static NTSTATUS dispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
    const DeviceExtension* extension = device->DeviceExtension;
    if (extension->kind != KindFdo)
        return finish(irp, STATUS_NOT_SUPPORTED, 0);
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(extension->lower, irp);
}

static NTSTATUS addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    PDEVICE_OBJECT fdo;
    DeviceExtension* extension;
    UNICODE_STRING name, link;
    NTSTATUS status;

    if (busDevice != NULL)
        return STATUS_DEVICE_ALREADY_ATTACHED;
    status =
        IoCreateDevice(driver, sizeof(DeviceExtension), NULL, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status))
        return status;
    extension = fdo->DeviceExtension;
    extension->kind = KindFdo;
    extension->lower = IoAttachDeviceToDeviceStack(fdo, pdo);
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;

    RtlInitUnicodeString(&name, QXBOX_HOST_DEVICE);
    status = IoCreateDevice(driver, sizeof(DeviceExtension), &name, FILE_DEVICE_UNKNOWN, 0, FALSE,
                            &hostDevice);
    if (!NT_SUCCESS(status))
        return status;
    ((DeviceExtension*)hostDevice->DeviceExtension)->kind = KindHost;
    hostDevice->Flags |= DO_BUFFERED_IO;
    hostDevice->Flags &= ~DO_DEVICE_INITIALIZING;
    RtlInitUnicodeString(&link, QXBOX_HOST_LINK);
    IoCreateSymbolicLink(&link, &name);
    busDevice = pdo;
    return STATUS_SUCCESS;
}

static void unload(PDRIVER_OBJECT driver) {
    (void)driver;
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    (void)registryPath;
    ExInitializeFastMutex(&boxesLock);
    KeInitializeSpinLock(&forwardLock);
    InitializeListHead(&waiting);
    InitializeListHead(&taken);
    InitializeListHead(&hostWorkers);
    driver->MajorFunction[IRP_MJ_CREATE] = dispatchCreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = dispatchCreateClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = dispatchCreateClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatchControl;
    driver->MajorFunction[IRP_MJ_READ] = dispatchTransfer;
    driver->MajorFunction[IRP_MJ_WRITE] = dispatchTransfer;
    driver->MajorFunction[IRP_MJ_PNP] = dispatchPnp;
    driver->DriverExtension->AddDevice = addDevice;
    driver->DriverUnload = unload;
    return STATUS_SUCCESS;
}
