/* A test driver for the box's Windows driver interface. It publishes one device interface per
 * box a box host plugs in, on that box's interface class, with the four pipes below it.
 *
 * The box host talks to the driver through the control device \\.\QXBoxHost.
 *
 * Wine resolves a name below a device object to nothing (it never hands the rest of the name to
 * the driver), so each box is an object directory \Device\QXBox<n> holding one device per pipe,
 * and the interface's symbolic link is pointed at that directory. The price: under wine the
 * interface path itself names a directory, which cannot be opened as a file (error 6), so the
 * requests the library makes on the interface handle cannot reach this driver there. */
#include <ntddk.h>

#include "qxbox_ioctl.h"

enum { kPipes = 4 };

typedef enum { KindFdo, KindHost, KindPipe } DeviceKind;

typedef struct {
    DeviceKind kind;
    PDEVICE_OBJECT lower; /* the FDO's next device in the stack */
    ULONG box;
    ULONG pipe;
} DeviceExtension;

typedef struct {
    BOOLEAN plugged;
    UNICODE_STRING link; /* the interface's symbolic link, from IoRegisterDeviceInterface */
    HANDLE directory;
    PDEVICE_OBJECT pipes[kPipes];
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
    IoSetDeviceInterfaceState(&box->link, FALSE);
    IoDeleteSymbolicLink(&box->link);
    for (pipe = 0; pipe < kPipes; ++pipe) {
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
    for (pipe = 0; pipe < kPipes; ++pipe) {
        DeviceExtension* extension;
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
    box->plugged = TRUE; /* so that a failure below is undone by removeBoxLocked */
    if (NT_SUCCESS(status))
        status = IoSetDeviceInterfaceState(&box->link, TRUE);
    if (NT_SUCCESS(status)) {
        formatName(name, 64, L"\\Device\\QXBox", index, NULL, 0);
        RtlInitUnicodeString(&nameString, name);
        IoDeleteSymbolicLink(&box->link);
        status = IoCreateSymbolicLink(&box->link, &nameString);
    }
    DbgPrint("qxbox: plug %d: %ls status %x\n", (int)index,
             box->link.Buffer ? box->link.Buffer : L"", (int)status);
    if (!NT_SUCCESS(status))
        removeBoxLocked(index);
    return status;
}

static NTSTATUS hostControl(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG inSize = stack->Parameters.DeviceIoControl.InputBufferLength;
    const QXBoxPlug* request = irp->AssociatedIrp.SystemBuffer;
    NTSTATUS status;

    if (inSize < sizeof(QXBoxPlug) || request->box >= QXBOX_MAX_BOXES || busDevice == NULL)
        return finish(irp, STATUS_INVALID_PARAMETER, 0);
    ExAcquireFastMutex(&boxesLock);
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
        case IOCTL_QXBOX_PLUG:
            status = plugBoxLocked(device->DriverObject, request->box, &request->interfaceClass);
            break;
        case IOCTL_QXBOX_UNPLUG:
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
    NTSTATUS status = STATUS_SUCCESS;
    if (extension->kind == KindPipe &&
        IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_CREATE &&
        !boxes[extension->box].plugged)
        status = STATUS_DEVICE_NOT_CONNECTED;
    return finish(irp, status, 0);
}

static NTSTATUS dispatchControl(PDEVICE_OBJECT device, PIRP irp) {
    const DeviceExtension* extension = device->DeviceExtension;
    if (extension->kind == KindHost)
        return hostControl(device, irp);
    return finish(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

static NTSTATUS dispatchTransfer(PDEVICE_OBJECT device, PIRP irp) {
    (void)device;
    return finish(irp, STATUS_DEVICE_NOT_CONNECTED, 0);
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
    driver->MajorFunction[IRP_MJ_CREATE] = dispatchCreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = dispatchCreateClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatchControl;
    driver->MajorFunction[IRP_MJ_READ] = dispatchTransfer;
    driver->MajorFunction[IRP_MJ_WRITE] = dispatchTransfer;
    driver->MajorFunction[IRP_MJ_PNP] = dispatchPnp;
    driver->DriverExtension->AddDevice = addDevice;
    driver->DriverUnload = unload;
    return STATUS_SUCCESS;
}
