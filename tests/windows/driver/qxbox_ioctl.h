/* What the box host and the test driver say to each other on the control device. Shared by the
 * driver (C, the DDK headers) and the host (C++, the Windows headers). */
#ifndef QXBOX_IOCTL_H
#define QXBOX_IOCTL_H

#define QXBOX_HOST_DEVICE L"\\Device\\QXBoxHost"
#define QXBOX_HOST_LINK L"\\DosDevices\\QXBoxHost"
#define QXBOX_HOST_PATH "\\\\.\\QXBoxHost"

/* The pipe number of a request made on the box's interface itself rather than on a pipe. */
#define QXBOX_INTERFACE 4

/* Box slots: each plugged box is published under one. */
#define QXBOX_MAX_BOXES 4

#define QXBOX_IOCTL(function) CTL_CODE(0x8337, (function), METHOD_BUFFERED, FILE_ANY_ACCESS)
/* Publishes a box's interface under a free slot, on the given interface class. */
#define IOCTL_QXBOX_PLUG QXBOX_IOCTL(0x801)
/* Takes the slot's interface away; its open files fail. */
#define IOCTL_QXBOX_UNPLUG QXBOX_IOCTL(0x802)

/* A host worker hands in its answer to the last request it took (id 0: none) and waits for the
 * next one: the input is a QXBoxAnswer and its data, the output a QXBoxRequest and its data. */
#define IOCTL_QXBOX_NEXT QXBOX_IOCTL(0x803)

/* The most data one transfer or control request carries between the driver and the host. */
#define QXBOX_MAX_DATA 4096

typedef struct {
    unsigned long box;
    GUID interfaceClass;
} QXBoxPlug;

enum { QXBOX_READ = 1, QXBOX_WRITE = 2, QXBOX_CONTROL = 3, QXBOX_CLOSE = 4 };

typedef struct {
    unsigned long long id;   /* what the answer names; 0 for a close, which has none */
    unsigned long long file; /* the open file the request came on, unique while the driver runs */
    unsigned long operation;
    unsigned long box;
    unsigned long pipe;   /* 0..3, or QXBOX_INTERFACE */
    unsigned long code;   /* a control request's code */
    unsigned long size;   /* data that follows: written bytes, a control request's input */
    unsigned long wanted; /* bytes to read, a control request's output size */
} QXBoxRequest;

typedef struct {
    unsigned long long id;
    long status;        /* an NTSTATUS */
    unsigned long size; /* data that follows: read bytes, a control request's output */
} QXBoxAnswer;

#endif
