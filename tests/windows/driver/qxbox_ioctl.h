/* What the box host and the test driver say to each other on the control device. Shared by the
 * driver (C, the DDK headers) and the host (C++, the Windows headers). */
#ifndef QXBOX_IOCTL_H
#define QXBOX_IOCTL_H

#define QXBOX_HOST_DEVICE L"\\Device\\QXBoxHost"
#define QXBOX_HOST_LINK L"\\DosDevices\\QXBoxHost"
#define QXBOX_HOST_PATH "\\\\.\\QXBoxHost"

/* Box slots: each plugged box is published under one. */
#define QXBOX_MAX_BOXES 4

#define QXBOX_IOCTL(function) CTL_CODE(0x8337, (function), METHOD_BUFFERED, FILE_ANY_ACCESS)
/* Publishes a box's interface under a free slot, on the given interface class. */
#define IOCTL_QXBOX_PLUG QXBOX_IOCTL(0x801)
/* Takes the slot's interface away; its open files fail. */
#define IOCTL_QXBOX_UNPLUG QXBOX_IOCTL(0x802)

typedef struct {
    unsigned long box;
    GUID interfaceClass;
} QXBoxPlug;

#endif
